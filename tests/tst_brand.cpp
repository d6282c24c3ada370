/*
 * Checks the runtime brand from record to lookup: parsing the server and cache forms, fetching it
 * for the signed-in account, and keeping, caching and publishing it. The record tests work on
 * plain JSON, while the service and provider tests send requests through an account fixture with a
 * fake server, settings store and clock. Signing in or out on the fixture is followed by
 * attachAccount, which makes the provider act on the new state. Fetches run on the event loop, so
 * results are awaited with QTRY macros or runTask.
 */
#include "services/account/control_plane_errors.h"
#include "services/brand/brand_provider.h"
#include "services/brand/brand_service.h"
#include "services/brand/runtime_brand.h"
#include "support/account_fixture.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/scoped_body_pace.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using json_read::Json;

namespace {

// The answer matches partner(name) as long as the default colour is used: "#336699" becomes
// 0xFF336699, and the domain and reseller code are the same. Change the two helpers together, or
// the comparisons between them break.
FakeResponse brandAnswer(const char* name, const char* color = "#336699") {
    return FakeResponse::json(
        200, {{"brand", {{"app_name", name}, {"primary_color", color}}},
              {"tenant", {{"domain", "nord.example"}, {"reseller_code", "NORD"}}}});
}

// The expected record for brandAnswer(name). Fields not set here keep their built-in defaults,
// just as keys absent from the answer do.
RuntimeBrand partner(const QString& name) {
    RuntimeBrand brand;
    brand.name = name;
    brand.accent = 0xFF336699;
    brand.domain = "nord.example";
    brand.resellerCode = "NORD";
    return brand;
}

// Produces the very text the provider stores, so it serves both to seed the settings and to
// compare what was written.
QString cacheText(const RuntimeBrand& brand) {
    return QString::fromUtf8(json_read::toText(brand.toJson()));
}

} // namespace

class BrandTest : public QObject {
    Q_OBJECT

private slots:
    // --- Record ------------------------------------------------------------------------------

    void hexColor_data() {
        // An empty optional in the second column means the text must be refused. Accepted forms
        // have six or eight hex digits, with at most one leading "#".
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QRgb>>("color");

        // Six digits carry no alpha, so the colour becomes opaque: 00E676 gives 0xFF00E676.
        QTest::addRow("# and upper case") << "#00E676" << std::optional<QRgb>(0xFF00E676);
        QTest::addRow("six digits") << "00e676" << std::optional<QRgb>(0xFF00E676);
        QTest::addRow("alpha first") << "ff00e676" << std::optional<QRgb>(0xFF00E676);
        // Blanks around the text are dropped, and the first pair of eight digits is the alpha: 80
        // here, not FF.
        QTest::addRow("translucent, with blanks")
            << "  #80112233 " << std::optional<QRgb>(0x80112233);
        // The CSS short form is not expanded; it counts as no colour at all.
        QTest::addRow("three digits") << "#0E6" << std::optional<QRgb>();
        QTest::addRow("eight that are not all hex") << "ff00e67g" << std::optional<QRgb>();
        QTest::addRow("six that are not all hex") << "#00E67Z" << std::optional<QRgb>();
        QTest::addRow("two #") << "##00E676" << std::optional<QRgb>();
        // This text and the signed one below are exactly eight characters long, so a length check
        // alone would let them through. Each character has to be a hex digit.
        QTest::addRow("0x prefix") << "0x00e676" << std::optional<QRgb>();
        QTest::addRow("signed") << "+0e676ab" << std::optional<QRgb>();
        QTest::addRow("empty") << "" << std::optional<QRgb>();
    }
    void hexColor() {
        QFETCH(QString, text);
        QFETCH(std::optional<QRgb>, color);
        QCOMPARE(parseHexColor(text), color);
    }

