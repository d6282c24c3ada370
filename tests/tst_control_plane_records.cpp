/*
 * Pins down how the account service's JSON answers become records: which members are required,
 * which fall back to a default, how numbers are cut and which exception a bad value raises. The
 * readingRules table drives the readers by name and looks only at whether and how they throw. The
 * other tests read whole answers and compare the resulting fields. Many rows splice a small piece
 * of JSON into a valid answer, so that the piece alone decides the outcome.
 */
#include "core/json_read.h"
#include "core/time_text.h"
#include "services/account/records/account_link_records.h"
#include "services/account/records/billing_records.h"
#include "services/account/records/device_records.h"
#include "services/account/records/location_records.h"
#include "services/account/records/me_response.h"
#include "services/account/records/referral_records.h"
#include "services/account/records/session.h"
#include "services/account/records/sign_in_records.h"
#include "services/account/records/usage_records.h"
#include "support/fake_clock.h"

#include <QTest>

#include <functional>
#include <map>

using namespace std::chrono_literals;
using json_read::Json;

namespace {

// Takes string literals; rows that build their JSON as a QByteArray call json_read::parse
// directly.
Json parse(const char* text) {
    return json_read::parse(std::string_view(text));
}

// The text must be a valid time, because the parsed result is dereferenced unchecked. The tests
// pass only literals.
Clock::WallTime utc(const char* text) {
    return *parseIsoTime(QString::fromLatin1(text));
}

// Every reader under test, by name, so one table can drive them all.
const std::map<QString, std::function<void(const Json&)>>& readers() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The lambdas drop the record they read, since only an exception matters to the table. The two
    // lower-case names, subscriptions and devices, read an answer that holds a list rather than a
    // single record.
    static const std::map<QString, std::function<void(const Json&)>> all{
        {"Session", [](const Json& j) { Session::fromJson(j); }},
        {"MeResponse", [](const Json& j) { MeResponse::fromJson(j); }},
        {"SubscriptionInfo", [](const Json& j) { SubscriptionInfo::fromJson(j); }},
        {"subscriptions", [](const Json& j) { SubscriptionInfo::bestOf(j); }},
        {"PaymentRecord", [](const Json& j) { PaymentRecord::fromJson(j); }},
        {"UsageReport", [](const Json& j) { UsageReport::fromJson(j); }},
        {"UsageByNode", [](const Json& j) { UsageByNode::fromJson(j); }},
        {"ReferralsInfo", [](const Json& j) { ReferralsInfo::fromJson(j); }},
        {"TunnelDevice", [](const Json& j) { TunnelDevice::fromJson(j); }},
        {"devices", [](const Json& j) { json_read::objectList<TunnelDevice>(j, "devices"); }},
        {"DeviceSession", [](const Json& j) { DeviceSession::fromJson(j); }},
        {"LocationCountry", [](const Json& j) { LocationCountry::fromJson(j); }},
        {"WebHandoff", [](const Json& j) { WebHandoff::fromJson(j); }},
        {"QrLoginStart", [](const Json& j) { QrLoginStart::fromJson(j); }},
        {"PromoRedemption", [](const Json& j) { PromoRedemption::fromJson(j); }},
        {"TelegramLinkStatus", [](const Json& j) { TelegramLinkStatus::fromJson(j); }},
        {"PassphraseSignupResult", [](const Json& j) { PassphraseSignupResult::fromJson(j); }},
    };
    return all;
}

// The ways a read can end. typeError covers a required member that is missing and a value of the
// wrong JSON type; formatError covers a string that is there but cannot be read as the time or URL
// it should hold.
enum class Read { ok, typeError, formatError };

} // namespace

// Has to stand outside the unnamed namespace, because the macro specialises a Qt template and must
// be used at global scope.
Q_DECLARE_METATYPE(Read)

// Declared before the test data: moc cannot read the JSON raw strings below.
class ControlPlaneRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row
    // that one adds. Renaming only one of the two breaks the pair.
    void sessionLifetime_data();
    void sessionLifetime();
    void accountRecord();
    void accessLapsed_data();
    void accessLapsed();
    void readingRules_data();
    void readingRules();
    void bestSubscription_data();
    void bestSubscription();
    void subscriptionDefaults();
    void trialVerdict_data();
    void trialVerdict();
    void referrals();
    void usage();
    void locationTree();
    void devicesAndSessions();
    void signInHandOffs();
};

