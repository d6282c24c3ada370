/*
 * Runs one input, as the body of a successful answer, through the readers of the control plane's
 * answers and holds each against a table of rules. controlPlaneRecords() checks the error codes
 * first, since those must come out right for a body that is no JSON too, then parses the body and
 * gives the same object to each entry of endpoints(). expected() works out the outcome from the
 * table, while read() calls the real reader and keptOf() puts its record back under the answer's
 * keys for requireAsRuled() to compare. So a table and its keptOf() have to change together.
 */
#include "checks/reader_checks.h"
#include "checks/record_forms.h"
#include "checks/record_rules.h"

#include "core/json_read.h"
#include "services/account/account_service.h"

#include <algorithm>
#include <tuple>

namespace reader_checks {

namespace {

// The present moment for both sides: expected() gets it directly, the readers get it through the
// StillClock in endpoints(). With a running clock a reader would work out another expiry than the
// rules do, and the same input could pass once and fail the next time.
const Clock::WallTime kNow{std::chrono::seconds(1'767'225'600)};

// Shorthands for the rule tables below.
Rule text(const char* key, Json fallback = "") {
    // After the key and the kind come, in this order, whether the key must be present, whether its
    // value is compared, and the value that stands in for an absent one.
    return {key, Kind::text, false, true, std::move(fallback)};
}
Rule requiredText(const char* key) {
    // Leaves the later places at Rule's defaults, which have to keep the value: keptOf(Session)
    // lists both tokens, so the two sides would differ otherwise.
    return {key, Kind::text, true};
}
Rule truncated(const char* key, qint64 fallback = 0) {
    return {key, Kind::truncated, false, true, fallback};
}
Rule boolean(const char* key) {
    return {key, Kind::boolean, false, true, false};
}
Rule requiredTime(const char* key, bool kept = true) {
    // With `kept` false the time must still be present and readable but stays out of the
    // comparison, as "ts" does in kUsagePoint, where keptOf() gives the bytes alone.
    return {key, Kind::strictTime, true, kept};
}
Rule checked(const char* key, Kind kind) {
    // For members whose type matters though keptOf() does not show their value. Adding one of them
    // to keptOf() without making its rule a kept one puts the key on one side of the comparison
    // alone.
    return {key, kind, false, false};
}
Rule listOf(const char* key, const Rules& element, Kind kind = Kind::list) {
    // Stores the address of `element`, not a copy, so that table has to live as long as the rule.
    // The tables at namespace scope do; a Rules built inside the call would leave a dangling
    // pointer.
    return {key, kind, false, true, nullptr, &element};
}

// The lifetime is compared as a moment: keptOf(Session) puts expiresAt, not the number received,
// under "expires_in".
const Rules kSession{requiredText("access_token"),
                     requiredText("refresh_token"),
                     {"expires_in", Kind::lifetime, false, true, 900}};

// "trial_ends_at" is left to Rule's defaults after its kind. An absent one has to come out as null
// there, because meKept() gives null when the record holds no time.
const Rules kMe{requiredText("account_id"),
                text("account_number"),
                boolean("has_passphrase"),
                boolean("has_password"),
                text("oauth_provider"),
                text("email"),
                text("plan", "free"),
                boolean("email_verified"),
                {"device_count", Kind::integer, false, true, 0},
                boolean("is_trial"),
                {"trial_ends_at", Kind::lenientTime},
                truncated("trial_days_left"),
                truncated("trial_hours_left")};

// Neither the id nor the provider is kept, so subscriptions that differ in those alone count as
// equal in checkBestSubscription(). The fallback status "unknown" is missing from that check's
// ranking and sorts behind the ranked ones.
const Rules kSubscription{{"id", Kind::text, true, false},
                          text("plan_code"),
                          text("status", "unknown"),
                          checked("provider", Kind::text),
                          requiredTime("start_at"),
                          requiredTime("end_at"),
                          boolean("auto_renew"),
                          truncated("cycle_months", 1),
                          {"cancelled_at", Kind::strictTime}};

const Rules kPayment{{"id", Kind::text, true, false},
                     checked("subscription_id", Kind::text),
                     text("provider"),
                     truncated("amount_cents"),
                     text("currency"),
                     text("status"),
                     requiredTime("created_at")};

const Rules kUsagePoint{requiredTime("ts", false), truncated("bytes")};

// The quota falls back on -1 and not on 0, so an answer that leaves it out stays distinct from one
// that says nothing is left.
const Rules kUsage{text("period", "7d"), truncated("total_bytes"), truncated("quota_remaining", -1),
                   text("plan"), listOf("series", kUsagePoint)};

const Rules kUsageRow{text("node_id"),
                      text("hostname"),
                      text("region"),
                      truncated("bytes_up"),
                      truncated("bytes_down"),
                      checked("connections", Kind::number),
                      checked("last_seen", Kind::timeUnlessEmpty)};

const Rules kReferredUser{text("email"),
                          {"created_at", Kind::lenientTime},
                          checked("email_verified", Kind::boolean),
                          text("reward_status"),
                          truncated("reward_amount")};

const Rules kReferrals{text("referral_code"), listOf("invited", kReferredUser, Kind::listSkipping),
                       truncated("invited_count"), truncated("pending_rewards"),
                       truncated("granted_rewards")};

const Rules kReferralPreview{truncated("discount_bps"),
                             {"discount_pct", Kind::number, false, true, 0.0}};

const Rules kDevice{requiredText("id"), text("name"), requiredTime("last_seen"),
                    requiredTime("created_at", false)};

const Rules kDeviceSession{requiredText("id"),
                           text("device_label"),
                           text("ip_address"),
                           text("user_agent"),
                           requiredTime("created_at"),
                           requiredTime("expires_at", false),
                           {"last_used_at", Kind::strictTime}};

const Rules kServer{text("id"),
                    text("host"),
                    text("hostname"),
                    text("cover_sni"),
                    truncated("score"),
                    text("jurisdiction"),
                    checked("section", Kind::text),
                    boolean("traffic_log_enabled"),
                    checked("traffic_log_retention_days", Kind::number)};

const Rules kCity{text("name"),
                  checked("node_count", Kind::number),
                  checked("best_score", Kind::number),
                  listOf("servers", kServer),
                  checked("traffic_log_status", Kind::text),
                  checked("traffic_log_max_retention_days", Kind::number)};

// The tables nest as the answer does: "cities" points to kCity and its "servers" to kServer, and
// keptOf(LocationCountry) walks the same levels through keptOfAll(). Mind that "best_score" is
// kept for a country but only checked for a city.
const Rules kCountry{text("code"),
                     checked("region", Kind::text),
                     checked("node_count", Kind::number),
                     truncated("best_score"),
                     listOf("cities", kCity),
                     checked("traffic_log_status", Kind::text),
                     checked("traffic_log_max_retention_days", Kind::number)};

// The billing pages need the link alone: a nonce or a lifetime of another type is no failure.
const Rules kWebHandoff{{"handoff_url", Kind::uri, true},
                        {"nonce", Kind::looseText, false, true, ""},
                        {"ttl_seconds", Kind::looseTruncated, false, true, 0}};

const Rules kQrStart{requiredText("nonce"),
                     {"expires_at", Kind::unixSeconds, true},
                     checked("ttl_seconds", Kind::number)};

const Rules kPromo{checked("plan", Kind::text), truncated("benefit_days"),
                   checked("benefit_expires_at", Kind::timeUnlessEmpty)};

const Rules kTelegram{boolean("linked"), boolean("available"), checked("username", Kind::text),
                      checked("first_name", Kind::text)};

// Copies kSession at start-up and so has to stay below it: the variables of one file are
// initialized from top to bottom, and a copy taken earlier would miss the token rules.
const Rules kPassphraseSignup = [] {
    Rules rules = kSession;
    rules.push_back(requiredText("account_number"));
    rules.push_back(requiredText("passphrase"));
    rules.push_back({"trial", Kind::trialVerdict});
    return rules;
}();

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The kept values of each record, in the shape that the rules give them.
Json keptOf(const PaymentRecord& p);
Json keptOf(const UsagePoint& p);
Json keptOf(const UsageByNode& u);
Json keptOf(const ReferredUser& r);
Json keptOf(const TunnelDevice& d);
Json keptOf(const DeviceSession& s);
Json keptOf(const LocationServer& s);
Json keptOf(const LocationCity& c);
Json keptOf(const LocationCountry& c);

// A record type that is read in a list needs its keptOf() declared above this template. The call
// depends on T, so an overload first declared further down would be found only through the
// namespace of the record itself.
template <typename T> Json keptOfAll(const QList<T>& records) {
    // An array from the start, so that no records give [] and not the null of a default Json.
    Json array = Json::array();
    for (const T& record : records) {
        array.push_back(keptOf(record));
    }
    return array;
}

Json timeOrNone(const std::optional<Clock::WallTime>& time) {
    // Null marks a time that the record does not hold, so it cannot be taken for a moment, not
    // even for the epoch.
    return time ? timeValue(*time) : Json();
}

Json keptOf(const Session& s) {
    return {{"access_token", utf8(s.accessToken)},
            {"refresh_token", utf8(s.refreshToken)},
            {"expires_in", timeValue(s.expiresAt)}};
}

Json keptOf(const MeResponse& m) {
    // Gives meKept(), which stands outside the unnamed namespace, the common name that
    // recordEndpoint() calls.
    return meKept(m);
}

Json keptOf(const SubscriptionInfo& s) {
    return {{"plan_code", utf8(s.planCode)},
            {"status", utf8(s.status)},
            {"start_at", timeValue(s.startAt)},
            {"end_at", timeValue(s.endAt)},
            {"auto_renew", s.autoRenew},
            {"cycle_months", s.cycleMonths},
            {"cancelled_at", timeOrNone(s.cancelledAt)}};
}

Json keptOf(const PaymentRecord& p) {
    return {{"provider", utf8(p.provider)},
            {"amount_cents", p.amountCents},
            {"currency", utf8(p.currency)},
            {"status", utf8(p.status)},
            {"created_at", timeValue(p.createdAt)}};
}

Json keptOf(const UsagePoint& p) {
    // Both pairs of braces count: a list of key and value pairs becomes an object, while the inner
    // pair alone would become the array ["bytes", n].
    return {{"bytes", p.bytes}};
}

Json keptOf(const UsageReport& u) {
    return {{"period", utf8(u.period)},
            {"total_bytes", u.totalBytes},
            {"quota_remaining", u.quotaRemaining},
            {"plan", utf8(u.plan)},
            {"series", keptOfAll(u.series)}};
}

Json keptOf(const UsageByNode& u) {
    return {{"node_id", utf8(u.nodeId)},
            {"hostname", utf8(u.hostname)},
            {"region", utf8(u.region)},
            {"bytes_up", u.bytesUp},
            {"bytes_down", u.bytesDown}};
}

Json keptOf(const ReferredUser& r) {
    return {{"email", utf8(r.email)},
            {"created_at", timeOrNone(r.createdAt)},
            {"reward_status", utf8(r.rewardStatus)},
            {"reward_amount", r.rewardAmount}};
}

Json keptOf(const ReferralsInfo& r) {
    return {{"referral_code", utf8(r.referralCode)},
            {"invited", keptOfAll(r.invited)},
            {"invited_count", r.invitedCount},
            {"pending_rewards", r.pendingRewards},
            {"granted_rewards", r.grantedRewards}};
}

Json keptOf(const ReferralPreview& p) {
    return {{"discount_bps", p.discountBps}, {"discount_pct", p.discountPct}};
}

Json keptOf(const TunnelDevice& d) {
    return {{"id", utf8(d.id)}, {"name", utf8(d.name)}, {"last_seen", timeValue(d.lastSeen)}};
}

Json keptOf(const DeviceSession& s) {
    return {{"id", utf8(s.id)},
            {"device_label", utf8(s.deviceLabel)},
            {"ip_address", utf8(s.ipAddress)},
            {"user_agent", utf8(s.userAgent)},
            {"created_at", timeValue(s.createdAt)},
            {"last_used_at", timeOrNone(s.lastUsedAt)}};
}

Json keptOf(const LocationServer& s) {
    return {{"id", utf8(s.id)},
            {"host", utf8(s.host)},
            {"hostname", utf8(s.hostname)},
            {"cover_sni", utf8(s.coverSni)},
            {"score", s.score},
            {"jurisdiction", utf8(s.jurisdiction)},
            {"traffic_log_enabled", s.trafficLogEnabled}};
}

Json keptOf(const LocationCity& c) {
    // The counts, the best score and the log members are not kept by kCity and so must not show up
    // here.
    return {{"name", utf8(c.name)}, {"servers", keptOfAll(c.servers)}};
}

Json keptOf(const LocationCountry& c) {
    return {{"code", utf8(c.code)}, {"best_score", c.bestScore}, {"cities", keptOfAll(c.cities)}};
}

Json keptOf(const WebHandoff& h) {
    // The link is compared in the form that toString() gives it, so the value the rules expect has
    // to be in that form too.
    return {{"handoff_url", utf8(h.handoffUrl.toString())},
            {"nonce", utf8(h.nonce)},
            {"ttl_seconds", qint64(h.ttl.count())}};
}

Json keptOf(const QrLoginStart& q) {
    return {{"nonce", utf8(q.nonce)}, {"expires_at", timeValue(q.expiresAt)}};
}

Json keptOf(const PromoRedemption& p) {
    return {{"benefit_days", p.benefitDays}};
}

Json keptOf(const TelegramLinkStatus& t) {
    return {{"linked", t.linked}, {"available", t.available}};
}

Json keptOf(const PassphraseSignupResult& r) {
    // Starts from the session's members as kPassphraseSignup starts from kSession, so a change to
    // the session reaches both sides of this check as well.
    Json kept = keptOf(r.session);
    kept["account_number"] = utf8(r.accountNumber);
    kept["passphrase"] = utf8(r.passphrase);
    // Null when the record holds no verdict, else an object with both members; Kind::trialVerdict
    // has to give the same two shapes.
    kept["trial"] =
        r.trial ? Json{{"granted", r.trial->granted}, {"reason", utf8(r.trial->reason)}} : Json();
    return kept;
}

// A reader of one endpoint's answer, with the rules its answer object is read by.
struct Endpoint {
    // Passed to requireAsRuled() to tell the endpoints apart. It is a bare pointer, so it should
    // be a literal.
    const char* name;
    Rules rules;
    // Returns the kept values in the shape of `rules`. What the reader throws is let through,
    // since the call is made inside the callback of requireAsRuled().
    std::function<Json(const Json& answer)> read;
};

// The answer's list under `key`, each element read as T.
template <typename T>
Endpoint listEndpoint(const char* name, const char* key, const Rules& element) {
    // Wraps the element's rules in a table of one key, so both sides are an object such as
    // {"rows": [...]} and the member itself is judged along with its elements. The closure holds
    // `key` as a pointer, which has to stay valid as long as the endpoint does.
    return {name, Rules{listOf(key, element)}, [key](const Json& answer) {
                return Json{{key, keptOfAll(json_read::objectList<T>(answer, key))}};
            }};
}

template <typename T> Endpoint recordEndpoint(const char* name, const Rules& rules) {
    // Fits a T whose fromJson() takes the answer alone and that has a keptOf(). Session and
    // PassphraseSignupResult also need a clock, so endpoints() spells them out.
    return {name, rules, [](const Json& answer) { return keptOf(T::fromJson(answer)); }};
}

const std::vector<Endpoint>& endpoints() {
    // Static, so that the lambdas below can use it without a capture, and declared before `all` so
    // that it is destroyed after the readers that refer to it.
    static const StillClock clock(kNow);
    static const std::vector<Endpoint> all{
        {"Session (sign-in, refresh, QR approval)", kSession,
         [](const Json& a) { return keptOf(Session::fromJson(a, clock)); }},
        recordEndpoint<MeResponse>("MeResponse (GET /v1/me)", kMe),
        listEndpoint<PaymentRecord>("payments", "payments", kPayment),
        recordEndpoint<UsageReport>("UsageReport", kUsage),
        listEndpoint<UsageByNode>("usage rows", "rows", kUsageRow),
        recordEndpoint<ReferralsInfo>("ReferralsInfo", kReferrals),
        recordEndpoint<ReferralPreview>("ReferralPreview", kReferralPreview),
        listEndpoint<TunnelDevice>("devices", "devices", kDevice),
        listEndpoint<DeviceSession>("sessions", "sessions", kDeviceSession),
        listEndpoint<LocationCountry>("countries", "countries", kCountry),
        recordEndpoint<WebHandoff>("WebHandoff", kWebHandoff),
        recordEndpoint<QrLoginStart>("QrLoginStart", kQrStart),
        recordEndpoint<PromoRedemption>("PromoRedemption", kPromo),
        recordEndpoint<TelegramLinkStatus>("TelegramLinkStatus", kTelegram),
        {"PassphraseSignupResult", kPassphraseSignup,
         [](const Json& a) { return keptOf(PassphraseSignupResult::fromJson(a, clock)); }},
        {"challenge nonce", Rules{text("nonce")},
         [](const Json& a) {
             // There is no record type to go through here: the member is read directly and put
             // back under its key.
             return Json{{"nonce", utf8(json_read::string(a, "nonce"))}};
         }},
        {"attached passphrase", Rules{text("passphrase")},
         [](const Json& a) {
             return Json{{"passphrase", utf8(json_read::string(a, "passphrase"))}};
         }},
    };
    return all;
}

// The best subscription: none when "subscriptions" is no list; elements that are not objects are
// skipped, any other unreadable one fails the answer; the lowest status rank wins, then the later
// start, and equal ones may come in either order.
void checkBestSubscription(const Json& answer) {
    // Gathers the failures over the whole list, so one unreadable element fails the answer even
    // when a better subscription stands before it.
    Expected rules;
    std::vector<Json> candidates;
    const auto list = answer.find("subscriptions");
    if (list != answer.end() && list->is_array()) {
        for (const Json& element : *list) {
            if (!element.is_object()) {
                continue;
            }
            const Expected one = expected(element, kSubscription, kNow);
            rules.typeFailure |= one.typeFailure;
            rules.formatFailure |= one.formatFailure;
            // This may come from an element that failed; the candidates are not put in order until
            // both flags are known to be unset.
            candidates.push_back(one.kept);
        }
    }
    // Lower sorts first. The rank is the place in the list, 0 for "active" to 4 for "expired", and
    // 99 for a status not in it. The start is negated so that the later one is lower: active ones
    // starting at 100 and 200 give (0, -100) and (0, -200), and the second wins.
    const auto order = [](const Json& s) {
        static const std::vector<std::string> ranked{"active", "trialing", "past_due", "cancelled",
                                                     "expired"};
        // Compared as a text: a JSON value against a std::string inside std::find is ambiguous
        // under C++20's rewritten comparisons (the value converts to a text, the text to a value).
        const Json& status = s.at("status");
        const auto rank = status.is_string()
                              ? std::find(ranked.begin(), ranked.end(), status.get<std::string>())
                              : ranked.end();
        return std::tuple(rank == ranked.end() ? 99 : rank - ranked.begin(),
                          -s.at("start_at").get<qint64>());
    };
    std::optional<SubscriptionInfo> best;
    Expected outcome = rules;
    // order() fetches the start with at() and get(), which throw when it is missing or no number,
    // so it may run over the candidates only after each was read without failure.
    if (!rules.typeFailure && !rules.formatFailure && !candidates.empty()) {
        // Of equal candidates min_element() returns the first, while the reader may settle on
        // another; the callback below evens that out.
        const auto lowest =
            std::min_element(candidates.begin(), candidates.end(),
                             [&](const Json& a, const Json& b) { return order(a) < order(b); });
        outcome.kept = *lowest;
    } else {
        // The callback returns null for no subscription, so an empty list and a missing one are
        // expected to end alike.
        outcome.kept = nullptr;
    }
    requireAsRuled(
        outcome,
        [&] {
            best = SubscriptionInfo::bestOf(answer);
            if (!best) {
                return Json();
            }
            const Json kept = keptOf(*best);
            // A tie may be won by any of the tied ones.
            if (outcome.kept.is_object() && order(kept) == order(outcome.kept) &&
                std::find(candidates.begin(), candidates.end(), kept) != candidates.end()) {
                // requireAsRuled() compares with a single value, so the expected one is returned
                // in place of its equal. Finding the record among the candidates comes first: of
                // two active ones with the same start and plan codes a and b either passes, but a
                // mixture of the two that is in neither place of the list does not.
                return outcome.kept;
            }
            return kept;
        },
        "SubscriptionInfo::bestOf");
}

// Compares three readings of one member: as it stands, trimmed with a fallback, and by its prefix.
// The code stays empty unless the body is an object with a text under "code", so for [] or
// {"code": 7} the last two must give "referral_conflict" and "device_limit_reached".
void checkErrorCodes(const HttpAnswer& answer) {
    QString code;
    try {
        const Json body = json_read::parse(answer.text().toUtf8());
        // find() returns end() on a value that is no object, so a list or a number as the body
        // needs no test of its own.
        const auto member = body.find("code");
        if (member != body.end() && member->is_string()) {
            code = QString::fromStdString(member->get<std::string>());
        }
    } catch (const std::exception&) {
        // No code in a body that is not JSON.
    }
    require(AccountService::_errorCode(answer) == code, "error code is the body's \"code\" text");
    // A code of " x " has to come back unchanged from _errorCode() but as "x" from _errorCodeOf();
    // one made of blanks alone trims to nothing and gives way to the fallback.
    const QString trimmed = code.trimmed();
    require(AccountService::_errorCodeOf(answer) ==
                (trimmed.isEmpty() ? QStringLiteral("referral_conflict") : trimmed),
            "referral conflict code is the trimmed \"code\", else \"referral_conflict\"");
    const AuthException forbidden = AccountService::_forbidden(answer);
    // Looks at the untrimmed code from its first character on: "captcha_failed" is passed on,
    // while " captcha_failed" turns into "device_limit_reached".
    const bool own = code.startsWith(QLatin1String("signup_proof_")) ||
                     code.startsWith(QLatin1String("captcha_"));
    require(forbidden.code() == (own ? code : QStringLiteral("device_limit_reached")),
            "sign-up refusal names the server's proof code or the device limit");
}

} // namespace

// Lends out kMe, which is filled when this file's variables are initialized. The initializer of a
// variable in another file may run before that and must not call this.
const Rules& meRules() {
    return kMe;
}

// Has to list every key of meRules(), because that table keeps all of its members.
Json meKept(const MeResponse& m) {
    return {{"account_id", utf8(m.accountId)},
            {"account_number", utf8(m.accountNumber)},
            {"has_passphrase", m.hasPassphrase},
            {"has_password", m.hasPassword},
            {"oauth_provider", utf8(m.oauthProvider)},
            {"email", utf8(m.email)},
            {"plan", utf8(m.plan)},
            {"email_verified", m.emailVerified},
            {"device_count", m.deviceCount},
            {"is_trial", m.isTrial},
            {"trial_ends_at", timeOrNone(m.trialEndsAt)},
            {"trial_days_left", m.trialDaysLeft},
            {"trial_hours_left", m.trialHoursLeft}};
}

void controlPlaneRecords(QByteArrayView input) {
    HttpAnswer answer;
    answer.status = 200;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = input.toByteArray();
    checkErrorCodes(answer);

    // What every endpoint does first with a successful answer: the body as a JSON object.
    Json body;
    const Ending ending = endingOf(
        [&] {
            // Assigned before requireObject() can throw, so `body` shows afterwards what was
            // parsed. For [1] it is a list, and a failure that is no format failure is then
            // accepted; for an object it would be a violation.
            body = json_read::parse(answer.text().toUtf8());
            json_read::requireObject(body, "answer");
        },
        "answer body");
    if (ending != Ending::value) {
        require(ending == Ending::formatError || !body.is_object(),
                "an answer body fails as a format failure, or a type failure when no object");
        return;
    }
    for (const Endpoint& endpoint : endpoints()) {
        // The body is not picked to suit the endpoint. One that fits a single reader mostly lacks
        // the keys that others require, so failing as the rules say is tested along with reading.
        requireAsRuled(
            expected(body, endpoint.rules, kNow), [&] { return endpoint.read(body); },
            endpoint.name);
    }
    // Kept apart from the endpoints because the outcome is a choice among the elements, which a
    // table of rules by key cannot express.
    checkBestSubscription(body);
}

} // namespace reader_checks