    void serverForm() {
        // moc misreads "//" and "#" in a raw string that spans lines: "\/" stands for "/", and the
        // colours go without "#" here (the colour table above has them).
        const RuntimeBrand brand = RuntimeBrand::fromJson(json_read::parse(QByteArray(R"({
            "brand": {"app_name": "  Nordlicht  ", "primary_color": "0E6",
                      "accent_color": "336699", "logo_url": " https:\/\/cdn.example/logo.svg ",
                      "support_email": "   ", "terms_url": "https:\/\/nord.example/terms",
                      "legal_text": ["privacy", 7, "no_logs", null]},
            "tenant": {"domain": " nord.example ", "reseller_code": "NORD"}})")));
        // Texts from the server are trimmed, here from two blanks on either side.
        QCOMPARE(brand.name, QStringLiteral("Nordlicht"));
        // The primary colour "0E6" has three digits and does not parse, so the accent colour
        // "336699" is used in its place.
        QCOMPARE(brand.accent, QRgb(0xFF336699));
        QCOMPARE(brand.logoUrl, QStringLiteral("https://cdn.example/logo.svg"));
        // A text of blanks counts as absent, so the default address stays.
        QCOMPARE(brand.supportEmail, RuntimeBrand::defaultSupportEmail());
        QCOMPARE(brand.termsUrl, QStringLiteral("https://nord.example/terms"));
        QCOMPARE(brand.privacyUrl, QString());
        // Entries that are not texts, here 7 and null, are skipped without failing the whole
        // answer.
        QCOMPARE(brand.legalText, (QStringList{"privacy", "no_logs"}));
        QCOMPARE(brand.domain, QStringLiteral("nord.example"));
        QVERIFY(brand.isPartner());

        // A blank name and an unreadable colour with no second colour to fall back on leave every
        // field at its default, so the result equals the built-in brand.
        const RuntimeBrand blank =
            RuntimeBrand::fromJson(json_read::parse(QByteArray(R"({"brand":{"app_name":"   ",)"
                                                               R"("primary_color":"nope"}})")));
        QCOMPARE(blank, RuntimeBrand{});
        QCOMPARE(blank.name, QStringLiteral("Tavrik"));
        QCOMPARE(blank.accent, QRgb(0xFF00E676));
        QVERIFY(!blank.isPartner());
        QVERIFY(!RuntimeBrand::defaultSupportEmail().isEmpty());
    }

    // A value of the wrong JSON type is an error, unlike a blank or malformed text, which falls
    // back to a default. The provider relies on this difference to keep its last known brand when
    // an answer has the wrong shape.
    void serverFormOfAnotherTypeFails_data() {
        QTest::addColumn<QString>("answer");
        QTest::addRow("name") << R"({"brand":{"app_name":5}})";
        // 16711680 is 0xFF0000, a sensible colour as a number, but the server form takes colours
        // as text only.
        QTest::addRow("colour") << R"({"brand":{"primary_color":16711680}})";
        // The list itself must be a list; leniency applies only to the entries inside it.
        QTest::addRow("legal text that is no list") << R"({"brand":{"legal_text":"terms"}})";
        QTest::addRow("brand that is no object") << R"({"brand":"Nord"})";
        QTest::addRow("tenant that is no object") << R"({"tenant":["nord.example"]})";
        QTest::addRow("domain") << R"({"tenant":{"domain":true}})";
        QTest::addRow("answer that is no object") << R"("Nord")";
    }
    void serverFormOfAnotherTypeFails() {
        QFETCH(QString, answer);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 RuntimeBrand::fromJson(json_read::parse(answer.toUtf8())));
    }

    // The rows share the brand set up in legalUrl(): an explicit refund link, hosted texts for
    // "terms" and "refund", and a tenant domain. They cover the order of choice: explicit link,
    // then tenant page, then page on the origin.
    void legalUrl_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("url");