void ControlPlaneRecordsTest::sessionLifetime_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("seconds");
    const QByteArray tokens = R"("access_token":"a","refresh_token":"r")";
    // 900 seconds is the lifetime assumed when the answer gives no usable one, so the absent, null
    // and text rows share it.
    QTest::newRow("no expires_in") << "{" + tokens + "}" << qint64(900);
    QTest::newRow("null expires_in") << "{" + tokens + R"(,"expires_in":null})" << qint64(900);
    QTest::newRow("integer") << "{" + tokens + R"(,"expires_in":3600})" << qint64(3600);
    // The fraction is dropped, not rounded: 3600.9 gives 3600.
    QTest::newRow("fraction cut") << "{" + tokens + R"(,"expires_in":3600.9})" << qint64(3600);
    // A lifetime of the wrong type falls back to the default instead of failing the sign-in,
    // unlike the two tokens, which must be strings.
    QTest::newRow("text is no failure") << "{" + tokens + R"(,"expires_in":"3600"})" << qint64(900);
}

void ControlPlaneRecordsTest::sessionLifetime() {
    QFETCH(QByteArray, json);
    QFETCH(qint64, seconds);
    // The same clock goes into the reader and the expected value, so the expiry can be compared
    // exactly: wallNow plus 3600 seconds for the integer row.
    FakeClock clock;
    const Session session = Session::fromJson(json_read::parse(json), clock);
    QCOMPARE(session.accessToken, QStringLiteral("a"));
    QCOMPARE(session.refreshToken, QStringLiteral("r"));
    QCOMPARE(session.expiresAt, clock.wallNow() + std::chrono::seconds(seconds));
}

void ControlPlaneRecordsTest::accountRecord() {
    // Leaves out has_password and plan, sets oauth_provider to null and adds an unknown member, so
    // one answer covers the defaults as well as the plain values. trial_days_left is cut from 2.7
    // to 2.
    const MeResponse me = MeResponse::fromJson(parse(R"({
        "account_id": "acc-1", "account_number": "1234 5678", "has_passphrase": true,
        "email": "a@b.c", "email_verified": true, "device_count": 3, "is_trial": true,
        "trial_ends_at": "2026-03-08T12:00:00Z", "trial_days_left": 2.7,
        "trial_hours_left": 64, "oauth_provider": null, "unknown": [1, 2]})"));
    QCOMPARE(me.accountId, QStringLiteral("acc-1"));
    QCOMPARE(me.accountNumber, QStringLiteral("1234 5678"));
    QVERIFY(me.hasPassphrase);
    QVERIFY(!me.hasPassword);
    QCOMPARE(me.oauthProvider, QString());
    QCOMPARE(me.plan, QStringLiteral("free"));
    QCOMPARE(me.deviceCount, 3);
    QCOMPARE(me.trialEndsAt, std::optional(utc("2026-03-08T12:00:00Z")));
    QCOMPARE(me.trialDaysLeft, 2);
    QCOMPARE(me.trialHoursLeft, 64);
    // The plan has defaulted to free, which alone would count as lapsed; the running trial is what
    // keeps the access.
    QVERIFY(!me.accessLapsed());

    const MeResponse soon =
        MeResponse::fromJson(parse(R"({"account_id": "a", "trial_ends_at": "soon"})"));
    // The end of the trial is read leniently: text that is no time gives no value and the rest of
    // the account still loads. A number in its place is still a type error, as a row in
    // readingRules shows.
    QCOMPARE(soon.trialEndsAt, std::nullopt);
}

void ControlPlaneRecordsTest::accessLapsed_data() {
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<bool>("lapsed");
    // An absent plan, an empty one and free all count as lapsed unless a trial is running. The
    // members start with a comma because they are appended after account_id.
    QTest::newRow("plan absent") << QByteArray() << true;
    QTest::newRow("plan absent on trial") << QByteArray(R"(,"is_trial":true)") << false;
    QTest::newRow("empty plan") << QByteArray(R"(,"plan":"")") << true;
    QTest::newRow("free") << QByteArray(R"(,"plan":"free")") << true;
    QTest::newRow("pro") << QByteArray(R"(,"plan":"pro")") << false;
}

