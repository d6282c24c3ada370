/*
 * Builds the support desk's HTTP requests and turns the answers into counts, records and ticket
 * numbers. Each request passes through _send, which checks the account, and the caller then looks
 * at the status before it reads the body. The reading methods and postMessage let failures out as
 * exceptions, while submitTicket turns them into a result that is not ok. Everything used after an
 * answer arrives is static, so the service itself may be gone by then.
 */
#include "services/support/support_service.h"

#include "core/json_read.h"
#include "services/account/account_provider.h"
#include "services/account/account_request.h"
#include "services/engine/engine_log_file.h"
#include "services/http/url_text.h"
#include "services/http/user_agent_client.h"

#include <QTextBoundaryFinder>

using json_read::Json;

namespace {

const HttpHeaders kJsonHeaders{{"Content-Type", "application/json"}};

// The first `count` user-perceived characters of `text`, and of those no more than fit in
// `maxUnits` UTF-16 code units.
QString leadingCharacters(const QString& text, int count, qsizetype maxUnits) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        // toNextBoundary gives -1 once the text is used up. The cut falls back to the last
        // boundary that fits: with maxUnits 3, "ab" and an emoji of two units have boundaries at
        // 1, 2 and 4, so the result is "ab" and the emoji is not split.
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0 || next > maxUnits) {
            break;
        }
        end = next;
    }
    return text.left(end);
}

} // namespace

SupportService::SupportService(AccountProvider& account, QNetworkAccessManager& network)
    : _account(&account)
    , _client(std::make_shared<UserAgentClient>(network)) {}

SupportService::~SupportService() = default;

// Not a coroutine itself: SupportNotLoggedIn is thrown at the call, inside the calling coroutine,
// and so reaches whoever awaits that one.
QCoro::Task<HttpAnswer> SupportService::_send(QByteArray method, QString path, HttpHeaders headers,
                                              QByteArray body, qsizetype bodyLimit) {
    // _account is a QPointer and reads as null once the account object is destroyed, which counts
    // as not ready.
    const std::optional<QString> base =
        _account ? account_request::readyServerUrl(*_account) : std::nullopt;
    if (!base) {
        throw SupportNotLoggedIn();
    }
    HttpRequest request;
    request.method = std::move(method);
    request.url = *base + path;
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.bodyLimit = bodyLimit;
    return account_request::sendAuthorized(*_account, _client, std::move(request));
}

void SupportService::_ensureOk(const HttpAnswer& answer) {
    if (answer.status < 200 || answer.status > 299) {
        throw SupportHttpError(answer.status);
    }
}

QCoro::Task<qint64> SupportService::getUnreadCount() {
    // Checked here although _send checks too, because there the same condition would throw instead
    // of giving 0.
    if (!_account || !account_request::readyServerUrl(*_account)) {
        co_return 0;
    }
    const HttpAnswer answer = co_await _send("GET", QStringLiteral("/v1/support/unread-count"));
    _ensureOk(answer);
    co_return _unreadCountOf(answer);
}

QCoro::Task<QList<SupportTicketSummary>> SupportService::listMyTickets() {
    const HttpAnswer answer = co_await _send(
        "GET", QStringLiteral("/v1/support/tickets?status=all"), {}, {}, body_limits::kAccountList);
    _ensureOk(answer);
    co_return co_await account_request::objectListOf<SupportTicketSummary>(answer, "tickets");
}

QCoro::Task<SupportTicketThread> SupportService::getTicket(QString ticketId) {
    // The path is built before anything is sent, so an id that cannot name a ticket fails without
    // a request, and does so even when the account is not ready.
    const QString path = QStringLiteral("/v1/support/tickets/") + idPathSegment(ticketId);
    const HttpAnswer answer = co_await _send("GET", path, {}, {}, body_limits::kSupportThread);
    _ensureOk(answer);
    co_return SupportTicketThread::fromJson(account_request::answerObject(answer));
}

