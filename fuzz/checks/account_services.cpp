/*
 * Feeds one fuzz input to the readers of the account services and compares what they give with a
 * second reading worked out here. accountServices parses the input once as an answer body and
 * passes the body, with the way its parsing ended, to the checks. Record readers are held against
 * rule tables, brands and versions against small readers of their own. The same bytes then serve
 * as a stored brand cache, as colour texts and as version texts. Both sides are turned into JSON
 * so that they can be compared and shown.
 */
#include "checks/reader_checks.h"
#include "checks/record_rules.h"

#include "build_config.h"
#include "core/json_read.h"
#include "services/account/account_request.h"
#include "services/announcements/announcement_service.h"
#include "services/brand/brand_provider.h"
#include "services/brand/runtime_brand.h"
#include "services/support/support_service.h"
#include "services/update/update_service.h"
#include "support/memory_settings_store.h"

#include <QNetworkAccessManager>

#include <array>
#include <limits>

namespace reader_checks {

namespace {

// A fixed moment given to expected in place of the clock, so that the same input is judged alike
// in every run.
const Clock::WallTime kNow{std::chrono::seconds(1'767'225'600)};

// The fallback is the empty text unless a table names another, such as "open" for a ticket's
// status.
Rule text(const char* key, Json fallback = "") {
    return {key, Kind::text, false, true, std::move(fallback)};
}
// For members that have a rule although keptOf does not output them, such as a ticket's channel.
// Adding such a member to keptOf means changing its rule as well.
Rule checked(const char* key, Kind kind) {
    return {key, kind, false, false};
}
// Takes the address of the element table, so that table must outlive the rule. The tables here are
// namespace constants; a temporary would leave a dangling pointer.
Rule listOf(const char* key, const Rules& element) {
    return {key, Kind::list, false, true, nullptr, &element};
}

// A message's "id" is not looked at: servers send it as a number or a text.
const Rules kTicket{text("id"),
                    {"number", Kind::looseInteger, false, true, 0},
                    text("subject"),
                    text("status", "open"),
                    {"updated_at", Kind::looseTime},
                    checked("channel", Kind::text),
                    checked("category", Kind::text),
                    checked("created_at", Kind::looseTime)};
const Rules kMessage{
    text("author_type", "operator"), text("body"), {"created_at", Kind::looseTime}};
const Rules kThread{{"ticket", Kind::object, false, true, nullptr, &kTicket},
                    listOf("messages", kMessage)};
const Rules kTickets{listOf("tickets", kTicket)};
const Rules kUnreadCount{{"count", Kind::truncated, false, true, 0}};
const Rules kAnnouncement{{"id", Kind::text, true},
                          text("style", "info"),
                          text("title"),
                          text("body"),
                          text("cta_url"),
                          text("cta_label"),
                          {"dismissible", Kind::boolean, false, true, true},
                          checked("locale", Kind::text)};
const Rules kAnnouncements{listOf("announcements", kAnnouncement)};
const Rules kUpdate{text("version"), text("url"), checked("platform", Kind::text),
                    checked("display_name", Kind::text)};
const Rules kCreatedNumber{{"number", Kind::truncated}};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// A missing time becomes JSON null, which keeps the key in the record instead of dropping it.
Json timeOrNone(const std::optional<Clock::WallTime>& time) {
    return time ? timeValue(*time) : Json();
}

// The keptOf overloads write a record under the member names its rule table uses. Key and rule
// must change together, or the comparison reports a difference that the reader did not cause.
Json keptOf(const SupportTicketSummary& t) {
    return {{"id", utf8(t.id)},
            {"number", t.number},
            {"subject", utf8(t.subject)},
            {"status", utf8(t.status)},
            {"updated_at", timeOrNone(t.updatedAt)}};
}

Json keptOf(const SupportTicketMessage& m) {
    return {{"author_type", utf8(m.authorType)},
            {"body", utf8(m.body)},
            {"created_at", timeOrNone(m.createdAt)}};
}

Json keptOf(const Announcement& a) {
    return {{"id", utf8(a.id)},
            {"style", utf8(a.style)},
            {"title", utf8(a.title)},
            {"body", utf8(a.body)},
            {"cta_url", utf8(a.ctaUrl)},
            {"cta_label", utf8(a.ctaLabel)},
            {"dismissible", a.dismissible}};
}

// Starts from an array, so that an empty list gives [] and not null. The overloads for single
// records stand above, because a call that depends on T finds only functions declared before the
// template or in the namespaces of T.
template <typename T> Json keptOfAll(const QList<T>& records) {
    Json array = Json::array();
    for (const T& record : records) {
        array.push_back(keptOf(record));
    }
    return array;
}

Json keptOf(const SupportTicketThread& t) {
    return {{"ticket", keptOf(t.ticket)}, {"messages", keptOfAll(t.messages)}};
}

// --- Brand -----------------------------------------------------------------------------------

const QString kDefaultName = QStringLiteral("Tavrik");
// The top byte is the alpha value, here fully opaque, in the same layout that hexColor builds.
constexpr quint32 kDefaultAccent = 0xFF00E676;

// "#rrggbb", "rrggbb" or "aarrggbb" with blanks around: the colour; anything else none.
std::optional<quint32> hexColor(const QString& text) {
    QString hex = text.trimmed();
    // One leading # is dropped whichever length follows, so "#ff00e676" is accepted too.
    // "##00e676" keeps seven characters and gives none.
    if (hex.startsWith(u'#')) {
        hex.remove(0, 1);
    }
    if (hex.size() != 6 && hex.size() != 8) {
        return std::nullopt;
    }
    // Six digits shift the starting 0xFF up by 24 bits, where it becomes the alpha: "00e676" gives
    // 0xFF00E676. Eight digits fill all 32 bits and bring their own alpha, so they start from 0.
    quint32 value = hex.size() == 6 ? 0xFF : 0;
    for (const QChar c : hex) {
        const char16_t u = c.unicode();
        // Compares code units, so only ASCII digits and letters count; a digit of another script
        // ends in -1 and rejects the text.
        const int digit = u >= u'0' && u <= u'9'   ? u - u'0'
                          : u >= u'a' && u <= u'f' ? u - u'a' + 10
                          : u >= u'A' && u <= u'F' ? u - u'A' + 10
                                                   : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | quint32(digit);
    }
    return value;
}

// Reads the members of a brand document the way its rules say, remembering whether any member
// had a type that fails the whole document.
struct BrandReading {
    // Once set it stays set. The methods go on with a fallback after a wrong type, and the caller
    // looks at the flag after the last member, so an error in any member read fails the document.
    bool failed = false;

    // An object member; missing or null is the empty object.
    Json object(const Json& in, const char* key) {
        const auto it = in.find(key);
        if (it == in.end() || it->is_null()) {
            return Json::object();
        }
        if (!it->is_object()) {
            failed = true;
            return Json::object();
        }
        return *it;
    }

    // A text member; none when missing or null.
    std::optional<QString> text(const Json& in, const char* key) {
        const auto it = in.find(key);
        if (it == in.end() || it->is_null()) {
            return std::nullopt;
        }
        if (!it->is_string()) {
            failed = true;
            return std::nullopt;
        }
        return json_read::textOf(it->get_ref<const std::string&>());
    }

    // A text of blanks counts as missing: "  " gives the fallback, " Name " gives "Name". The
    // fallback itself is not trimmed.
    QString trimmed(const Json& in, const char* key, const QString& fallback) {
        const QString value = text(in, key).value_or(QString()).trimmed();
        return value.isEmpty() ? fallback : value;
    }

    // The text entries of a list member; others are skipped.
    Json texts(const Json& in, const char* key) {
        Json kept = Json::array();
        const auto it = in.find(key);
        if (it == in.end() || it->is_null()) {
            return kept;
        }
        if (!it->is_array()) {
            failed = true;
            return kept;
        }
        // A wrong type inside the list is milder than a wrong type of the list: ["terms", 5] keeps
        // ["terms"] and does not set failed, while "terms" in place of the list does.
        for (const Json& entry : *it) {
            if (entry.is_string()) {
                kept.push_back(utf8(json_read::textOf(entry.get_ref<const std::string&>())));
            }
        }
        return kept;
    }
};

// The server form and the cache form use the same names for these links, so both readers below
// walk this one list.
const std::array<const char*, 6> kLinkKeys{"terms_url",  "privacy_url", "no_logs_url",
                                           "refund_url", "abuse_url",   "aup_url"};

// A brand in its cache form, as a plain document to compare.
Json cacheForm(const RuntimeBrand& brand) {
    return json_read::parse(json_read::toText(brand.toJson()));
}

// What the server form gives, in the cache form; none when the answer fails.
std::optional<Json> serverBrand(const Json& answer) {
    BrandReading read;
    const Json brand = read.object(answer, "brand");
    const Json tenant = read.object(answer, "tenant");
    Json out;
    out["name"] = utf8(read.trimmed(brand, "app_name", kDefaultName));
    // Both colours are read before one is chosen, so a wrong type in accent_color fails the brand
    // even when primary_color is good. A text that is no colour is no failure: primary "red" with
    // accent "00e676" gives 0xFF00E676, and the default applies when neither parses.
    const std::optional<quint32> primary =
        hexColor(read.text(brand, "primary_color").value_or(QString()));
    const std::optional<quint32> accent =
        hexColor(read.text(brand, "accent_color").value_or(QString()));
    out["accent"] = primary.value_or(accent.value_or(kDefaultAccent));
    out["logo_url"] = utf8(read.trimmed(brand, "logo_url", {}));
    out["support_email"] =
        utf8(read.trimmed(brand, "support_email", QString::fromUtf8(build_config::kSupportEmail)));
    for (const char* key : kLinkKeys) {
        out[key] = utf8(read.trimmed(brand, key, {}));
    }
    out["legal_text"] = read.texts(brand, "legal_text");
    out["domain"] = utf8(read.trimmed(tenant, "domain", {}));
    out["reseller_code"] = utf8(read.trimmed(tenant, "reseller_code", {}));
    return read.failed ? std::nullopt : std::optional(out);
}

// What the cache form gives; none when the cache fails. Texts stay as stored; an accent that is no
// integer within 32 bits (signed or not) is the default.
std::optional<Json> cachedBrand(const Json& cache) {
    if (!cache.is_object()) {
        return std::nullopt;
    }
    BrandReading read;
    Json out;
    // Unlike in the server form, value_or steps in only for a missing or null member, so a stored
    // name that is empty or has blanks around it is taken as it is.
    out["name"] = utf8(read.text(cache, "name").value_or(kDefaultName));
    out["accent"] = kDefaultAccent;
    // An accent of the wrong type does not set failed, unlike the texts: "red", null or 1.5 leaves
    // the default in place.
    if (const auto it = cache.find("accent"); it != cache.end() && it->is_number_integer()) {
        // Unsigned values are tested as quint64 first, because a very large one read as qint64
        // could turn negative and seem to fit. 4294967296 is one too many and leaves the default.
        const bool fits = it->is_number_unsigned()
                              ? it->get<quint64>() <= std::numeric_limits<quint32>::max()
                              : it->get<qint64>() >= std::numeric_limits<qint32>::min() &&
                                    it->get<qint64>() <= std::numeric_limits<quint32>::max();
        if (fits) {
            // The conversion wraps modulo 2^32, so the signed and unsigned forms of a colour
            // agree: -16718218 and 4278249078 both give 0xFF00E676.
            out["accent"] = quint32(it->get<qint64>());
        }
    }
    out["logo_url"] = utf8(read.text(cache, "logo_url").value_or(QString()));
    out["support_email"] = utf8(
        read.text(cache, "support_email").value_or(QString::fromUtf8(build_config::kSupportEmail)));
    for (const char* key : kLinkKeys) {
        out[key] = utf8(read.text(cache, key).value_or(QString()));
    }
    out["legal_text"] = read.texts(cache, "legal_text");
    out["domain"] = utf8(read.text(cache, "domain").value_or(QString()));
    out["reseller_code"] = utf8(read.text(cache, "reseller_code").value_or(QString()));
    return read.failed ? std::nullopt : std::optional(out);
}

QNetworkAccessManager& network() {
    // Built on the first call and shared by the providers that hydrated creates, so that not every
    // input sets up a manager of its own.
    static QNetworkAccessManager manager;
    return manager;
}

// The brand that BrandProvider takes at start from `stored` under its cache key, and whether the
// key is still there afterwards.
std::pair<RuntimeBrand, std::optional<QString>> hydrated(const QString& stored) {
    MemorySettingsStore settings;
    settings.setString(BrandProvider::kCacheKey, stored);
    BrandProvider provider(settings, network());
    provider.hydrate();
    return {provider.brand(), settings.getString(BrandProvider::kCacheKey)};
}

// The cache that the provider writes for `brand` reads back at the next start as the same brand.
void requireCachedBack(const RuntimeBrand& brand) {
    const QString written = QString::fromUtf8(json_read::toText(brand.toJson()));
    const auto [back, kept] = hydrated(written);
    if (!(back == brand)) {
        violated("cached brand " + written.toStdString() + " reads back as " +
                 shown(cacheForm(back)));
    }
    // Hash containers need this: equal keys with different hash codes would not be found again.
    require(qHash(back) == qHash(brand), "equal brands have equal hash codes");
    // kept is an optional, so a removed key fails this test just as a changed text does.
    require(kept == written, "a readable cache stays in the store");
}

// Every legal link: the explicit one, else the page on the tenant's domain when it hosts it,
// else on the web origin.
void requireLegalLinks(const RuntimeBrand& brand) {
    const std::array<std::pair<const char*, const QString*>, 6> explicitLinks{{
        {"terms", &brand.termsUrl},
        {"privacy", &brand.privacyUrl},
        {"no_logs", &brand.noLogsUrl},
        {"refund", &brand.refundUrl},
        {"abuse", &brand.abuseUrl},
        {"aup", &brand.aupUrl},
    }};
    // The tenant's own entries come from the input and may be any text or repeat a known key.
    // "imprint" is added because it has no explicit link, so its address must come from one of the
    // two hosts.
    QStringList keys = brand.legalText;
    keys << QStringLiteral("imprint");
    for (const auto& [key, url] : explicitLinks) {
        keys << QLatin1String(key);
    }
    for (const QString& key : keys) {
        QString explicitLink;
        for (const auto& [known, url] : explicitLinks) {
            // No match leaves the link empty, which below means that a page address is due.
            explicitLink = key == QLatin1String(known) ? *url : explicitLink;
        }
        // With or without the closing slash the origin must give the same link, so a doubled slash
        // in the path is reported.
        for (const QString& origin : {QStringLiteral("https://tavrik.example"),
                                      QStringLiteral("https://tavrik.example/")}) {
            const QString link = brand.legalUrl(key, origin, QStringLiteral("de"));
            // Keys are written with underscores and paths with hyphens: "no_logs" becomes
            // "/de/legal/no-logs". The replacement is applied to tenant keys as well.
            QString path = QStringLiteral("/de/legal/") + key;
            path.replace(u'_', u'-');
            // The tenant's host needs both the key in legalText and a domain. With either one
            // missing, the page is expected on the web origin.
            const QString host = brand.legalText.contains(key) && !brand.domain.isEmpty()
                                     ? QStringLiteral("https://") + brand.domain
                                     : QStringLiteral("https://tavrik.example");
            const QString due = explicitLink.isEmpty() ? host + path : explicitLink;
            if (link != due) {
                violated("legal link of " + key.toStdString() + " is " + link.toStdString() +
                         " instead of " + due.toStdString());
            }
        }
    }
}

void requireColor(const QString& text) {
    const std::optional<QRgb> parsed = parseHexColor(text);
    const std::optional<quint32> due = hexColor(text);
    require(parsed.has_value() == due.has_value() && (!parsed || *parsed == *due),
            "a colour text reads as its six or eight hexadecimal digits, else none");
    if (parsed) {
        // Eight digits carry the alpha along, and the zero padding keeps them eight when the alpha
        // is small: "00e676" is printed as "#ff00e676" and "FF00E676", and both must give the same
        // value.
        for (const char* form : {"#%08x", "%08X"}) {
            require(parseHexColor(QString::asprintf(form, *parsed)) == parsed,
                    "a colour's own text reads back as the colour");
        }
    }
}

void checkBrand(const Json& answer) {
    RuntimeBrand brand;
    const std::optional<Json> due = serverBrand(answer);
    Expected rules;
    // No due brand means that some member had a wrong type, so the reader must report a type
    // failure instead of returning a partly filled brand.
    rules.typeFailure = !due;
    rules.kept = due.value_or(Json());
    requireAsRuled(
        rules,
        [&] {
            brand = RuntimeBrand::fromJson(answer);
            return cacheForm(brand);
        },
        "RuntimeBrand::fromJson");
    // The lambda above fills brand only when fromJson returns, so the further checks run just for
    // answers that the rules accept.
    if (due) {
        requireCachedBack(brand);
        requireLegalLinks(brand);
    }
    // Looks at the raw texts again, so colours are tested even when another member fails the whole
    // brand, and accent_color even when primary_color hides it.
    for (const char* key : {"primary_color", "accent_color"}) {
        if (const auto inner = answer.find("brand"); inner != answer.end() && inner->is_object()) {
            if (const auto it = inner->find(key); it != inner->end() && it->is_string()) {
                requireColor(json_read::textOf(it->get_ref<const std::string&>()));
            }
        }
    }
}

// The input as the stored cache text, read at start.
void checkBrandCache(const QString& stored) {
    const auto [brand, kept] = hydrated(stored);
    if (stored.isEmpty()) {
        require(brand == RuntimeBrand{} && kept == stored, "an empty cache is left alone");
        return;
    }
    std::optional<Json> due;
    Json cache;
    // due stays empty both for a text that is no document and for a document that cachedBrand
    // rejects. In both cases the built-in brand and the removal of the key are expected.
    if (const std::optional<Json> document = documentOf(stored)) {
        cache = *document;
        due = cachedBrand(cache);
    }
    // The reader alone: a failure is one of the two that readers report.
    endingOf([&] { RuntimeBrand::fromCache(cache); }, "RuntimeBrand::fromCache");
    if (!due) {
        require(brand == RuntimeBrand{}, "an unreadable cache leaves the built-in brand");
        require(!kept, "an unreadable cache is removed");
        return;
    }
    if (cacheForm(brand) != *due) {
        violated("cache read as " + shown(cacheForm(brand)) + " where the rules read " +
                 shown(*due));
    }
    require(kept == stored, "a readable cache stays in the store");
    requireCachedBack(brand);
    requireLegalLinks(brand);
}

// --- Versions --------------------------------------------------------------------------------

// The three numbers of a version as digits without leading zeros ("" for 0).
std::array<std::string, 3> versionNumbers(const QString& version) {
    QString text = version.trimmed();
    // Cuts at the first + and then at the first -, so "1.2.3-beta+5" is left as "1.2.3" and a
    // pre-release compares equal to its release.
    for (const QChar cut : {QChar(u'+'), QChar(u'-')}) {
        text = text.left(text.indexOf(cut) < 0 ? text.size() : text.indexOf(cut));
    }
    const QStringList pieces = text.split(u'.');
    std::array<std::string, 3> numbers;
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        const std::string piece = pieces[i].toStdString();
        if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "007" becomes "7" and "000" becomes the empty text, the same as a missing part.
        const size_t first = piece.find_first_not_of('0');
        numbers[size_t(i)] = first == std::string::npos ? "" : piece.substr(first);
    }
    return numbers;
}

int versionOrder(const QString& a, const QString& b) {
    const auto left = versionNumbers(a);
    const auto right = versionNumbers(b);
    for (size_t i = 0; i < 3; ++i) {
        // Without leading zeros the longer number is the greater one, and equal lengths compare as
        // text. "1.10" is thus after "1.9", since 2 digits beat 1, and numbers of any length are
        // ordered without overflow.
        const auto l = std::pair(left[i].size(), left[i]);
        const auto r = std::pair(right[i].size(), right[i]);
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    return 0;
}

// Reduces a result to -1, 0 or 1, because only the direction of compareVersions is compared, not
// its size.
int sign(int value) {
    return (value > 0) - (value < 0);
}

void checkVersions(const QStringList& versions) {
    // Takes every ordered pair, so each two versions are compared both ways round.
    for (const QString& a : versions) {
        require(UpdateService::compareVersions(a, a) == 0, "a version equals itself");
        for (const QString& b : versions) {
            const int order = UpdateService::compareVersions(a, b);
            require(sign(order) == -sign(UpdateService::compareVersions(b, a)),
                    "version order is antisymmetric");
            require(UpdateService::isNewer(a, b) == (order > 0), "newer means ordered after");
            if (sign(order) != versionOrder(a, b)) {
                violated("versions " + a.toStdString() + " and " + b.toStdString() +
                         " compare as " + std::to_string(order));
            }
        }
    }
}

// --- Answers ---------------------------------------------------------------------------------

HttpAnswer answerOf(QByteArrayView input, int status) {
    HttpAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = input.toByteArray();
    return answer;
}

// An answer reader given the body as the account services read it: its failure when that fails,
// else what `rules` say of the body.
void requireAnswerRead(Ending bodyEnding, const Json& body, const Rules& rules,
                       const std::function<Json()>& read, const char* reader) {
    Expected due;
    // A body that could not be read must make the reader fail in the same way; the rules are asked
    // only when there is a body to apply them to.
    if (bodyEnding == Ending::value) {
        due = expected(body, rules, kNow);
    } else {
        due.typeFailure = bodyEnding == Ending::typeError;
        due.formatFailure = bodyEnding == Ending::formatError;
    }
    requireAsRuled(due, read, reader);
}

void checkUpdateAnswer(QByteArrayView input, Ending bodyEnding, const Json& body) {
    Expected due;
    // Only a format failure is passed on. When the body ended in a type error, the reader must
    // return normally and name no update, which is the null set here.
    due.formatFailure = bodyEnding == Ending::formatError;
    due.kept = nullptr;
    if (bodyEnding == Ending::value) {
        due = expected(body, kUpdate, kNow);
        // The rule turns a missing version into the empty text, so missing and empty both mean no
        // update. The failure is tested first, because at needs the member to be there.
        if (!due.typeFailure && due.kept.at("version") == "") {
            due.kept = nullptr;
        }
    }
    requireAsRuled(
        due,
        [&] {
            const std::optional<UpdateInfo> info = UpdateService::_latestOf(answerOf(input, 200));
            return info ? Json{{"version", utf8(info->version)}, {"url", utf8(info->url)}} : Json();
        },
        "UpdateService::_latestOf");
    // A broken body must not matter here, as these statuses are to be turned down before it is
    // read. 201 shows that another success code is not enough either.
    for (const int status : {201, 404}) {
        std::optional<UpdateInfo> info;
        require(endingOf([&] { info = UpdateService::_latestOf(answerOf(input, status)); },
                         "UpdateService::_latestOf") == Ending::value &&
                    !info,
                "an update answer other than 200 names no version and is not read");
    }
}

void checkCreatedNumber(const HttpAnswer& answer, Ending bodyEnding, const Json& body) {
    // Stays null when the body is unreadable, and the reader must then give no number without
    // failing.
    Json due;
    if (bodyEnding == Ending::value) {
        const auto id = body.find("id");
        const auto number = body.find("number");
        // A number counts only beside an id that is missing, null or a text. {"id": 7, "number":
        // 12} gives none, and so does a number sent as the text "12".
        if ((id == body.end() || id->is_null() || id->is_string()) && number != body.end() &&
            number->is_number()) {
            due = expected(body, kCreatedNumber, kNow).kept.at("number");
        }
    }
    std::optional<qint64> number;
    require(endingOf([&] { number = SupportService::_createdNumberOf(answer); },
                     "SupportService::_createdNumberOf") == Ending::value,
            "reading a created ticket's number never fails");
    const Json kept = number ? Json(*number) : Json();
    if (kept != due) {
        violated("created ticket's number read as " + shown(kept) + " instead of " + shown(due));
    }
}

} // namespace

void accountServices(QByteArrayView input) {
    const HttpAnswer answer = answerOf(input, 200);
    Json body;
    // Parsed once here for the expectations, while the readers below parse the answer again
    // themselves. How this parsing ended decides which failure they have to show.
    const Ending bodyEnding =
        endingOf([&] { body = account_request::answerObject(answer); }, "answer body");

    requireAnswerRead(
        bodyEnding, body, kUnreadCount,
        [&] {
            return Json{{"count", SupportService::_unreadCountOf(answer)}};
        },
        "SupportService::_unreadCountOf");
    requireAnswerRead(
        bodyEnding, body, kTickets,
        [&] {
            // What listMyTickets reads, on whichever thread.
            return Json{{"tickets", keptOfAll(json_read::objectList<SupportTicketSummary>(
                                        account_request::answerObject(answer), "tickets"))}};
        },
        "the tickets list");
    requireAnswerRead(
        bodyEnding, body, kThread,
        [&] {
            return keptOf(SupportTicketThread::fromJson(account_request::answerObject(answer)));
        },
        "SupportTicketThread::fromJson");
    requireAnswerRead(
        bodyEnding, body, kAnnouncements,
        [&] {
            return Json{
                {"announcements", keptOfAll(AnnouncementService::_announcementsOf(answer))}};
        },
        "AnnouncementService::_announcementsOf");
    // The same bytes under the status 201, as this reader is for the answer to a newly created
    // ticket.
    checkCreatedNumber(answerOf(input, 201), bodyEnding, body);
    checkUpdateAnswer(input, bodyEnding, body);
    if (bodyEnding == Ending::value) {
        checkBrand(body);
    }

    // The same bytes as the stored brand cache.
    if (const std::optional<QString> stored = storedText(input)) {
        checkBrandCache(*stored);
    }

    // Each of the first lines as a colour text and as a version, and the answer's version.
    const QStringList lines = QString::fromUtf8(input).split(u'\n');
    // Three lines at most, plus the answer's version below, keep the pairwise comparison to
    // sixteen pairs however long the input is.
    QStringList versions = lines.mid(0, 3);
    for (const QString& line : versions) {
        requireColor(line);
    }
    if (bodyEnding == Ending::value) {
        if (const auto it = body.find("version"); it != body.end() && it->is_string()) {
            // Added after the colour loop, so the answer's version is compared with the lines but
            // not read as a colour.
            versions << json_read::textOf(it->get_ref<const std::string&>());
        }
    }
    checkVersions(versions);
}

} // namespace reader_checks