void ControlPlaneRecordsTest::accessLapsed() {
    QFETCH(QByteArray, members);
    QFETCH(bool, lapsed);
    // The account id is always put in, since an answer without it would throw before the plan is
    // looked at. The pro row becomes {"account_id":"a","plan":"pro"}.
    QCOMPARE(MeResponse::fromJson(json_read::parse(R"({"account_id":"a")" + members + "}"))
                 .accessLapsed(),
             lapsed);
}

void ControlPlaneRecordsTest::readingRules_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Read>("read");

    QTest::newRow("session without refresh token")
        << "Session" << QByteArray(R"({"access_token":"a"})") << Read::typeError;
    QTest::newRow("session with null access token")
        << "Session" << QByteArray(R"({"access_token":null,"refresh_token":"r"})")
        << Read::typeError;
    // The top-level value must itself be an object; an empty list is not taken for an empty
    // account.
    QTest::newRow("answer that is no object")
        << "MeResponse" << QByteArray("[]") << Read::typeError;
    QTest::newRow("account id missing") << "MeResponse" << QByteArray("{}") << Read::typeError;
    // This count must be written as an integer, so even 2.0 is refused, while trial_days_left
    // accepts a fraction and cuts it.
    QTest::newRow("device_count 2.0")
        << "MeResponse" << QByteArray(R"({"account_id":"a","device_count":2.0})")
        << Read::typeError;
    QTest::newRow("text member given a number")
        << "MeResponse" << QByteArray(R"({"account_id":"a","email":5})") << Read::typeError;
    QTest::newRow("lenient time given a number")
        << "MeResponse" << QByteArray(R"({"account_id":"a","trial_ends_at":5})") << Read::typeError;

    // The three members a subscription cannot do without, kept without braces so that a row can
    // append one more member and test it alone.
    const QByteArray subscription =
        R"("id":"s","start_at":"2024-01-01T00:00:00Z","end_at":"2024-02-01T00:00:00Z")";
    QTest::newRow("subscription") << "SubscriptionInfo"
                                  << "{" + subscription + "}" << Read::ok;
    // Start and end are read strictly, so a malformed time fails the record instead of leaving the
    // field empty.
    QTest::newRow("subscription with a malformed start")
        << "SubscriptionInfo"
        << QByteArray(R"({"id":"s","start_at":"soon","end_at":"2024-02-01T00:00:00Z"})")
        << Read::formatError;
    // The type of provider is checked although the record does not keep its value.
    QTest::newRow("not kept member of another type")
        << "SubscriptionInfo"
        << "{" + subscription + R"(,"provider":7})" << Read::typeError;
    QTest::newRow("subscription id missing")
        << "SubscriptionInfo"
        << QByteArray(R"({"start_at":"2024-01-01T00:00:00Z","end_at":"2024-02-01T00:00:00Z"})")
        << Read::typeError;
    // cancelled_at may be absent, but once it is given it must be a valid time.
    QTest::newRow("cancelled_at malformed")
        << "SubscriptionInfo"
        << "{" + subscription + R"(,"cancelled_at":"x"})" << Read::formatError;
    // A list member of the wrong type counts as no subscriptions. The invited member of
    // ReferralsInfo is stricter and throws in the same case.
    QTest::newRow("subscriptions not a list")
        << "subscriptions" << QByteArray(R"({"subscriptions":"none"})") << Read::ok;
    // Elements that are no objects are skipped, but an object has to be complete: one broken
    // subscription fails the whole answer rather than dropping out of the choice.
    QTest::newRow("subscription object without start fails the answer")
        << "subscriptions"
        << QByteArray(R"({"subscriptions":[{"id":"s","end_at":"2024-02-01T00:00:00Z"}]})")
        << Read::typeError;
    QTest::newRow("payment without created_at")
        << "PaymentRecord" << QByteArray(R"({"id":"p"})") << Read::typeError;

    // Unlike the subscription list, a usage series does not skip foreign elements.
    QTest::newRow("usage series element not an object")
        << "UsageReport" << QByteArray(R"({"series":[5]})") << Read::typeError;
    QTest::newRow("usage point without ts")
        << "UsageReport" << QByteArray(R"({"series":[{"bytes":5}]})") << Read::typeError;
    // An empty last_seen is accepted as no time, whereas text that is not empty has to parse, as
    // the next row shows.
    QTest::newRow("usage row with empty last_seen")
        << "UsageByNode" << QByteArray(R"({"last_seen":""})") << Read::ok;
    QTest::newRow("usage row with malformed last_seen")
        << "UsageByNode" << QByteArray(R"({"last_seen":"yesterday"})") << Read::formatError;
    QTest::newRow("usage row connections as text")
        << "UsageByNode" << QByteArray(R"({"connections":"3"})") << Read::typeError;

    QTest::newRow("invited that is not a list")
        << "ReferralsInfo" << QByteArray(R"({"invited":{}})") << Read::typeError;

    // The first device is valid and the second is not; the read throws instead of returning the
    // one good device.
    QTest::newRow("device last_seen soon fails the whole list")
        << "devices"
        << QByteArray(R"({"devices":[{"id":"d1","last_seen":"2024-01-01T00:00:00Z",)"
                      R"("created_at":"2024-01-01T00:00:00Z"},)"
                      R"({"id":"d2","last_seen":"soon","created_at":"2024-01-01T00:00:00Z"}]})")
        << Read::formatError;
    QTest::newRow("devices containing a number")
        << "devices" << QByteArray(R"({"devices":[1]})") << Read::typeError;
    QTest::newRow("device without created_at")
        << "TunnelDevice" << QByteArray(R"({"id":"d","last_seen":"2024-01-01T00:00:00Z"})")
        << Read::typeError;
    QTest::newRow("session without expires_at")
        << "DeviceSession" << QByteArray(R"({"id":"s","created_at":"2024-01-01T00:00:00Z"})")
        << Read::typeError;

    QTest::newRow("city list with a number")
        << "LocationCountry" << QByteArray(R"({"cities":[1]})") << Read::typeError;
    // The error lies three levels down, in a server of a city of a country, and still fails the
    // whole country.
    QTest::newRow("server score as text")
        << "LocationCountry" << QByteArray(R"({"cities":[{"servers":[{"score":"9"}]}]})")
        << Read::typeError;

    // The address opens an IPv6 bracket and does not close it, so it is a string of the right type
    // that is no valid URL.
    QTest::newRow("hand-off URL malformed")
        << "WebHandoff"
        << QByteArray(R"({"handoff_url":"http://[::1","nonce":"n","ttl_seconds":60})")
        << Read::formatError;
    QTest::newRow("hand-off with its link alone")
        << "WebHandoff" << QByteArray(R"({"handoff_url":"https://w/x"})") << Read::ok;
    // nonce and ttl_seconds are optional to the point that a wrong type is ignored, so the link
    // can still be used.
    QTest::newRow("hand-off nonce and ttl of other types")
        << "WebHandoff"
        << QByteArray(R"({"handoff_url":"https://w/x","nonce":7,"ttl_seconds":"60"})") << Read::ok;
    QTest::newRow("hand-off without its link")
        << "WebHandoff" << QByteArray(R"({"nonce":"n","ttl_seconds":60})") << Read::typeError;
    // The expiry has to be a JSON number of seconds; the same digits as text are refused.
    QTest::newRow("QR start expires_at as text")
        << "QrLoginStart" << QByteArray(R"({"nonce":"n","expires_at":"1700000000"})")
        << Read::typeError;
    // The expiry follows the same rule as last_seen in a usage row: empty is no time, other text
    // has to parse.
    QTest::newRow("promotion with empty expiry")
        << "PromoRedemption" << QByteArray(R"({"benefit_expires_at":""})") << Read::ok;
    QTest::newRow("promotion with malformed expiry")
        << "PromoRedemption" << QByteArray(R"({"benefit_expires_at":"later"})")
        << Read::formatError;
    QTest::newRow("messaging link username as number")
        << "TelegramLinkStatus" << QByteArray(R"({"username":1})") << Read::typeError;
    // The passphrase is as necessary as the tokens: a sign-up answer without it is refused.
    QTest::newRow("passphrase sign-up without passphrase")
        << "PassphraseSignupResult"
        << QByteArray(R"({"access_token":"a","refresh_token":"r","account_number":"1"})")
        << Read::typeError;
}

void ControlPlaneRecordsTest::readingRules() {
    QFETCH(QString, reader);
    QFETCH(QByteArray, json);
    QFETCH(Read, read);
    // at throws for a name that is not in the table, so a misspelt reader fails its row instead of
    // passing unnoticed.
    const auto& readFn = readers().at(reader);
    // Parsed before the switch, so text that is not JSON fails the row here and cannot pass for an
    // error thrown by the reader.
    const Json value = json_read::parse(json);
    switch (read) {
    case Read::ok:
        // An ok row passes by not throwing; the values read are left to the other tests.
        readFn(value);
        break;
    case Read::typeError:
        // Only the named exception type counts, so a FormatError where a TypeError is expected
        // fails the row.
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError, readFn(value));
        break;
    case Read::formatError:
        QVERIFY_THROWS_EXCEPTION(json_read::FormatError, readFn(value));
        break;
    }
}

void ControlPlaneRecordsTest::bestSubscription_data() {
    QTest::addColumn<QByteArray>("subscriptions");
    QTest::addColumn<QString>("bestPlan");
    // Builds a subscription whose plan code serves as its label in the result. The id and the end
    // date are the same throughout, so only the status and the start can decide.
    const auto sub = [](const char* plan, const char* status, const char* start) {
        return QByteArray(R"({"id":"x","plan_code":")") + plan + R"(","status":")" + status +
               R"(","start_at":")" + start + R"(","end_at":"2030-01-01T00:00:00Z"})";
    };
    // Status is compared before start: old-expired starts on the same day as active-2024 but ranks
    // lower. Between the two active ones the later start, 2024 over 2023, decides.
    QTest::newRow("active of the later start wins")
        << "[" + sub("old-expired", "expired", "2024-01-01T00:00:00Z") + "," +
               sub("active-2023", "active", "2023-01-01T00:00:00Z") + "," +
               sub("active-2024", "active", "2024-01-01T00:00:00Z") + "]"
        << "active-2024";
    // paused starts five years later than expired and still loses, because a status the ranking
    // does not know comes last.
    QTest::newRow("unknown status ranks after expired")
        << "[" + sub("paused", "paused", "2025-01-01T00:00:00Z") + "," +
               sub("expired", "expired", "2020-01-01T00:00:00Z") + "]"
        << "expired";
    // trialing has the earliest start, 2019, and is listed last, so only its rank can make it win.
    // The row does not settle the order of cancelled and past_due.
    QTest::newRow("rank order") << "[" + sub("cancelled", "cancelled", "2025-01-01T00:00:00Z") +
                                       "," + sub("past-due", "past_due", "2020-01-01T00:00:00Z") +
                                       "," + sub("trialing", "trialing", "2019-01-01T00:00:00Z") +
                                       "]"
                                << "trialing";
    QTest::newRow("non-objects are skipped")
        << "[1, \"x\", null, " + sub("only", "expired", "2020-01-01T00:00:00Z") + "]"
        << "only";
    // An empty plan name in the expected column stands for no subscription at all.
    QTest::newRow("empty list") << QByteArray("[]") << QString();
    QTest::newRow("not a list") << QByteArray("{}") << QString();
}

