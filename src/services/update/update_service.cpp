/*
 * Asks the update endpoint for one platform's published version and puts version texts in order. A
 * fetch joins the base address and the escaped platform tag, then hands the answer to `_latestOf`,
 * which turns it into an UpdateInfo or nothing. Comparing touches no network: each text is split
 * into three runs of digits, and the first pair that differs decides.
 */
#include "services/update/update_service.h"

#include "services/http/url_text.h"
#include "services/http/user_agent_client.h"

#include <QStringView>

#include <algorithm>
#include <array>

namespace {

// The three numeric pieces of a version, each as its decimal digits without leading zeros ("" for
// 0), so that pieces of any length compare without overflowing.
std::array<QStringView, 3> versionParts(const QString& version) {
    // The parts are views into `version`'s own characters, so the caller's string must outlive
    // them.
    QStringView text = QStringView(version).trimmed();
    for (const char16_t cut : {u'+', u'-'}) {
        if (const qsizetype at = text.indexOf(QChar(cut)); at >= 0) {
            text = text.left(at);
        }
    }
    std::array<QStringView, 3> parts{};
    qsizetype start = 0;
    for (QStringView& part : parts) {
        // After the last piece `start` is one past the end: "1.2" stops here on the third round
        // and leaves that part empty.
        if (start > text.size()) {
            break;
        }
        qsizetype end = text.indexOf(u'.', start);
        if (end < 0) {
            end = text.size();
        }
        QStringView piece = text.mid(start, end - start);
        start = end + 1;
        const bool decimal =
            !piece.isEmpty() &&
            std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!decimal) {
            continue;
        }
        while (!piece.isEmpty() && piece.front() == u'0') {
            piece = piece.mid(1);
        }
        part = piece;
    }
    return parts;
}

// Without leading zeros the longer run is the larger number, so "10" beats "9" on length alone.
int compareDigits(QStringView a, QStringView b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);
    return (order > 0) - (order < 0);
}

} // namespace

UpdateService::UpdateService(QString baseUrl, QNetworkAccessManager& network)
    : _baseUrl(std::move(baseUrl))
    , _client(std::make_shared<UserAgentClient>(network)) {}

UpdateService::~UpdateService() = default;

QCoro::Task<std::optional<UpdateInfo>> UpdateService::fetchLatest(QString platformTag) {
    // This copy lives in the coroutine's frame and keeps the client alive across the await;
    // afterwards no member is read.
    const std::shared_ptr<UserAgentClient> client = _client;
    const QString url =
        _baseUrl + QStringLiteral("/v1/public/updates/") + encodeUriComponent(platformTag);
    const HttpHeaders headers{{"Accept", "application/json"}};
    co_return _latestOf(co_await client->get(url, headers));
}

std::optional<UpdateInfo> UpdateService::_latestOf(const HttpAnswer& answer) {
    if (answer.status != 200) {
        return std::nullopt;
    }
    const json_read::Json body = json_read::parse(answer.text().toUtf8());
    if (!body.is_object()) {
        return std::nullopt;
    }
    UpdateInfo info = UpdateInfo::fromJson(body);
    if (info.version.isEmpty()) {
        return std::nullopt;
    }
    return info;
}

int UpdateService::compareVersions(const QString& a, const QString& b) {
    const std::array<QStringView, 3> left = versionParts(a);
    const std::array<QStringView, 3> right = versionParts(b);
    for (size_t i = 0; i < left.size(); ++i) {
        if (const int order = compareDigits(left[i], right[i]); order != 0) {
            return order;
        }
    }
    return 0;
}
