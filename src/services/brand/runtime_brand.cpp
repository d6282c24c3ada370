/*
 * Moves a brand between the server's nested answer, the flat cache object and the RuntimeBrand
 * value. fromJson trims and defaults what the server sends, toJson writes the fields flat, and
 * fromCache reads that form back without trimming. One table of legal links drives both readers,
 * the writer and the link lookup, so they agree on the pages and their JSON keys.
 */
#include "services/brand/runtime_brand.h"

#include "build_config.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <limits>

using json_read::Json;

namespace {

// Tested by hand because QString::toUInt with base 16 also accepts a "0x" prefix: "0x00e676" has
// eight characters and would pass the length test alone.
bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The member trimmed, or `fallback` when it is missing or blank.
QString trimmedOr(const Json& object, std::string_view key, const QString& fallback) {
    const QString text = json_read::string(object, key).trimmed();
    return text.isEmpty() ? fallback : text;
}

// The text entries of a list; other entries are skipped, a member that is no list fails.
QStringList textEntries(const Json& object, std::string_view key) {
    QStringList texts;
    if (const Json* list = json_read::optArray(object, key)) {
        for (const Json& entry : *list) {
            if (entry.is_string()) {
                texts.append(json_read::asString(entry, key));
            }
        }
    }
    return texts;
}

// The object member, or an empty object when it is missing.
const Json& objectOr(const Json& object, std::string_view key) {
    // Static, so the returned reference stays valid after the call. In the other case the
    // reference points into `object`, which must then outlive it.
    static const Json empty = Json::object();
    const Json* found = json_read::optObject(object, key);
    return found ? *found : empty;
}

// The legal pages with an explicit link: the page's key, the member, and its JSON key in both
// the server form and the cache form.
struct LegalLink {
    const char* key;
    // A pointer to member, so the loops below can read and write the field without naming it.
    QString RuntimeBrand::*url;
    const char* jsonKey;
};

// A page added here is read, cached and resolved by legalUrl without further code; its field must
// still be added to qHash by hand.
constexpr std::array<LegalLink, 6> kLegalLinks{{
    {"terms", &RuntimeBrand::termsUrl, "terms_url"},
    {"privacy", &RuntimeBrand::privacyUrl, "privacy_url"},
    {"no_logs", &RuntimeBrand::noLogsUrl, "no_logs_url"},
    {"refund", &RuntimeBrand::refundUrl, "refund_url"},
    {"abuse", &RuntimeBrand::abuseUrl, "abuse_url"},
    {"aup", &RuntimeBrand::aupUrl, "aup_url"},
}};

// A cached colour: an integer within 32 bits; a negative one is read by its bits, the form a
// writer holding the colour as a signed 32-bit value gives. Anything else is none.
std::optional<QRgb> cachedColor(const Json& value) {
    // Must come before the signed case: is_number_integer is true for unsigned numbers as well,
    // and one beyond the qint64 range would be converted before its range is checked.
    if (value.is_number_unsigned()) {
        const quint64 number = value.get<quint64>();
        return number <= std::numeric_limits<quint32>::max()
                   ? std::optional(static_cast<QRgb>(number))
                   : std::nullopt;
    }
    if (value.is_number_integer()) {
        const qint64 number = value.get<qint64>();
        // The cast to quint32 works modulo 2^32: -16718218 becomes 4278249078, which is
        // 0xFF00E676.
        return number >= std::numeric_limits<qint32>::min() &&
                       number <= std::numeric_limits<quint32>::max()
                   ? std::optional(static_cast<QRgb>(static_cast<quint32>(number)))
                   : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QRgb> parseHexColor(const QString& text) {
    QString hex = text.trimmed();
    if (hex.startsWith(u'#')) {
        hex.remove(0, 1);
    }
    // Six digits carry no alpha, so "00e676" becomes "ff00e676" and both forms go through the same
    // check below.
    if (hex.size() == 6) {
        hex.prepend(QStringLiteral("ff"));
    }
    if (hex.size() != 8 || !std::all_of(hex.cbegin(), hex.cend(), isHexDigit)) {
        return std::nullopt;
    }
    // Eight checked hex digits always fit 32 bits, so the conversion cannot fail and needs no
    // success flag.
    return static_cast<QRgb>(hex.toUInt(nullptr, 16));
}

QString RuntimeBrand::defaultSupportEmail() {
    return QString::fromUtf8(build_config::kSupportEmail);
}

QString RuntimeBrand::legalUrl(const QString& key, const QString& webOrigin,
                               const QString& languageCode) const {
    for (const LegalLink& link : kLegalLinks) {
        // A key outside the table, or one whose link is empty, falls through to the built path.
        if (key == QLatin1String(link.key) && !(this->*link.url).isEmpty()) {
            return this->*link.url;
        }
    }
    // For the key "no_logs" and the language "en" this is "/en/legal/no-logs". Only the path is
    // rewritten; legalText is searched with the underscore form.
    const QString path =
        u'/' + languageCode + QStringLiteral("/legal/") + QString(key).replace(u'_', u'-');
    if (legalText.contains(key) && !domain.isEmpty()) {
        return QStringLiteral("https://") + domain + path;
    }
    QString origin = webOrigin;
    // The path brings its own leading slash, so one at the end of the origin would double it.
    if (origin.endsWith(u'/')) {
        origin.chop(1);
    }
    return origin + path;
}

RuntimeBrand RuntimeBrand::fromJson(const Json& answer) {
    json_read::requireObject(answer, "branding");
    // A missing "brand" or "tenant" is read as an empty object, so the answer {} gives the
    // built-in brand instead of failing.
    const Json& brand = objectOr(answer, "brand");
    const Json& tenant = objectOr(answer, "tenant");

    RuntimeBrand out;
    out.name = trimmedOr(brand, "app_name", kDefaultName);
    // Both colours are read, so a mistyped one fails the answer even when the other one is used.
    const std::optional<QRgb> primary = parseHexColor(json_read::string(brand, "primary_color"));
    const std::optional<QRgb> accent = parseHexColor(json_read::string(brand, "accent_color"));
    // Text that is no colour counts like a missing one: a primary "red" with an accent "00e676"
    // gives 0xFF00E676.
    out.accent = primary.value_or(accent.value_or(kDefaultAccent));
    out.logoUrl = trimmedOr(brand, "logo_url", {});
    out.supportEmail = trimmedOr(brand, "support_email", defaultSupportEmail());
    for (const LegalLink& link : kLegalLinks) {
        out.*link.url = trimmedOr(brand, link.jsonKey, {});
    }
    out.legalText = textEntries(brand, "legal_text");
    out.domain = trimmedOr(tenant, "domain", {});
    // Trimming matters here beyond looks: a blank code becomes empty, and isPartner tests just
    // that.
    out.resellerCode = trimmedOr(tenant, "reseller_code", {});
    return out;
}

RuntimeBrand RuntimeBrand::fromCache(const Json& cache) {
    json_read::requireObject(cache, "brand cache");
    RuntimeBrand out;
    out.name = json_read::string(cache, "name", kDefaultName);
    // Without this member the accent keeps the default it was initialised with.
    if (const Json* accent = json_read::member(cache, "accent")) {
        out.accent = cachedColor(*accent).value_or(kDefaultAccent);
    }
    out.logoUrl = json_read::string(cache, "logo_url");
    out.supportEmail = json_read::string(cache, "support_email", defaultSupportEmail());
    for (const LegalLink& link : kLegalLinks) {
        out.*link.url = json_read::string(cache, link.jsonKey);
    }
    out.legalText = textEntries(cache, "legal_text");
    out.domain = json_read::string(cache, "domain");
    out.resellerCode = json_read::string(cache, "reseller_code");
    return out;
}

nlohmann::ordered_json RuntimeBrand::toJson() const {
    const auto utf8 = [](const QString& text) { return json_read::encodeUtf8(text); };
    nlohmann::ordered_json out;
    out["name"] = utf8(name);
    // Stored as an unsigned number, so 0xFF00E676 is written as 4278249078 and takes the unsigned
    // branch of cachedColor when read back.
    out["accent"] = static_cast<quint32>(accent);
    out["logo_url"] = utf8(logoUrl);
    out["support_email"] = utf8(supportEmail);
    for (const LegalLink& link : kLegalLinks) {
        out[link.jsonKey] = utf8(this->*link.url);
    }
    nlohmann::ordered_json legal = nlohmann::ordered_json::array();
    for (const QString& key : legalText) {
        legal.push_back(utf8(key));
    }
    out["legal_text"] = std::move(legal);
    out["domain"] = utf8(domain);
    out["reseller_code"] = utf8(resellerCode);
    return out;
}

// Equal brands must hash equally, so hash only fields that operator== compares. A new field joins
// the defaulted comparison by itself but not this list; leaving it out costs collisions, not
// correctness.
size_t qHash(const RuntimeBrand& brand, size_t seed) {
    return qHashMulti(seed, brand.name, brand.accent, brand.logoUrl, brand.supportEmail,
                      brand.termsUrl, brand.privacyUrl, brand.noLogsUrl, brand.refundUrl,
                      brand.abuseUrl, brand.aupUrl, brand.legalText, brand.domain,
                      brand.resellerCode);
}