void ControlPlaneRecordsTest::bestSubscription() {
    QFETCH(QByteArray, subscriptions);
    QFETCH(QString, bestPlan);
    const auto best =
        SubscriptionInfo::bestOf(json_read::parse(R"({"subscriptions":)" + subscriptions + "}"));
    // Whether a result exists is checked first; QCOMPARE returns on a mismatch, so the plan is
    // compared only when both sides agree that there is one.
    QCOMPARE(best.has_value(), !bestPlan.isEmpty());
    if (best) {
        QCOMPARE(best->planCode, bestPlan);
    }
}

void ControlPlaneRecordsTest::subscriptionDefaults() {
    // Gives the required members and leaves out status, plan code and renewal to show their
    // defaults. The 12.9 months are cut to 12.
    const SubscriptionInfo info = SubscriptionInfo::fromJson(parse(
        R"({"id":"s","start_at":"2024-01-01T00:00:00Z","end_at":"2024-02-01T00:00:00Z",
            "cycle_months":12.9,"cancelled_at":"2024-01-15T00:00:00Z"})"));
    QCOMPARE(info.status, QStringLiteral("unknown"));
    QCOMPARE(info.planCode, QString());
    QVERIFY(!info.autoRenew);
    QCOMPARE(info.cycleMonths, 12);
    QCOMPARE(info.startAt, utc("2024-01-01T00:00:00Z"));
    QCOMPARE(info.cancelledAt, std::optional(utc("2024-01-15T00:00:00Z")));
    // Without cycle_months the cycle is one month. The times here are bare dates, which are
    // accepted as well as full timestamps.
    QCOMPARE(SubscriptionInfo::fromJson(
                 parse(R"({"id":"s","start_at":"2024-01-01","end_at":"2024-02-01"})"))
                 .cycleMonths,
             1);
}

