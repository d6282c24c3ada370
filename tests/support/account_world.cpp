/*
 * Runs an AccountProvider against canned answers that the constructor registers, so a test
 * replaces just the routes it cares about. signIn writes a session into the stores, builds the
 * provider through make, loads it and waits for the fetches that the load began. destroy drops the
 * provider and then spins the event loop until the server and the network manager hold nothing
 * more; the destructor goes the same way.
 */
#include "support/account_world.h"

#include "core/time_text.h"
#include "platform/settings_store.h"
#include "support/run_task.h"

#include <QNetworkReply>
#include <QTest>

using Json = nlohmann::json;

AccountWorld::AccountWorld(SettingsStore& settings, FakeClock& clock,
                           QNetworkAccessManager& network)
    : _settings(settings)
    , _clock(clock)
    , _network(network)
    , _deviceIds(secrets, facts, QString()) {
    // A refresh gives other tokens than the login below ("acc-2" against "acc-1"), so the token of
    // a later request tells whether the session was refreshed.
    server.on("POST", "/v1/auth/refresh", FakeResponse::json(200, sessionJson("acc-2", "ref-2")));
    server.on("POST", "/v1/auth/login", FakeResponse::json(200, sessionJson("acc-1", "ref-1")));
    server.on("POST", "/v1/auth/logout", FakeResponse::empty(204));
    server.on("GET", "/v1/me",
              FakeResponse::json(200, {{"account_id", "acct-7"}, {"email", "a@b.c"}}));
    server.on("DELETE", "/v1/me", FakeResponse::empty(204));
    server.on("GET", "/v1/me/billing/subscription",
              FakeResponse::json(200, {{"subscriptions",
                                        {{{"id", "s1"},
                                          {"plan_code", "pro"},
                                          {"status", "active"},
                                          {"start_at", "2026-01-01T00:00:00Z"},
                                          {"end_at", "2027-01-01T00:00:00Z"}}}}}));
    server.on("GET", "/v1/me/config", FakeResponse::json(200, config()).withHeader("ETag", "e1"));
    server.on("GET", "/v1/locations", FakeResponse::json(200, allLocations()));
    server.on("GET", "/v1/me/locations", FakeResponse::json(200, myLocations()));
    server.on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
}

AccountWorld::~AccountWorld() {
    destroy();
}

void AccountWorld::destroy() {
    // The provider goes first so that it starts no new requests during the wait. The wait gives up
    // after 5000 ms without failing the test.
    _account.reset();
    // Requests sent without waiting (the server logout above all) finish before the test does:
    // a coroutine still suspended when the process ends would never be freed.
    // A reply lives until its reader has taken the answer, so no reply left means no reader left.
    static_cast<void>(QTest::qWaitFor(
        [this] {
            return server.pendingAnswers() == 0 &&
                   _network.findChildren<QNetworkReply*>().isEmpty();
        },
        5000));
}

Json AccountWorld::config() {
    return {{"issued_at", "2026-03-01T10:00:00Z"},
            {"expires_at", "2026-03-02T10:00:00Z"},
            {"tunnel", {{"user_id", "u-42"}, {"psk", "psk-42"}}},
            {"nodes",
             {{{"id", "n1"}, {"host", "n1.example.net:443"}, {"hostname", "cdn.example.org"}},
              {{"id", "n2"}, {"host", "n2.example.net:443"}}}},
            {"strategies", {{{"node_id", "n1"}, {"name", "s1"}}}},
            {"policy_overlay", {{{"type", "domain_suffix"}, {"value", "ads.example"}}}}};
}

// The host n1.example.net stands for ber-1 in Berlin and for ams-2 in Amsterdam, so a host alone
// does not name one server here. The hosts carry no port, while config() lists the same two with
// ":443".
Json AccountWorld::allLocations() {
    return {
        {"countries",
         {{{"code", "de"},
           {"cities",
            {{{"name", "Berlin"}, {"servers", {{{"id", "ber-1"}, {"host", "n1.example.net"}}}}}}}},
          {{"code", "nl"},
           {"cities",
            {{{"name", "Amsterdam"},
              {"servers",
               {{{"id", "ams-1"}, {"host", "n2.example.net"}},
                {{"id", "ams-2"}, {"host", "n1.example.net"}}}}}}}}}}};
}

// Neither config() nor allLocations() contains own.example.net, so a server from this tree can be
// told from the shared ones.
Json AccountWorld::myLocations() {
    return {{"countries",
             {{{"code", "tr"},
               {"cities",
                {{{"name", "Istanbul"},
                  {"servers", {{{"id", "ist-1"}, {"host", "own.example.net"}}}}}}}}}}};
}

Json AccountWorld::sessionJson(const char* access, const char* refresh, int expiresIn) {
    return {{"access_token", access}, {"refresh_token", refresh}, {"expires_in", expiresIn}};
}

AccountProvider& AccountWorld::make() {
    // Destroys the old provider before the new one is built, so two of them never work on the same
    // stores at once. References from an earlier make or signIn dangle from here on.
    _account.reset();
    _account = std::make_unique<AccountProvider>(_settings, secrets, _network, _clock, _deviceIds,
                                                 QStringList(), QString());
    return *_account;
}

AccountProvider& AccountWorld::signIn(std::chrono::seconds lifetime) {
    // The session goes straight into the stores, without a login request, and must be there before
    // load reads it.
    _settings.setString(QStringLiteral("tavrik.account.server_url"), server.baseUrl());
    secrets.values().insert(QStringLiteral("tavrik.account.access_token"), QStringLiteral("acc-1"));
    secrets.values().insert(QStringLiteral("tavrik.account.refresh_token"),
                            QStringLiteral("ref-1"));
    // The expiry counts from the fake clock, not the machine's. A lifetime of zero or less stores
    // a session that has already run out.
    secrets.values().insert(QStringLiteral("tavrik.account.access_expires_at"),
                            formatIsoLocal(_clock.wallNow() + lifetime));
    AccountProvider& account = make();
    runTask(account.load()).get();
    // The load's own fetches run in the background; the tests start after them. Joining the
    // location fetch waits for it, whatever its outcome.
    if (!QTest::qWaitFor([&] { return account.subscription().has_value(); }, 3000)) {
        // Just a warning: a test whose subscription route fails still gets its provider, after the
        // full three seconds of waiting.
        qWarning("AccountWorld: the account record of the load did not arrive");
    }
    runTask(account.ensureLocations());
    return account;
}

QList<RecordedRequest> AccountWorld::requestsOf(const QByteArray& path) const {
    return server.requestsTo(path);
}
