/*
 * Builds and reads the links carried in QR codes, and decides for each scanner mode whether a
 * scanned text ends the scan. For the links with a prefix of their own, that decision looks at the
 * prefix alone, so an accepted text can still yield nothing from parseQrLoginNonce or
 * parseHandoffToken, which read the rest. For referral links it runs parseReferralCode itself.
 * Texts that do not parse give an empty optional.
 */
#include "util/qr_links.h"

#include "services/http/url_text.h"
#include "util/uri_parts.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// No text matches two of these prefixes: after "tavrik" one goes on with ":", the others with "-l"
// and "-h".
const QString kConfigLinkPrefix = u"tavrik://"_s;
const QString kLoginLinkPrefix = u"tavrik-login://"_s;
const QString kHandoffLinkPrefix = u"tavrik-handoff://"_s;

constexpr qsizetype kMinReferralCode = 4;
constexpr qsizetype kMaxReferralCode = 32;

// Only ASCII passes, so the size in UTF-16 units is also the number of characters.
bool isReferralCode(QStringView text) {
    if (text.size() < kMinReferralCode || text.size() > kMaxReferralCode) {
        return false;
    }
    for (const QChar c : text) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// The segments of a path as a list of names: "/r/abc" is "r", "abc"; an empty path has none.
std::optional<QStringList> decodedSegments(QStringView path) {
    QStringList segments;
    // Only one leading slash is dropped; further empty segments, as in "/r//abcd", stay in the
    // list and keep their positions.
    if (path.startsWith(u'/')) {
        path = path.sliced(1);
    }
    if (path.isEmpty()) {
        return segments;
    }
    for (const QStringView segment : path.tokenize(u'/')) {
        // Decoded after the split, so an escaped slash ("%2F") stays inside its segment. One bad
        // escape fails the whole path.
        std::optional<QString> decoded = percentDecode(segment);
        if (!decoded) {
            return std::nullopt;
        }
        segments.append(*std::move(decoded));
    }
    return segments;
}

} // namespace

std::optional<QString> qrScanResult(QrScanMode mode, const QString& scanned) {
    bool accepted = false;
    switch (mode) {
    case QrScanMode::configLink:
        accepted = scanned.startsWith(kConfigLinkPrefix);
        break;
    case QrScanMode::loginNonce:
        accepted = scanned.startsWith(kLoginLinkPrefix);
        break;
    case QrScanMode::handoff:
        accepted = scanned.startsWith(kHandoffLinkPrefix);
        break;
    case QrScanMode::either:
        accepted = scanned.startsWith(kConfigLinkPrefix) || scanned.startsWith(kLoginLinkPrefix);
        break;
    case QrScanMode::referralLink:
        // Only the presence of a code counts here; the caller gets the whole link and has to parse
        // it again for the code.
        accepted = parseReferralCode(scanned).has_value();
        break;
    }
    return accepted ? std::optional(scanned) : std::nullopt;
}

QString qrLoginLink(const QString& nonce) {
    return kLoginLinkPrefix + u"?n="_s + encodeQueryComponent(nonce);
}

std::optional<QString> parseQrLoginNonce(const QString& text) {
    if (!text.startsWith(kLoginLinkPrefix)) {
        return std::nullopt;
    }
    const std::optional<UriParts> parts = UriParts::split(text);
    if (!parts || !parts->query) {
        return std::nullopt;
    }
    const std::optional<QHash<QString, QString>> parameters = queryParameters(*parts->query);
    if (!parameters) {
        return std::nullopt;
    }
    // A missing "n" reads as an empty string, so the check below covers both cases.
    QString nonce = parameters->value(u"n"_s);
    if (nonce.isEmpty()) {
        return std::nullopt;
    }
    return nonce;
}

QString qrHandoffLink(const QString& nonce) {
    // The nonce goes in unescaped and parseHandoffToken does not decode it, so the two have to
    // change together.
    return kHandoffLinkPrefix + nonce;
}

std::optional<QString> parseHandoffToken(const QString& text) {
    if (!text.startsWith(kHandoffLinkPrefix)) {
        return std::nullopt;
    }
    // The prefix check above guarantees that the text is long enough to slice.
    QString token = text.sliced(kHandoffLinkPrefix.size()).trimmed();
    if (token.isEmpty()) {
        return std::nullopt;
    }
    return token;
}

std::optional<QString> parseReferralCode(const QString& text) {
    const std::optional<UriParts> parts = UriParts::split(text.trimmed());
    if (!parts) {
        return std::nullopt;
    }
    const std::optional<QHash<QString, QString>> parameters =
        queryParameters(parts->query.value_or(QString()));
    if (!parameters) {
        return std::nullopt;
    }
    QString candidate = parameters->value(u"ref"_s);
    if (candidate.isEmpty()) {
        const std::optional<QStringList> segments = decodedSegments(parts->path);
        if (!segments) {
            return std::nullopt;
        }
        // For "/en/r/abcd" the index is 1 and the candidate "abcd"; "/r" alone has no segment
        // after it and gives none.
        const qsizetype r = segments->indexOf(u"r"_s);
        if (r < 0 || r + 1 >= segments->size()) {
            return std::nullopt;
        }
        candidate = segments->at(r + 1);
    }
    // The first trim saw the link still escaped; this one removes spaces that decoding brought out
    // at the ends of the code.
    candidate = candidate.trimmed();
    // Checked before the case changes: upper-casing turns some letters outside ASCII ("ß", "ı")
    // into ASCII ones, which would make a code nobody typed.
    if (!isReferralCode(candidate)) {
        return std::nullopt;
    }
    return candidate.toUpper();
}