QCoro::Task<> SupportService::postMessage(QString ticketId, QString text) {
    const QString path = QStringLiteral("/v1/support/tickets/") + idPathSegment(ticketId) +
                         QStringLiteral("/messages");
    const nlohmann::ordered_json body{{"body", json_read::encodeUtf8(text)}};
    const HttpAnswer answer = co_await _send("POST", path, kJsonHeaders, json_read::toText(body));
    _ensureOk(answer);
}

QCoro::Task<SupportSubmitResult> SupportService::submitTicket(SupportType type, QString text,
                                                              bool anonymous, bool attachLogs,
                                                              SupportContext context) {
    if (!_account || !account_request::readyServerUrl(*_account)) {
        co_return SupportSubmitResult{};
    }
    // The try begins before the body is built, so text that cannot be encoded gives the same
    // failed result as a transport error.
    try {
        nlohmann::ordered_json body;
        body["subject"] = json_read::encodeUtf8(_subjectFor(type, text));
        body["category"] = json_read::encodeUtf8(supportTypeWire(type));
        body["body"] = json_read::encodeUtf8(text);
        // The key is left out, not sent as false, when the user gives a name to the ticket.
        if (anonymous) {
            body["anonymous"] = true;
        }
        body["context"] = context.toMap();
        if (attachLogs) {
            // A missing, unreadable or empty log only drops the "logs" member; the ticket is sent
            // all the same.
            if (const std::optional<QString> logs = _readDesktopLogTail();
                logs && !logs->isEmpty()) {
                body["logs"] = json_read::encodeUtf8(*logs);
            }
        }
        const HttpAnswer answer = co_await _send("POST", QStringLiteral("/v1/support/tickets"),
                                                 kJsonHeaders, json_read::toText(body));
        if (answer.status < 200 || answer.status > 299) {
            co_return SupportSubmitResult{};
        }
        // The ticket exists once the status is 2xx, so ok is true even when no number can be read
        // from the answer.
        co_return SupportSubmitResult{true, _createdNumberOf(answer)};
    } catch (...) {
        co_return SupportSubmitResult{};
    }
}

QString SupportService::_subjectFor(SupportType type, const QString& text) {
    const QString tag = supportTypeTag(type);
    // The tag and the blank come off the limit first: a tag of 5 units leaves 200 - 5 - 1 = 194
    // for the summary, so the whole subject stays within 200.
    const QString summary =
        leadingCharacters(text.simplified(), kSubjectTextLength, kSubjectLength - tag.size() - 1);
    // Besides blank text, this covers a first character too long to fit.
    if (summary.isEmpty()) {
        return tag + QStringLiteral(" support request");
    }
    return tag + u' ' + summary;
}

qint64 SupportService::_unreadCountOf(const HttpAnswer& answer) {
    return json_read::truncatedInteger(account_request::answerObject(answer), "count");
}

std::optional<qint64> SupportService::_createdNumberOf(const HttpAnswer& answer) {
    Json body;
    try {
        body = json_read::parse(answer.text().toUtf8());
    } catch (const json_read::FormatError&) {
        return std::nullopt;
    }
    if (!body.is_object()) {
        return std::nullopt;
    }
    // A missing "id" is accepted. {"number": 12.9} gives 12, but {"id": 7, "number": 12} gives
    // none.
    if (const Json* id = json_read::member(body, "id"); id && !id->is_string()) {
        return std::nullopt;
    }
    const Json* number = json_read::member(body, "number");
    // The type is tested first because truncatedInteger throws on a member that is no number.
    if (!number || !number->is_number()) {
        return std::nullopt;
    }
    return json_read::truncatedInteger(body, "number");
}

std::optional<QString> SupportService::_readDesktopLogTail() {
    const std::optional<QString> path = engineLogPath();
    return path ? readLastLines(*path, kLogTailLines) : std::nullopt;
}