void ControlPlaneRecordsTest::trialVerdict_data() {
    QTest::addColumn<QByteArray>("trial");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("reason");
    QTest::newRow("granted") << QByteArray(R"({"granted":true})") << true << true << "";
    // Only a JSON true grants the trial; the text "true" reads as false. The verdict is still
    // present and keeps its reason.
    QTest::newRow("granted as text") << QByteArray(R"({"granted":"true","reason":"device_seen"})")
                                     << true << false << "device_seen";
    // An empty object is a verdict that grants nothing, whereas true or null in place of the
    // object, as in the next rows, means there is no verdict.
    QTest::newRow("granted absent") << QByteArray("{}") << true << false << "";
    QTest::newRow("trial is true") << QByteArray("true") << false << false << "";
    QTest::newRow("trial is null") << QByteArray("null") << false << false << "";
}

void ControlPlaneRecordsTest::trialVerdict() {
    QFETCH(QByteArray, trial);
    QFETCH(bool, present);
    QFETCH(bool, granted);
    QFETCH(QString, reason);
    // The row's value is spliced in unquoted after "trial":, so it can be an object, a bare true
    // or null. The other members stay valid, which shows that an odd trial value does not cost the
    // user the new account's credentials.
    const auto result = PassphraseSignupResult::fromJson(
        json_read::parse(R"({"access_token":"a","refresh_token":"r","account_number":"1234",)"
                         R"("passphrase":"apple river stone","trial":)" +
                         trial + "}"));
    QCOMPARE(result.accountNumber, QStringLiteral("1234"));
    QCOMPARE(result.passphrase, QStringLiteral("apple river stone"));
    QCOMPARE(result.session.accessToken, QStringLiteral("a"));
    QCOMPARE(result.trial.has_value(), present);
    // The verdict may be dereferenced only in the rows that have one.
    if (present) {
        QCOMPARE(result.trial->granted, granted);
        QCOMPARE(result.trial->reason, reason);
    }
}