        // "refund" is also in the list of hosted texts, so this row shows that the explicit link
        // wins over the tenant's page.
        QTest::addRow("explicit link") << "refund"
                                       << "https://tavrik.app"
                                       << "https://refund.example/policy";
        QTest::addRow("hosted by the tenant") << "terms"
                                              << "https://tavrik.app"
                                              << "https://nord.example/fa/legal/terms";
        // The key is not among the hosted texts, so the origin is used. Its final slash must not
        // be doubled, and the underscore in the key becomes a dash in the path.
        QTest::addRow("no_logs on the origin without its final slash")
            << "no_logs"
            << "https://tavrik.app/"
            << "https://tavrik.app/fa/legal/no-logs";
        QTest::addRow("privacy on the origin") << "privacy"
                                               << "https://tavrik.app"
                                               << "https://tavrik.app/fa/legal/privacy";
        // A key without a field of its own still gets a page on the origin, formed by the same
        // rule.
        QTest::addRow("unknown key") << "cookie_policy"
                                     << "https://tavrik.app"
                                     << "https://tavrik.app/fa/legal/cookie-policy";
    }
    void legalUrl() {
        QFETCH(QString, key);
        QFETCH(QString, origin);
        QFETCH(QString, url);
        RuntimeBrand brand;
        brand.refundUrl = "https://refund.example/policy";
        brand.legalText = {"terms", "refund"};
        brand.domain = "nord.example";
        QCOMPARE(brand.legalUrl(key, origin, "fa"), url);

        // Without a tenant domain a hosted page falls back to the origin.
        brand.domain.clear();
        // "terms" is still listed as hosted, so only the missing domain sends it to the origin.
        QVERIFY(brand.legalUrl("terms", "https://tavrik.app", "fa")
                    .startsWith("https://tavrik.app/fa/legal/"));
    }

    // Every field gets a value of its own, so two fields swapped in writing or reading would show
    // up.
    void cacheRoundTrip() {
        RuntimeBrand brand;
        brand.name = "Nordlicht";
        brand.accent = 0xFA123456; // above 0x7FFFFFFF
        brand.logoUrl = "https://cdn.example/logo.svg";
        brand.supportEmail = "help@nord.example";
        brand.termsUrl = "t";
        brand.privacyUrl = "p";
        brand.noLogsUrl = "n";
        brand.refundUrl = "r";
        brand.abuseUrl = "a";
        brand.aupUrl = "u";
        brand.legalText = {"terms", "privacy"};
        brand.domain = "nord.example";
        brand.resellerCode = "NORD";
        const QByteArray text = json_read::toText(brand.toJson());
        // The whole text is compared, which fixes key names and order as well as values. The
        // accent 0xFA123456 must appear as the unsigned number 4195497046; a signed 32-bit
        // conversion would make it negative.
        QCOMPARE(text,
                 QByteArray(R"({"name":"Nordlicht","accent":4195497046,)"
                            "\"logo_url\":\"https://cdn.example/logo.svg\","
                            R"("support_email":"help@nord.example","terms_url":"t",)"
                            R"("privacy_url":"p","no_logs_url":"n","refund_url":"r",)"
                            R"("abuse_url":"a","aup_url":"u","legal_text":["terms","privacy"],)"
                            R"("domain":"nord.example","reseller_code":"NORD"})"));
        QCOMPARE(RuntimeBrand::fromCache(json_read::parse(text)), brand);
        // Equal records must hash equally. The inequality below holds for these two records and is
        // not a general promise of a hash.
        QCOMPARE(qHash(RuntimeBrand::fromCache(json_read::parse(text))), qHash(brand));
        QVERIFY(qHash(brand) != qHash(RuntimeBrand{}));
    }

    // The cache form is read by other rules than the server form: an unusable accent falls back to
    // the default without failing, and texts are not trimmed.
    void cacheForm_data() {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QRgb>("accent");
        QTest::addColumn<QString>("name");

        QTest::addRow("accent as text keeps the default, the rest is read")
            << R"({"name":"Nord","accent":"#ff0000"})" << QRgb(0xFF00E676) << "Nord";
        // 4281558681 is 0xFF336699, yet written as a real number it is not accepted as an accent.
        QTest::addRow("accent as real")
            << R"({"accent":4281558681.0})" << QRgb(0xFF00E676) << "Tavrik";
        // The same 32 bits read as unsigned: 4294967296 - 13408615 = 4281558681, which is
        // 0xFF336699.
        QTest::addRow("accent stored as a signed 32-bit value")
            << R"({"accent":-13408615})" << QRgb(0xFF336699) << "Tavrik";
        // 4294967296 is 2^32, one past the largest 32-bit value. Cutting it to 32 bits would give
        // 0, so the default must be kept instead.
        QTest::addRow("accent beyond 32 bits")
            << R"({"accent":4294967296})" << QRgb(0xFF00E676) << "Tavrik";
        // 2147483648 is 0x80000000, the first value beyond the signed range. The blanks around the
        // name survive.
        QTest::addRow("texts are taken as stored")
            << R"({"name":"  Nord ","accent":2147483648})" << QRgb(0x80000000) << "  Nord ";
    }
    void cacheForm() {
        QFETCH(QString, cache);
        QFETCH(QRgb, accent);
        QFETCH(QString, name);
        const RuntimeBrand brand = RuntimeBrand::fromCache(json_read::parse(cache.toUtf8()));
        QCOMPARE(brand.accent, accent);
        QCOMPARE(brand.name, name);
        // None of the rows has this key, so the default must be filled in when the cache lacks it.
        QCOMPARE(brand.supportEmail, RuntimeBrand::defaultSupportEmail());
    }

    // The tolerance for a bad accent does not extend to the name or to the outer value: a number
    // as name and an array as root both throw.
    void cacheOfAnotherTypeFails() {
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError, RuntimeBrand::fromCache(json_read::parse(
                                                           QByteArray(R"({"name":1})"))));
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 RuntimeBrand::fromCache(json_read::parse(QByteArray("[1]"))));
    }

    // --- Service -----------------------------------------------------------------------------

    void fetchRequestAndAnswers() {
        AccountFixture fixture;
        BrandService service(fixture.account, fixture.network);
        // Signed out, fetch() succeeds with no brand and sends no request, so an empty result is
        // not a failure.
        QCOMPARE(runTask(service.fetch()).get(), std::nullopt);
        QCOMPARE(fixture.requestsTo("GET", "/v1/me/branding").size(), 0);

        fixture.signIn("acc-1");
        fixture.server.on("GET", "/v1/me/branding", brandAnswer("Nordlicht"));
        QCOMPARE(runTask(service.fetch()).get(), std::optional(partner("Nordlicht")));
        const RecordedRequest request = fixture.server.lastRequest();
        // Routes on the fake server are named without the "/api" prefix, but the raw path shows
        // that it is sent.
        QCOMPARE(request.rawPath, QByteArray("/api/v1/me/branding"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer acc-1"));
        QVERIFY(!request.header("User-Agent").contains("tavrik"));
        QVERIFY(!request.hasHeader("Content-Type"));

        fixture.server.on("GET", "/v1/me/branding", FakeResponse::empty(503));
        const auto failed = failureAs<ApiException>(runTask(service.fetch()));
        // The 503 has an empty body, so the message is built from the status code.
        QCOMPARE(failed->message(), QStringLiteral("http_503"));
        QCOMPARE(failed->statusCode(), 503);

        fixture.answerRefresh("new");
        // Any token but the refreshed one gets a 401. The fetch can succeed only by refreshing the
        // token and repeating the request with "Bearer new".
        fixture.server.on("GET", "/v1/me/branding", [](const RecordedRequest& request) {
            return request.header("Authorization") == "Bearer new" ? brandAnswer("Renewed")
                                                                   : FakeResponse::empty(401);
        });
        QCOMPARE(runTask(service.fetch()).get()->name, QStringLiteral("Renewed"));
    }

    // --- Provider ----------------------------------------------------------------------------

    void hydrateTakesTheCacheOnce() {
        AccountFixture fixture;
        fixture.settings.setString(BrandProvider::kCacheKey, cacheText(partner("Nordlicht")));
        BrandProvider brand(fixture.settings, fixture.network);
        // The constructor does not apply the cache; the default brand stays until hydrate() is
        // called.
        QCOMPARE(brand.brand(), RuntimeBrand{});
        QSignalSpy changed(&brand, &BrandProvider::changed);
        brand.hydrate();
        QCOMPARE(brand.brand(), partner("Nordlicht"));
        QCOMPARE(changed.count(), 1);

        // The stored text now differs, but a provider that has hydrated once does not read it
        // again, so a late call cannot replace the current brand.
        fixture.settings.setString(BrandProvider::kCacheKey, cacheText(partner("Other")));
        brand.hydrate();
        QCOMPARE(brand.brand().name, QStringLiteral("Nordlicht"));

        // The built-in brand in the cache changes nothing.
        fixture.settings.setString(BrandProvider::kCacheKey, cacheText(RuntimeBrand{}));
        // A new provider is needed here because the first one has already used up its hydration.
        BrandProvider plain(fixture.settings, fixture.network);
        QSignalSpy plainChanged(&plain, &BrandProvider::changed);
        plain.hydrate();
        QCOMPARE(plainChanged.count(), 0);
    }

    // The three rows fail at different points: the JSON parser, the type of a field, and the type
    // of the outer value. All must end the same way.
    void unreadableCacheIsRemoved_data() {
        QTest::addColumn<QString>("cache");
        QTest::addRow("not JSON") << "{brand";
        QTest::addRow("a text of another type") << R"({"name":["Nord"]})";
        QTest::addRow("no object") << R"("Nord")";
    }
    void unreadableCacheIsRemoved() {
        QFETCH(QString, cache);
        AccountFixture fixture;
        fixture.settings.setString(BrandProvider::kCacheKey, cache);
        BrandProvider brand(fixture.settings, fixture.network);
        LogCapture log;
        brand.hydrate();
        QCOMPARE(brand.brand(), RuntimeBrand{});
        // The bad entry is removed, so it cannot fail again at the next hydration. The default
        // brand stays and a single line is logged.
        QVERIFY(!fixture.settings.contains(BrandProvider::kCacheKey));
        QCOMPARE(log.prints().size(), 1);
        QVERIFY(log.prints().first().startsWith("brand: dropping unreadable cache: "));
    }

    void followsTheAccount() {
        AccountFixture fixture;
        fixture.server.on("GET", "/v1/me/branding", brandAnswer("Nordlicht"));
        BrandProvider brand(fixture.settings, fixture.network);
        QSignalSpy changed(&brand, &BrandProvider::changed);

        fixture.signIn();
        // Attaching while signed in starts the fetch; the brand arrives later through the event
        // loop.
        brand.attachAccount(fixture.account);
        QTRY_COMPARE(brand.brand(), partner("Nordlicht"));
        QCOMPARE(changed.count(), 1);
        // The cache must hold the serialized record, not the server's answer, since hydrate()
        // reads it with fromCache().
        QCOMPARE(fixture.settings.getString(BrandProvider::kCacheKey),
                 std::optional(cacheText(partner("Nordlicht"))));

        // Every change while signed in asks again; the same brand neither notifies nor writes.
        const int writes = fixture.settings.writeCount();
        brand.attachAccount(fixture.account);
        // The second request has to finish before the counts below mean anything: they show that
        // an unchanged brand caused no signal and no write.
        QTRY_VERIFY(!brand.isFetching());
        QCOMPARE(fixture.requestsTo("GET", "/v1/me/branding").size(), 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fixture.settings.writeCount(), writes);

        fixture.signOut();
        brand.attachAccount(fixture.account);
        // Sign-out takes effect inside attachAccount, so no waiting is needed: default brand, one
        // more signal, cache entry gone.
        QCOMPARE(brand.brand(), RuntimeBrand{});
        QCOMPARE(changed.count(), 2);
        QVERIFY(!fixture.settings.contains(BrandProvider::kCacheKey));
        // The brand is already the default one, so attaching again while signed out must not
        // notify.
        brand.attachAccount(fixture.account);
        QCOMPARE(changed.count(), 2);
    }

    void oneFetchAtATime() {
        AccountFixture fixture;
        // The delay keeps the first fetch open while the second attach and the explicit refresh
        // arrive.
        fixture.server.on("GET", "/v1/me/branding", brandAnswer("Nordlicht").after(100ms));
        fixture.signIn();
        BrandProvider brand(fixture.settings, fixture.network);
        brand.attachAccount(fixture.account);
        brand.attachAccount(fixture.account);
        runTask(brand.refresh()).get();
        // refresh() returned without waiting for the fetch in progress, which is therefore still
        // open here. Callers cannot take its return as a sign that the brand is up to date.
        QVERIFY(brand.isFetching());
        QTRY_COMPARE(brand.brand().name, QStringLiteral("Nordlicht"));
        QVERIFY(!brand.isFetching());
        QCOMPARE(fixture.requestsTo("GET", "/v1/me/branding").size(), 1);
    }

    void failuresKeepTheLastKnownBrand() {
        AccountFixture fixture;
        fixture.server.on("GET", "/v1/me/branding", brandAnswer("Nordlicht"));
        fixture.signIn();
        BrandProvider brand(fixture.settings, fixture.network);
        runTask(brand.refresh()).get(); // no service before the account is attached
        QCOMPARE(fixture.requestsTo("GET", "/v1/me/branding").size(), 0);
        brand.attachAccount(fixture.account);
        QTRY_COMPARE(brand.brand().name, QStringLiteral("Nordlicht"));

        LogCapture log;
        // This answer has status 200, but its brand is a text, so it fails in parsing; the 500
        // below fails as a request. Both must leave the brand alone and log one line each.
        fixture.server.on("GET", "/v1/me/branding", FakeResponse::json(200, {{"brand", "x"}}));
        runTask(brand.refresh()).get();
        fixture.server.on("GET", "/v1/me/branding", FakeResponse::empty(500));
        runTask(brand.refresh()).get();
        QCOMPARE(brand.brand().name, QStringLiteral("Nordlicht"));
        QCOMPARE(log.prints().size(), 2);
        QVERIFY(log.prints()[0].startsWith("brand: refresh failed, keeping last known: "));
        QCOMPARE(log.prints()[1], QStringLiteral("brand: refresh failed, keeping last known: "
                                                 "ApiException(500): http_500"));

        // A brand that cannot be cached is still shown.
        fixture.settings.setFailWrites(true);
        fixture.server.on("GET", "/v1/me/branding", brandAnswer("Renamed"));
        runTask(brand.refresh()).get();
        QCOMPARE(brand.brand().name, QStringLiteral("Renamed"));
        QCOMPARE(log.prints().last(), QStringLiteral("brand: cache write failed: settings "
                                                     "store: write runtime_brand_json failed"));
        // The brand in memory must go back to the default even though the cache entry cannot be
        // removed; that failure is only logged.
        fixture.signOut();
        brand.attachAccount(fixture.account);
        QCOMPARE(brand.brand(), RuntimeBrand{});
        QCOMPARE(log.prints().last(), QStringLiteral("brand: cache clear failed: settings "
                                                     "store: remove runtime_brand_json failed"));
    }

    // Each row names the request that stalls. A fetch with an expiring token sends two, the token
    // refresh and then the brand request, and either one could hold it open.
    void aStalledAnswerEndsTheFetchAndTheNextOneGoesOut_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addRow("the brand") << QByteArray("GET") << QByteArray("/v1/me/branding");
        QTest::addRow("the token refresh before it")
            << QByteArray("POST") << QByteArray("/v1/auth/refresh");
    }
    void aStalledAnswerEndsTheFetchAndTheNextOneGoesOut() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        // The pace must be in force for the whole test: a body that stops midway has to be given
        // up well within the 3000 ms allowed below.
        ScopedBodyPace limit(200ms);
        AccountFixture fixture;
        fixture.server.on("GET", "/v1/me/branding", brandAnswer("Nordlicht"));
        fixture.answerRefresh("acc-2");
        fixture.signIn();
        // The token is about to expire: a request refreshes it first.
        fixture.clock.advance(1h - 30s);
        BrandProvider brand(fixture.settings, fixture.network);
        // The fault applies to one request only. The next one of the same kind meets the normal
        // answer registered above, so the second attempt can succeed.
        fixture.server.once(method, path,
                            FakeResponse::json(200, {{"cut", "in the middle of the body"}})
                                .withFault(FakeResponse::Fault::stallMidBody));
        brand.attachAccount(fixture.account);
        QTRY_VERIFY_WITH_TIMEOUT(!brand.isFetching(), 3000);
        // The first attempt must have ended by now, or this call would find a fetch in progress.
        brand.attachAccount(fixture.account);
        QTRY_VERIFY_WITH_TIMEOUT(!brand.isFetching(), 3000);

        // The stalled request was given up, and the next one of its kind went out.
        QCOMPARE(fixture.requestsTo(method, path).size(), 2);
        QCOMPARE(brand.brand(), partner("Nordlicht"));
        // The refreshed token proves that the refresh went through in both rows, including the one
        // where its first attempt stalled.
        QCOMPARE(fixture.requestsTo("GET", "/v1/me/branding").last().header("Authorization"),
                 QByteArray("Bearer acc-2"));
    }

    void answerAfterSignOutIsDropped() {
        AccountFixture fixture;
        // The delay leaves time to sign out and attach again before the answer comes in.
        fixture.server.on("GET", "/v1/me/branding", brandAnswer("Nordlicht").after(100ms));
        fixture.signIn();
        BrandProvider brand(fixture.settings, fixture.network);
        QSignalSpy changed(&brand, &BrandProvider::changed);
        brand.attachAccount(fixture.account);
        fixture.signOut();
        brand.attachAccount(fixture.account);
        QTRY_VERIFY(!brand.isFetching());
        QCOMPARE(brand.brand(), RuntimeBrand{});
        // The brand was the default all along, so even a short appearance of the partner brand
        // would be counted as a signal.
        QCOMPARE(changed.count(), 0);
        QVERIFY(!fixture.settings.contains(BrandProvider::kCacheKey));
    }

    void signInDuringAFetchGetsTheNewAccountsBrand() {
        AccountFixture fixture;
        // The answer depends on the token: the first account's comes late, the second's at once.
        // This lets the old answer arrive when the new account is already signed in.
        fixture.server.on("GET", "/v1/me/branding", [](const RecordedRequest& request) {
            return request.header("Authorization") == "Bearer first"
                       ? brandAnswer("First").after(100ms)
                       : brandAnswer("Second", "#112233");
        });
        fixture.signIn("first");
        BrandProvider brand(fixture.settings, fixture.network);
        brand.attachAccount(fixture.account);
        fixture.signOut();
        brand.attachAccount(fixture.account);
        fixture.signIn("second");
        brand.attachAccount(fixture.account); // joins nothing: the first fetch still runs
        QTRY_COMPARE(brand.brand().name, QStringLiteral("Second"));
        QCOMPARE(brand.brand().accent, QRgb(0xFF112233));
        QTRY_VERIFY(!brand.isFetching());
        // One request for each account: the second sign-in was not satisfied by the fetch already
        // under way.
        QCOMPARE(fixture.requestsTo("GET", "/v1/me/branding").size(), 2);
        // Checked again once no fetch is running, so that a late "First" answer overwriting the
        // new brand would be noticed.
        QCOMPARE(brand.brand().name, QStringLiteral("Second"));
    }

    // The provider is a child of the root and not an ancestor of the row. The lookup therefore has
    // to climb from row to section to root and find the provider among an ancestor's children.
    void brandOfTheNearestProvider() {
        MemorySettingsStore settings;
        QNetworkAccessManager network;
        settings.setString(BrandProvider::kCacheKey, cacheText(partner("Nordlicht")));
        QObject root;
        // The root owns the provider and deletes it. The settings and the network manager are
        // declared before the root, so they are destroyed after it and outlive the provider that
        // refers to them.
        auto* provider = new BrandProvider(settings, network, &root);
        provider->hydrate();
        // These children live on the stack and must be declared after their parents: they are
        // destroyed first and detach themselves, so the parent does not delete them.
        QObject section(&root);
        QObject row(&section);
        QCOMPARE(BrandProvider::nearest(&row), provider);
        QCOMPARE(brandOf(&row).name, QStringLiteral("Nordlicht"));
        // The search includes the starting object's own children, so the root itself finds the
        // provider.
        QCOMPARE(brandOf(&root).name, QStringLiteral("Nordlicht"));

        QObject elsewhere;
        QCOMPARE(BrandProvider::nearest(&elsewhere), nullptr);
        // With no provider above it, or with a null object, brandOf() still returns a usable
        // default brand, so callers need no check.
        QCOMPARE(brandOf(&elsewhere), RuntimeBrand{});
        QCOMPARE(brandOf(nullptr), RuntimeBrand{});
    }
};

QTEST_GUILESS_MAIN(BrandTest)
#include "tst_brand.moc"