void ControlPlaneRecordsTest::referrals() {
    const ReferralsInfo info = ReferralsInfo::fromJson(parse(R"({
        "referral_code": "FRIEND", "invited_count": 3, "pending_rewards": 1.5,
        "invited": [
            {"email": "x@y.z", "created_at": "soon", "reward_status": "pending",
             "reward_amount": 30, "email_verified": false},
            7, "text", null,
            {"email": "q@y.z", "created_at": "2024-05-01T10:00:00Z"}]})"));
    QCOMPARE(info.referralCode, QStringLiteral("FRIEND"));
    // Five elements go in and two come out: 7, "text" and null are skipped, and the two objects
    // keep their order.
    QCOMPARE(info.invited.size(), 2);
    // An invitation with an unreadable date is kept without one, where a device with the same text
    // would fail its list.
    QCOMPARE(info.invited[0].createdAt, std::nullopt);
    QCOMPARE(info.invited[0].rewardAmount, 30);
    QCOMPARE(info.invited[1].email, QStringLiteral("q@y.z"));
    QCOMPARE(info.invited[1].createdAt, std::optional(utc("2024-05-01T10:00:00Z")));
    QCOMPARE(info.invitedCount, 3);
    // Rewards are whole numbers, so 1.5 is cut to 1; the absent granted count is 0.
    QCOMPARE(info.pendingRewards, 1);
    QCOMPARE(info.grantedRewards, 0);

    const ReferralPreview preview =
        ReferralPreview::fromJson(parse(R"({"discount_bps":2500,"discount_pct":25})"));
    QCOMPARE(preview.discountBps, 2500);
    QCOMPARE(preview.discountPct, 25.0);
    // The percentage keeps its fraction, unlike the counts and amounts that are cut to integers.
    QCOMPARE(ReferralPreview::fromJson(parse(R"({"discount_pct":12.5})")).discountPct, 12.5);
}

void ControlPlaneRecordsTest::usage() {
    // The byte counts are larger than 32 bits can hold, since 6000000000 is above 4294967295, so a
    // narrowing anywhere on the way would show. The later day comes first to prove that the series
    // keeps the order of the answer and is not sorted.
    const UsageReport report = UsageReport::fromJson(parse(R"({
        "total_bytes": 6000000000, "series": [
            {"ts": "2024-01-02T00:00:00Z", "bytes": 5000000000},
            {"ts": "2024-01-01T00:00:00Z", "bytes": 1000000000.9}]})"));
    QCOMPARE(report.period, QStringLiteral("7d"));
    QCOMPARE(report.totalBytes, 6'000'000'000LL);
    // -1 marks a quota the answer did not give, which keeps it apart from a quota that is used up,
    // at 0.
    QCOMPARE(report.quotaRemaining, -1);
    QCOMPARE(report.series.size(), 2);
    QCOMPARE(report.series[0].bytes, 5'000'000'000LL);
    QCOMPARE(report.series[1].bytes, 1'000'000'000LL);

    // The empty report takes the period it is asked for rather than the default of 7d, and has the
    // same -1 for the quota as an answer without one.
    const UsageReport empty = UsageReport::empty(QStringLiteral("30d"));
    QCOMPARE(empty.period, QStringLiteral("30d"));
    QCOMPARE(empty.totalBytes, 0);
    QCOMPARE(empty.quotaRemaining, -1);
    QVERIFY(empty.plan.isEmpty() && empty.series.isEmpty());
}

void ControlPlaneRecordsTest::locationTree() {
    // The first server is fully described, the second has only an id and the second city has no
    // server list, so one tree covers both full records and defaults.
    const LocationCountry country = LocationCountry::fromJson(parse(R"({
        "code": "de", "region": "eu", "node_count": 4, "best_score": 87.6,
        "traffic_log_status": "mixed", "cities": [
            {"name": "Berlin", "node_count": 2, "best_score": 80.5, "servers": [
                {"id": "n1", "host": "1.2.3.4", "hostname": "de-ber-1", "cover_sni": "c.example",
                 "score": 80, "jurisdiction": "DE", "section": "core",
                 "traffic_log_enabled": true, "traffic_log_retention_days": 7},
                {"id": "n2"}]},
            {"name": "Munich"}]})"));
    QCOMPARE(country.code, QStringLiteral("de"));
    // 87.6 is cut to 87, where rounding would give 88.
    QCOMPARE(country.bestScore, 87);
    QCOMPARE(country.cities.size(), 2);
    QCOMPARE(country.cities[0].name, QStringLiteral("Berlin"));
    QCOMPARE(country.cities[0].servers.size(), 2);
    const LocationServer& server = country.cities[0].servers[0];
    QCOMPARE(server.host, QStringLiteral("1.2.3.4"));
    QCOMPARE(server.hostname, QStringLiteral("de-ber-1"));
    QCOMPARE(server.coverSni, QStringLiteral("c.example"));
    QCOMPARE(server.score, 80);
    QCOMPARE(server.jurisdiction, QStringLiteral("DE"));
    QVERIFY(server.trafficLogEnabled);
    // A server that says nothing about traffic logs is read as not keeping them.
    QVERIFY(!country.cities[0].servers[1].trafficLogEnabled);
    // A city without a server list is kept with an empty one, so code that walks the tree has to
    // expect cities without servers.
    QVERIFY(country.cities[1].servers.isEmpty());
}

void ControlPlaneRecordsTest::devicesAndSessions() {
    const TunnelDevice device = TunnelDevice::fromJson(parse(
        R"({"id":"d1","name":"Laptop","last_seen":"2024-01-01T08:00:00Z","created_at":"2023-01-01T00:00:00Z"})"));
    QCOMPARE(device.id, QStringLiteral("d1"));
    QCOMPARE(device.name, QStringLiteral("Laptop"));
    QCOMPARE(device.lastSeen, utc("2024-01-01T08:00:00Z"));

    const DeviceSession session = DeviceSession::fromJson(parse(
        R"({"id":"s1","device_label":"Windows","ip_address":"10.0.0.1","user_agent":"tavrik-windows/1.0",
            "created_at":"2024-01-01T00:00:00Z","expires_at":"2024-02-01T00:00:00Z"})"));
    QCOMPARE(session.deviceLabel, QStringLiteral("Windows"));
    QCOMPARE(session.ipAddress, QStringLiteral("10.0.0.1"));
    // Last use may be missing, while the session's expiry may not: a row in readingRules fails
    // without it.
    QCOMPARE(session.lastUsedAt, std::nullopt);
}

void ControlPlaneRecordsTest::signInHandOffs() {
    const WebHandoff handoff = WebHandoff::fromJson(parse(
        R"({"handoff_url":"https://web.example/app/handoff?t=x","nonce":"n1","ttl_seconds":90.8})"));
    QCOMPARE(handoff.handoffUrl, QUrl(QStringLiteral("https://web.example/app/handoff?t=x")));
    QCOMPARE(handoff.nonce, QStringLiteral("n1"));
    // Fractions of a second are dropped, so 90.8 becomes 90 seconds.
    QCOMPARE(handoff.ttl, 90s);
    // Only the link is needed; the rest takes its defaults.
    for (const char* json : {R"({"handoff_url":"https://w/x"})",
                             R"({"handoff_url":"https://w/x","nonce":null,"ttl_seconds":[]})",
                             R"({"handoff_url":"https://w/x","nonce":{},"ttl_seconds":true})"}) {
        const WebHandoff bare = WebHandoff::fromJson(parse(json));
        QCOMPARE(bare.handoffUrl, QUrl(QStringLiteral("https://w/x")));
        QCOMPARE(bare.nonce, QString());
        QCOMPARE(bare.ttl, 0s);
    }

    const QrLoginStart start = QrLoginStart::fromJson(
        parse(R"({"nonce":"q1","expires_at":1700000000,"ttl_seconds":120})"));
    QCOMPARE(start.nonce, QStringLiteral("q1"));
    // The expiry counts seconds since the Unix epoch: 1700000000 falls on 14 November 2023 at
    // 22:13:20 UTC.
    QCOMPARE(start.expiresAt, utc("2023-11-14T22:13:20Z"));
    // Beyond the clock's range: its ends, never an overflow into the past.
    for (const char* farAway : {"170000000000000", "1e300"}) {
        const QrLoginStart far = QrLoginStart::fromJson(
            json_read::parse(QByteArray(R"({"nonce":"q","expires_at":)") + farAway + "}"));
        QVERIFY(far.expiresAt > utc("9999-12-31T23:59:59Z"));
    }
    // The lower end needs its own check: a hugely negative time has to stay in the far past and
    // not wrap round into the future.
    QVERIFY(QrLoginStart::fromJson(parse(R"({"nonce":"q","expires_at":-1e300})")).expiresAt <
            utc("0000-01-01T00:00:00Z"));

    // A poll is made through a function for each outcome. Expired carries no session and approved
    // hands back the one it was given, so a caller has to check before using it.
    QCOMPARE(QrLoginPoll::pending().status(), QrPollStatus::pending);
    QCOMPARE(QrLoginPoll::expired().session(), std::nullopt);
    const Session session{QStringLiteral("a"), QStringLiteral("r"), utc("2024-01-01T00:00:00Z")};
    QCOMPARE(QrLoginPoll::approved(session).session(), std::optional(session));

    QCOMPARE(PromoRedemption::fromJson(parse(R"({"plan":"pro","benefit_days":30.5})")).benefitDays,
             30);
    const TelegramLinkStatus link =
        TelegramLinkStatus::fromJson(parse(R"({"linked":true,"username":"u"})"));
    QVERIFY(link.linked);
    // available is not in the answer and reads as false, independently of linked being true.
    QVERIFY(!link.available);
}

// The readers need no window, so the runner starts a core application only. The moc output is
// included after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(ControlPlaneRecordsTest)
#include "tst_control_plane_records.moc"
