#include "core/json_read.h"
#include "core/state_error.h"
#include "platform/storage_error.h"
#include "services/account/account_provider.h"
#include "services/account/control_plane_errors.h"
#include "services/account/device_id_service.h"
#include "services/policy/policy_provider.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "support/fake_clock.h"
#include "support/fake_control_plane.h"
#include "support/fake_device_facts.h"
#include "support/memory_secret_store.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using nlohmann::json;

namespace {

const QString kRulesKey = QStringLiteral("policy_personal_rules_v1");
// Has three states that the tests keep apart: absent (never stamped, or signed out), an empty
// string (saved while signed out, so the next account may claim it) and an account id.
const QString kOwnerKey = QStringLiteral("policy_local_owner_v1");
const QString kSplitMode = QStringLiteral("split_mode");
const QString kSplitDomains = QStringLiteral("split_excluded_domains");
// Read with GET and written with PUT, so requests to it are told apart by method as well as path.
const QByteArray kPolicyPath = QByteArrayLiteral("/v1/me/policy");

// A late answer: long enough for the test to sign out meanwhile, far below every time-out.
constexpr auto kLate = 150ms;

// Goes through the rule's own serializer, so a test can plant or compare a stored rule as exact
// text without spelling out its format.
QString deviceForm(const QString& domain, const QString& action, const QString& type) {
    return QString::fromUtf8(json_read::toText(PersonalRule(domain, action, type).toJson()));
}

// In the order the client writes its members.
nlohmann::ordered_json accountRule(const char* type, const char* value, const char* action) {
    // ordered_json keeps members as inserted, while plain json sorts them by name. That matters
    // wherever a dumped request body is compared as text.
    return nlohmann::ordered_json{{"type", type}, {"value", value}, {"action", action}};
}

// Keeps the order of the rules, so callers check position as well as presence.
QStringList domainsOf(const QList<PersonalRule>& rules) {
    QStringList domains;
    for (const PersonalRule& rule : rules) {
        domains.append(rule.domain());
    }
    return domains;
}

// The account each test token belongs to.
QByteArray accountOf(const RecordedRequest& request) {
    // Any token other than tok-b, and a request without the header, counts as acct-a.
    return request.header("Authorization") == "Bearer tok-b" ? "acct-b" : "acct-a";
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every case starts
// with fresh stores, server and providers.
class PolicyProviderAccountTest : public QObject {
    Q_OBJECT

private slots:
    // Builds from the bottom up: the engine and server first, then the stores, then the providers
    // that hold references to them. A new dependency has to be created before the object that
    // takes it.
    void init() {
        _engine = std::make_unique<EngineFixture>();
        _server = std::make_unique<FakeControlPlane>();
        // Derives the account id from the bearer token, so signing in with tok-b is enough to
        // switch accounts.
        _server->on("GET", "/v1/me", [](const RecordedRequest& request) {
            return FakeResponse::json(200, {{"account_id", accountOf(request).toStdString()}});
        });
        _server->on("GET", "/v1/me/config", FakeResponse::json(200, json::object()));
        // Reset here because the member outlives a single test and many tests change it.
        _policyAnswer = {{"override_profile", "strict"},
                         {"disabled", false},
                         {"overlay", json::array()},
                         {"routing_mode", "tunnel_all"}};
        // The handler reads the member on each request, so a test can change _policyAnswer later
        // and the next GET shows it. A FakeResponse built directly from the member keeps the value
        // it had at that moment.
        _server->on("GET", kPolicyPath, [this](const RecordedRequest&) {
            return FakeResponse::json(200, _policyAnswer);
        });
        // Accepts a save without changing _policyAnswer: a GET after a PUT still returns the old
        // overlay unless the test updates it.
        _server->on("PUT", kPolicyPath, FakeResponse::json(200, json::object()));

        _settings = std::make_unique<MemorySettingsStore>();
        _secrets = std::make_unique<MemorySecretStore>();
        _network = std::make_unique<QNetworkAccessManager>();
        _deviceIds = std::make_unique<DeviceIdService>(*_secrets, _facts, QString());
        _account =
            std::make_unique<AccountProvider>(*_settings, *_secrets, *_network, _clock, *_deviceIds,
                                              QStringList(), _server->baseUrl());
        succeeded(runTask(_account->load()));
        _split = std::make_unique<SplitTunnelProvider>(*_settings);
        _policy = std::make_unique<PolicyProvider>(*_settings);
        // The split tunnel is attached before the rules are loaded and before the account is, so
        // the lists derived from the rules have somewhere to go from the first load on.
        _policy->attachSplitTunnel(_split.get());
        succeeded(runTask(_policy->loadPersonal()));
        // As the application root does.
        connect(_account.get(), &AccountProvider::changed, _policy.get(),
                [this] { _policy->attachAccount(_account.get()); });
        // The connection above reports later changes only; this call hands over the account as it
        // is now, signed out.
        _policy->attachAccount(_account.get());
    }
    // Releases in the order of use: the policy points at the split tunnel and the account, and the
    // account refers to the device ids, network, secrets and settings. Freeing one of those
    // earlier would leave a dangling reference during a destructor.
    void cleanup() {
        _policy.reset();
        _split.reset();
        _account.reset();
        _deviceIds.reset();
        _network.reset();
        _server.reset();
        _secrets.reset();
        _settings.reset();
        // Checked once the providers are gone but while the engine still exists, so a result that
        // any of them took and did not give back fails the test that caused it.
        QCOMPARE(_engine->engine().outstandingResults(), 0);
        _engine.reset();
    }

    void rulesSavedSignedOutAreMergedIntoTheNextAccount() {
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("a.example", "bypass"))), std::nullopt);
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("b.example", "tunnel"))), std::nullopt);
        // Saved while signed out: owned by nobody, so claimable.
        QCOMPARE(_settings->getString(kOwnerKey), std::optional(QString()));

        _policyAnswer["overlay"] = {accountRule("domain_suffix", "b.example", "bypass"),
                                    accountRule("ip_cidr", "10.0.0.0/8", "tunnel")};
        _policyAnswer["routing_mode"] = "direct_all";
        // The sign-in's configuration, which has no rules, is handed to the engine before the
        // merged rules are, as when the server answers in turn.
        _server->on("PUT", kPolicyPath, FakeResponse::json(200, json::object()).after(kLate));
        _signIn("tok-a");
        // The stored rules disappear when the merge has gone through, which makes the missing key
        // the sign to wait for. It has to outlast the delayed PUT.
        QTRY_VERIFY_WITH_TIMEOUT(!_settings->contains(kRulesKey), 2000);

        // The account's rules first; of the device's, only the domain the account lacks.
        const QList<PersonalRule> expected{{"b.example", "bypass", "domain_suffix"},
                                           {"10.0.0.0/8", "tunnel", "ip_cidr"},
                                           {"a.example", "bypass", "domain_suffix"}};
        QCOMPARE(_policy->personal(), expected);
        QCOMPARE(_policy->routingMode(), QStringLiteral("direct_all"));
        // The empty stamp is replaced by the account's id, so these data no longer count as
        // claimable by another account.
        QCOMPARE(_settings->getString(kOwnerKey), std::optional(QStringLiteral("acct-a")));
        const RecordedRequest put = _lastPut();
        QCOMPARE(put.header("Authorization"), QByteArray("Bearer tok-a"));
        // Compared as text, so member order counts too. The values of override_profile and
        // disabled come from the fetched policy: a save has to carry them back unchanged along
        // with the new overlay.
        QCOMPARE(put.json().dump(),
                 nlohmann::ordered_json({{"override_profile", "strict"},
                                         {"disabled", false},
                                         {"overlay",
                                          {accountRule("domain_suffix", "b.example", "bypass"),
                                           accountRule("ip_cidr", "10.0.0.0/8", "tunnel"),
                                           accountRule("domain_suffix", "a.example", "bypass")}},
                                         {"routing_mode", "direct_all"}})
                     .dump());
        // Direct-all: the "tunnel" rules are the exceptions.
        QCOMPARE(_split->rules().mode(), QStringLiteral("direct_all"));
        QCOMPARE(_split->rules().excludedIPs(), QStringList{"10.0.0.0/8"});
        QVERIFY(_split->rules().excludedDomains().isEmpty());
        // The engine takes the merged overlay once the account's answer to the save is in, which
        // may be a turn after the saved rules left the device's store.
        QTRY_VERIFY_WITH_TIMEOUT(_engine->engine().lastArguments("TavrikSetUserPolicyOverlay") ==
                                     json({0, put.json().at("overlay").dump()}),
                                 2000);
    }

    // A rule counts as already present by its domain alone: the device says "tunnel" and the
    // account "bypass" for b.example, and still nothing is merged or sent.
    void nothingToMergeLeavesTheDeviceRulesAndTheAccountAlone() {
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("b.example", "tunnel"))), std::nullopt);
        _policyAnswer["overlay"] = {accountRule("domain_suffix", "b.example", "bypass")};
        _signIn("tok-a");
        // The owner stamp is written when the account's rules have been taken, so this test and
        // many below wait for it before going on.
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        // Lets work that is still queued run first; otherwise a PUT sent a little later would
        // escape the count below.
        settle();
        QCOMPARE(_policy->personal(),
                 (QList<PersonalRule>{{"b.example", "bypass", "domain_suffix"}}));
        QCOMPARE(_putCount(), 0);
        QVERIFY(_settings->contains(kRulesKey));
    }

    // Data stamped by another account, or never stamped, does not pass to the account signing in.
    void unclaimableDeviceDataIsWipedAtSignIn_data() {
        // The column is optional because an absent stamp and an empty one mean different things:
        // an empty one would make the rules claimable and lead to a merge.
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::addRow("another account") << std::optional(QStringLiteral("acct-z"));
        QTest::addRow("never stamped") << std::optional<QString>();
    }
    void unclaimableDeviceDataIsWipedAtSignIn() {
        QFETCH(std::optional<QString>, owner);
        // Written straight into the store, since saving through the provider would stamp the rules
        // as nobody's.
        _settings->setStringList(kRulesKey,
                                 {deviceForm("theirs.example", "bypass", "domain_suffix")});
        if (owner) {
            _settings->setString(kOwnerKey, *owner);
        } else {
            _settings->remove(kOwnerKey);
        }
        // One domain matches the planted rule and the other matches no rule at all. Both must go,
        // so the wipe cannot work by removing only the domains that rules name.
        _settings->setStringList(kSplitDomains, {"theirs.example", "legacy.example"});
        // Loads the planted list into the provider's memory as well, so the wipe is checked there
        // and not only in the store.
        succeeded(runTask(_split->loadRules()));

        _policyAnswer["overlay"] = {accountRule("domain_suffix", "mine.example", "bypass")};
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        QCOMPARE(_policy->personal(),
                 (QList<PersonalRule>{{"mine.example", "bypass", "domain_suffix"}}));
        QVERIFY(!_settings->contains(kRulesKey));
        QTRY_COMPARE_WITH_TIMEOUT(_split->rules().excludedDomains(), QStringList{"mine.example"},
                                  2000);
        // A merge would have sent theirs.example to the new account; no PUT shows that the rules
        // were dropped instead.
        QCOMPARE(_putCount(), 0);
    }

    // Uses a non-default mode and a rule that is an exception in it, so that each thing the
    // sign-out should reset differs from its default beforehand.
    void signOutWipesRulesModeAndSplitLists() {
        _policyAnswer["overlay"] = {accountRule("domain_suffix", "mine.example", "tunnel")};
        _policyAnswer["routing_mode"] = "direct_all";
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_split->rules().excludedDomains(), QStringList{"mine.example"},
                                  2000);
        QCOMPARE(_policy->routingMode(), QStringLiteral("direct_all"));

        _signOut();
        QVERIFY(_policy->personal().isEmpty());
        QCOMPARE(_policy->routingMode(), QStringLiteral("tunnel_all"));
        QVERIFY(_split->rules().excludedDomains().isEmpty());
        QCOMPARE(_split->rules().mode(), QStringLiteral("tunnel_all"));
        // The key is removed rather than set to the default mode, and the owner key is absent
        // rather than empty.
        QCOMPARE(_settings->getString(kSplitMode), std::optional<QString>());
        QVERIFY(!_settings->contains(kOwnerKey));
        // The running engine has to be told as well: both of its lists become empty, not just the
        // stored ones.
        QVERIFY(_engine->engine().lastArguments("TavrikUpdateSplitTunnel") == json({"[]", "[]"}));

        // Signed out with an account object: what is saved now is nobody's.
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("x.example", "bypass"))), std::nullopt);
        QCOMPARE(_settings->getString(kOwnerKey), std::optional(QString()));
        QCOMPARE(_settings->getStringList(kRulesKey)->size(), 1);
    }

    // Follows edits made with a session: they are sent with PUT and reach the split lists, and the
    // device's own rule store stays empty.
    void signedInEditsGoToTheAccount() {
        // Makes the account one that has no mode, which the check for a missing routing_mode below
        // depends on.
        _policyAnswer.erase("routing_mode");
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("10.1.2.3", "bypass"))), std::nullopt);
        QVERIFY(_lastPut().json().at("overlay") ==
                nlohmann::ordered_json::array({accountRule("ip_cidr", "10.1.2.3/32", "bypass")}));
        // The account's mode was never set here: the request leaves it out.
        QVERIFY(!_lastPut().json().contains("routing_mode"));
        QVERIFY(!_settings->contains(kRulesKey));
        // The mode is still the default tunnel_all, in which "bypass" rules are the exceptions.
        QCOMPARE(_split->rules().excludedIPs(), QStringList{"10.1.2.3/32"});

        // The same rule leaves the list without being edited: under direct_all "bypass" is what
        // happens anyway, so the lists must be derived again whenever the mode changes.
        succeeded(runTask(_policy->setRoutingMode("direct_all")));
        QVERIFY(_lastPut().json().at("routing_mode") == "direct_all");
        QVERIFY(_split->rules().excludedIPs().isEmpty());

        // A failed save fails the operation; the change stays in memory and in the split lists.
        _server->on("PUT", kPolicyPath, FakeResponse::text(500, "down"));
        const Outcome<std::optional<QString>> failed =
            runTask(_policy->addPersonalRule("t.example", "tunnel"));
        const std::optional<ApiException> error = failureAs<ApiException>(failed);
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 500);
        QCOMPARE(_policy->personal().size(), 2);
        QCOMPARE(_split->rules().excludedDomains(), QStringList{"t.example"});
    }

    // A rule whose save did not reach the account says so until a later save takes it there (a
    // save sends every rule) or the account's own rules are read again.
    void aRuleWhoseSaveFailedIsMarkedUntilASaveSucceeds() {
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        settle();
        // Saved while the server still accepts it, so there is a rule without a mark that the
        // failed replacement below can act on.
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("kept.example", "bypass"))),
                 std::nullopt);
        _server->on("PUT", kPolicyPath, FakeResponse::text(500, "down"));
        // Counts from here: the failed add and the failed replacement signal twice each, once for
        // the change and once for the mark, and the mode change once, five in total.
        QSignalSpy changes(_policy.get(), &PolicyProvider::changed);
        QVERIFY(failureAs<ApiException>(runTask(_policy->addPersonalRule("a.example", "tunnel"))));
        // The replacement takes the place of the old rule, so b.example stays ahead of a.example
        // although it was edited later.
        QVERIFY(failureAs<ApiException>(
            runTask(_policy->replacePersonalRule("kept.example", "b.example", "block"))));
        // Fails as well but marks nothing, because the marks belong to domains.
        QVERIFY(failureAs<ApiException>(runTask(_policy->setRoutingMode("direct_all"))));
        QCOMPARE(domainsOf(_policy->personal()), (QStringList{"b.example", "a.example"}));
        QCOMPARE(_policy->unsavedDomains(), (QSet<QString>{"a.example", "b.example"}));
        QVERIFY(_policy->isUnsaved("a.example"));
        // Each failed rule told once more than its change: its mark.
        QCOMPARE(changes.count(), 2 * 2 + 1);

        _server->on("PUT", kPolicyPath, FakeResponse::json(200, json::object()));
        changes.clear();
        // One successful save clears the marks of two other rules, since the whole list is sent.
        // The two signals counted below are the added rule and the cleared marks.
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("c.example", "bypass"))), std::nullopt);
        QVERIFY(_policy->unsavedDomains().isEmpty());
        QCOMPARE(changes.count(), 2);

        _server->on("PUT", kPolicyPath, FakeResponse::text(500, "down"));
        // Only PUT fails now; GET still answers with the account's empty overlay, which is what
        // the reload below puts in place.
        QVERIFY(failureAs<ApiException>(runTask(_policy->addPersonalRule("d.example", "bypass"))));
        QVERIFY(_policy->isUnsaved("d.example"));
        // The account's own rules in place of those here: nothing here is unsaved any more.
        succeeded(runTask(_policy->loadPersonal()));
        QVERIFY(_policy->unsavedDomains().isEmpty());
    }

    // A configuration of thousands of rules is read off the window's thread: the account's change
    // returns before they are taken, and an edit made meanwhile waits for them and lands on top.
    void aHeavyConfigurationIsFollowedOffTheWindowsThread() {
        // Signs in with an empty overlay first, so a count of 0 rules later on means that the
        // large configuration has not been taken yet.
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        settle();
        constexpr int kRules = 5'000;
        json overlay = json::array();
        for (int i = 0; i < kRules; ++i) {
            overlay.push_back({{"type", "domain_suffix"},
                               {"value", "r" + std::to_string(i) + ".example"},
                               {"action", "bypass"}});
        }
        _server->on("GET", "/v1/me/config", FakeResponse::json(200, {{"policy_overlay", overlay}}));
        // Both are optional because they are filled inside the signal handler. The edit has to be
        // started there but can only be waited for after the refresh has returned.
        std::optional<qsizetype> rulesAtTheChange;
        std::optional<RunningTask<std::optional<QString>>> edit;
        // Heard right after the routing policy heard the change, in the same turn.
        const QMetaObject::Connection heard =
            connect(_account.get(), &AccountProvider::changed, this, [&] {
                // Skips changes that arrive without the overlay, and acts once only, so a repeated
                // signal does not start a second edit.
                if (_account->config() && _account->config()->contains("policy_overlay") &&
                    !rulesAtTheChange) {
                    rulesAtTheChange = _policy->personal().size();
                    // Started while the 5,000 rules are still being read. If it did not wait for
                    // them, it would save a list holding mine.example alone and wipe the rest from
                    // the account.
                    edit.emplace(_policy->addPersonalRule("mine.example", "tunnel"));
                }
            });
        succeeded(runTask(_account->refreshConfig()));
        // The handler refers to local variables of this test, so it must not be called once they
        // are gone.
        disconnect(heard);
        // Zero proves that the signal was delivered before the rules were taken over.
        QCOMPARE(rulesAtTheChange, std::optional<qsizetype>(0));
        QVERIFY(edit);
        QCOMPARE(succeeded(edit->wait()), std::nullopt);
        QCOMPARE(_policy->personal().size(), kRules + 1);
        // Last in the list, so the edit was applied on top of the configuration's rules and not
        // before them.
        QCOMPARE(_policy->personal().last().domain(), QStringLiteral("mine.example"));
        QCOMPARE(_lastPut().json().at("overlay").size(), size_t(kRules + 1));
    }

    // A heavy account's policy, 13,000 rules of about 1.1 MB (answered back whole by a save, as
    // a server may), is read, and an edit, which reads the policy again before it saves, reaches
    // the account with every rule.
    void policyOfAHeavyAccount() {
        constexpr int kRules = 13'000;
        json overlay = json::array();
        for (int i = 0; i < kRules; ++i) {
            // One rule takes about 82 bytes as text, so 13,000 of them come to roughly 1,061,000
            // bytes. That passes the 1,048,576 checked below by a narrow margin: a shorter domain
            // or a lower count would drop under it.
            overlay.push_back({{"type", "domain_suffix"},
                               {"value", "tracker-" + std::to_string(i) + ".ads.example.com"},
                               {"action", i % 2 == 0 ? "block" : "bypass"}});
        }
        _policyAnswer["overlay"] = std::move(overlay);
        QVERIFY(_policyAnswer.dump().size() > size_t(1024 * 1024));
        // Stores what was saved, unlike the default PUT answer, so later reads return the edited
        // policy at full size.
        _server->on("PUT", kPolicyPath, [this](const RecordedRequest& request) {
            _policyAnswer = json::parse(request.body.toStdString());
            return FakeResponse::json(200, _policyAnswer);
        });
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 5000);
        settle();
        succeeded(runTask(_policy->loadPersonal()));
        QCOMPARE(_policy->personal().size(), kRules);

        // Gets 30 seconds instead of the usual limit, since the edit both reads and writes more
        // than a megabyte.
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("one.more.example", "tunnel"), 30s)),
                 std::nullopt);
        const nlohmann::ordered_json saved = _lastPut().json().at("overlay");
        QCOMPARE(saved.size(), size_t(kRules + 1));
        QVERIFY(saved.back().at("value") == "one.more.example");
        QCOMPARE(_policy->personal().size(), kRules + 1);
    }

    // One row fails by status. The others answer 200 with valid JSON in which a member has the
    // wrong type, so a successful status alone does not make a policy usable.
    void unreadableAccountPolicyFallsBackToTheDeviceRules_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addRow("server error") << 500 << QByteArray("{}");
        QTest::addRow("overlay not a list") << 200 << QByteArray(R"({"overlay":{}})");
        QTest::addRow("overlay value a number")
            << 200 << QByteArray(R"({"overlay":[{"value":1}]})");
        QTest::addRow("mode a number") << 200 << QByteArray(R"({"overlay":[],"routing_mode":2})");
    }
    void unreadableAccountPolicyFallsBackToTheDeviceRules() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        settle();
        // Planted after the sign-in, because rules stored before it would have been merged into
        // the account or wiped.
        _settings->setStringList(kRulesKey,
                                 {deviceForm("device.example", "bypass", "domain_suffix")});
        // The answer is swapped only now, so that the sign-in itself still reads a good policy.
        _server->on("GET", kPolicyPath,
                    FakeResponse::text(status, body, QByteArrayLiteral("application/json")));
        succeeded(runTask(_policy->loadPersonal()));
        QCOMPARE(_policy->personal(),
                 (QList<PersonalRule>{{"device.example", "bypass", "domain_suffix"}}));
    }

    void rulesFollowTheConfiguration() {
        _policyAnswer["overlay"] = {accountRule("domain_suffix", "a.example", "bypass")};
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_policy->personal().size(), 1, 2000);
        settle();
        // Created after settling, so signals left over from the sign-in are not counted.
        QSignalSpy changes(_policy.get(), &PolicyProvider::changed);

        // The same rules (a type that differs alone does not count) and no mode: nothing.
        _setConfig({{"policy_overlay", {accountRule("ip_cidr", "a.example", "bypass")}}});
        QCOMPARE(changes.count(), 0);

        _setConfig({{"policy_overlay",
                     {accountRule("domain_suffix", "a.example", "bypass"),
                      accountRule("domain_suffix", "n.example", "tunnel")}},
                    {"policy_routing_mode", "direct_all"}});
        // Rules and mode change together and are announced by a single signal.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(_policy->personal().size(), 2);
        QCOMPARE(_policy->routingMode(), QStringLiteral("direct_all"));
        // Only n.example is an exception under direct_all. The lists may follow a little after the
        // rules, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(_split->rules().excludedDomains(), QStringList{"n.example"},
                                  2000);

        // An overlay that cannot be read keeps the rules in force; one that is not a list is
        // no overlay at all.
        _setConfig({{"policy_overlay", {{{"value", 7}}}}});
        // Neither of these two configurations may signal or alter anything, so the counts below
        // still hold the values from the change before.
        _setConfig({{"policy_overlay", "none"}});
        QCOMPARE(changes.count(), 1);
        QCOMPARE(_policy->personal().size(), 2);
        // The account already holds what its configuration says: nothing was sent back.
        QCOMPARE(_putCount(), 0);
    }

    // A saved edit sits beside a configuration that still holds the old overlay until the control
    // plane sends the new one: other changes of the account must not undo it, or the next save
    // would remove it from the account.
    void savedEditSurvivesAnUnchangedConfiguration() {
        // The overlay is present but empty, which differs from a configuration without one: taking
        // it again would clear the rules.
        _server->on("GET", "/v1/me/config",
                    FakeResponse::json(200, {{"policy_overlay", json::array()}}));
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        // Puts the empty overlay in place before the edit, so that afterwards the configuration
        // and the rules in memory disagree.
        succeeded(runTask(_account->refreshConfig()));
        settle();
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("a.example", "bypass"))), std::nullopt);

        // Any setting unrelated to rules would do: it makes the account announce a change while
        // the overlay in its configuration is the same as before.
        _account->setAutoRoutingPref(AutoRoutingPref());
        QCOMPARE(_policy->personal(),
                 (QList<PersonalRule>{{"a.example", "bypass", "domain_suffix"}}));
        settle();
        QCOMPARE(_split->rules().excludedDomains(), QStringList{"a.example"});

        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("b.example", "bypass"))), std::nullopt);
        // Both rules are sent. If the change above had undone a.example, this save would carry
        // b.example alone.
        QVERIFY(
            _lastPut().json().at("overlay") ==
            nlohmann::ordered_json::array({accountRule("domain_suffix", "a.example", "bypass"),
                                           accountRule("domain_suffix", "b.example", "bypass")}));

        // Once the configuration does change, it is followed again.
        _setConfig({{"policy_overlay", {accountRule("domain_suffix", "c.example", "bypass")}}});
        QCOMPARE(_policy->personal(),
                 (QList<PersonalRule>{{"c.example", "bypass", "domain_suffix"}}));
    }

    // A fetch of the account's rules that is answered after the sign-out must not bring them
    // back onto the device.
    void lateFetchAfterSignOutIsDropped() {
        _policyAnswer["overlay"] = {accountRule("domain_suffix", "late.example", "bypass")};
        // Holds a copy of the answer as it is now and delays it for the first fetch only.
        _server->once("GET", kPolicyPath, FakeResponse::json(200, _policyAnswer).after(kLate));
        _signIn("tok-a");
        // The request must have reached the server before the sign-out, otherwise there would be
        // no late answer to drop.
        QTRY_COMPARE_WITH_TIMEOUT(_countOf("GET", kPolicyPath), 1, 2000);

        _signOut();
        // Zero pending means the answer has left the server; settling then gives the client time
        // to receive it, so the checks below run after the critical moment.
        QTRY_COMPARE_WITH_TIMEOUT(_server->pendingAnswers(), 0, 2000);
        settle();
        QVERIFY(_policy->personal().isEmpty());
        QVERIFY(_split->rules().excludedDomains().isEmpty());
        QVERIFY(!_settings->contains(kOwnerKey));
        // An absent key, not an empty list: the late rules must not have been written to the store
        // even for a moment's use.
        QVERIFY(!_settings->contains(kSplitDomains));
    }

    // The merge's save completes after the sign-out: rules saved on the device since then stay.
    void lateMergeSaveLeavesRulesSavedSinceTheSignOut() {
        // Gives the merge something to send; without a device rule the sign-in would make no PUT.
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("a.example", "bypass"))), std::nullopt);
        _server->on("PUT", kPolicyPath, FakeResponse::json(200, json::object()).after(kLate));
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_countOf("PUT", kPolicyPath), 1, 2000);
        // Taken while the merge's PUT is still unanswered. The engine gets the merged overlay only
        // after that answer, so an unwanted call would raise this count.
        const int overlays = _engine->engine().callCount("TavrikSetUserPolicyOverlay");

        _signOut();
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("new.example", "bypass"))),
                 std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(_server->pendingAnswers(), 0, 2000);
        settle();
        // A finished merge clears the stored rules. Here that step has to be skipped, because the
        // stored rules are no longer the ones that were merged.
        QCOMPARE(*_settings->getStringList(kRulesKey),
                 QStringList{deviceForm("new.example", "bypass", "domain_suffix")});
        QCOMPARE(_settings->getString(kOwnerKey), std::optional(QString()));
        // Nor does the engine get the signed-out account's overlay.
        QCOMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), overlays);
    }

    // A read of the account's rules and an edit that overlap: the edit waits for a read that is
    // out and lands on what it read; a read sent while an edit is still being saved answers what
    // the account held before it, and leaves the edit alone.
    void editsAndReadsThatOverlapKeepBoth_data() {
        // The first two rows start the edit while a read is out, the last two start a read while
        // the edit's save is out. Only in the first two does fresh.example exist on the server.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("add during a read")
            << u"add"_s << true
            << QStringList{u"old.example"_s, u"fresh.example"_s, u"new.example"_s};
        QTest::addRow("remove during a read")
            << u"remove"_s << true << QStringList{u"fresh.example"_s};
        QTest::addRow("read during an add's save")
            << u"add"_s << false << QStringList{u"old.example"_s, u"new.example"_s};
        QTest::addRow("read during a removal's save") << u"remove"_s << false << QStringList();
    }
    void editsAndReadsThatOverlapKeepBoth() {
        QFETCH(QString, edit);
        QFETCH(bool, readFirst);
        QFETCH(QStringList, expected);
        _policyAnswer["overlay"] = {accountRule("domain_suffix", "old.example", "bypass")};
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        settle();
        QCOMPARE(_policy->personal().size(), 1);
        // Brings both edits to one type, since adding returns a value and removing does not.
        const auto editing = [&] {
            // The provider is passed as a parameter instead of being captured: parameters are kept
            // in the coroutine's frame, while captures live in the temporary lambda, which is gone
            // by the time the coroutine resumes.
            return edit == u"add"_s
                       ? RunningTask<void>([](PolicyProvider* policy) -> QCoro::Task<> {
                             co_await policy->addPersonalRule(u"new.example"_s, u"bypass"_s);
                         }(_policy.get()))
                       : RunningTask<void>(_policy->removePersonalRule(u"old.example"_s));
        };
        if (readFirst) {
            // Meanwhile another device added a rule to the account.
            nlohmann::ordered_json later = _policyAnswer;
            later["overlay"].push_back(accountRule("domain_suffix", "fresh.example", "bypass"));
            // Served once. Later fetches return _policyAnswer, which lacks fresh.example, so
            // finding that rule at the end proves the edit built on the read that was out.
            _server->once("GET", kPolicyPath, FakeResponse::json(200, later).after(kLate));
            RunningTask<void> reading(_policy->loadPersonal());
            // The read must be at the server before the edit begins, or the two would not overlap
            // in the intended order.
            QTRY_COMPARE_WITH_TIMEOUT(_server->pendingAnswers(), 1, 2000);
            RunningTask<void> changing = editing();
            succeeded(reading.wait());
            succeeded(changing.wait());
        } else {
            _server->on("PUT", kPolicyPath, FakeResponse::json(200, json::object()).after(kLate));
            RunningTask<void> changing = editing();
            QTRY_COMPARE_WITH_TIMEOUT(_server->pendingAnswers(), 1, 2000);
            // This read is answered at once with the old overlay, while the PUT is still held
            // back. The check after it must already show the edit, not the answer.
            succeeded(runTask(_policy->loadPersonal()));
            QCOMPARE(domainsOf(_policy->personal()), expected);
            succeeded(changing.wait());
        }
        QCOMPARE(domainsOf(_policy->personal()), expected);
        nlohmann::ordered_json overlay = nlohmann::ordered_json::array();
        // Every rule in these rows is a "bypass" domain, so the expected overlay can be built from
        // the names. For the last row it is an empty list, which still has to be sent.
        for (const QString& domain : expected) {
            overlay.push_back(accountRule("domain_suffix", domain.toUtf8().constData(), "bypass"));
        }
        QVERIFY(_lastPut().json().at("overlay") == overlay);
    }

    // A save started for one account must never be sent with the next account's session.
    void saveOvertakenByAnotherAccountIsNotSent() {
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        settle();
        // An edit reads the policy before it saves. Delaying that read holds the edit between its
        // two requests, which is when the account is switched. The response copies the first
        // account's policy before it is changed below.
        _server->once("GET", kPolicyPath, FakeResponse::json(200, _policyAnswer).after(kLate));
        RunningTask<std::optional<QString>> adding(
            _policy->addPersonalRule("a-only.example", "bypass"));
        QTRY_COMPARE_WITH_TIMEOUT(_server->pendingAnswers(), 1, 2000);

        _policyAnswer["overlay"] = {accountRule("domain_suffix", "b-only.example", "bypass")};
        _signIn("tok-b");
        // The overtaken edit ends without an error, although nothing was sent.
        QCOMPARE(succeeded(adding.wait()), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-b")), 2000);
        settle();
        QCOMPARE(_putCount(), 0);
        QCOMPARE(_policy->personal(),
                 (QList<PersonalRule>{{"b-only.example", "bypass", "domain_suffix"}}));
        // Searches the whole text of the engine's last call, so the first account's rule is found
        // wherever it might appear.
        const std::string overlay =
            _engine->engine().lastArguments("TavrikSetUserPolicyOverlay").dump();
        QVERIFY(overlay.find("a-only.example") == std::string::npos);
    }

    // The configuration sent after a save holds the saved rules, its members written in another
    // order: the engine, which holds them already, is not handed them a second time.
    void savedRulesAreNotHandedToTheEngineAgainByTheConfiguration() {
        _signIn("tok-a");
        QTRY_COMPARE_WITH_TIMEOUT(_settings->getString(kOwnerKey),
                                  std::optional(QStringLiteral("acct-a")), 2000);
        settle();
        const int before = _engine->engine().callCount("TavrikSetUserPolicyOverlay");
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("a.example", "bypass"))), std::nullopt);
        // A save hands the overlay over exactly once, as the same text that went to the account.
        QCOMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), before + 1);
        const nlohmann::ordered_json saved = _lastPut().json().at("overlay");
        QVERIFY(_engine->engine().lastArguments("TavrikSetUserPolicyOverlay") ==
                json({0, saved.dump()}));

        // Passing through plain json sorts the members to action, type, value, where the save
        // wrote type, value, action. A comparison by text would see a change. The added nodes make
        // the configuration as a whole differ, so it is not skipped for being identical.
        _setConfig({{"policy_overlay", saved}, {"nodes", {{{"host", "moved:443"}}}}});
        settle();
        QCOMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), before + 1);

        // Rules changed on another device are.
        const json other = {accountRule("domain_suffix", "b.example", "tunnel")};
        // A real difference is handed over, which shows that the count above stayed put because
        // the rules were equal and not because configurations were ignored.
        _setConfig({{"policy_overlay", other}});
        QTRY_COMPARE_WITH_TIMEOUT(_engine->engine().callCount("TavrikSetUserPolicyOverlay"),
                                  before + 2, 2000);
        QVERIFY(_engine->engine().lastArguments("TavrikSetUserPolicyOverlay") ==
                json({0, other.dump()}));
    }

    // Without a session, reading gives an empty result while saving fails, so a caller cannot
    // mistake an unsent save for a finished one. A missing server address is reported by its own
    // error code.
    void accountPolicyMembersWithoutASession() {
        QCOMPARE(succeeded(runTask(_account->fetchPolicyPref())), std::nullopt);
        const Outcome<void> signedOut =
            runTask(_account->savePolicyOverlay(nlohmann::ordered_json::array(), std::nullopt));
        QVERIFY(failureAs<AuthException>(signedOut));
        succeeded(runTask(_account->setServerUrl(QString())));
        const Outcome<void> noServer =
            runTask(_account->savePolicyOverlay(nlohmann::ordered_json::array(), std::nullopt));
        const std::optional<StateError> error = failureAs<StateError>(noServer);
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("server_url_missing"));
        // The refusals happen before the network is used: the server has seen no request at all in
        // this test.
        QCOMPARE(_server->requestCount(), 0);
    }

private:
    // Takes the expiry from the fake clock, an hour ahead, so the session counts as valid by the
    // time the account sees. A failed QVERIFY here leaves only this helper; the calling test runs
    // on until its own next check.
    void _signIn(const QString& token) {
        Session session{token, QStringLiteral("refresh-") + token,
                        _clock.wallNow() + std::chrono::hours(1)};
        QVERIFY(succeeded(runTask(_account->adoptSession(std::move(session)))));
    }
    // Signs out by moving the account to another server address, one that refuses connections. The
    // old server object stays alive, so its delayed answers can still arrive.
    void _signOut() {
        succeeded(runTask(_account->setServerUrl(FakeControlPlane::refusingBaseUrl())));
    }
    // Replaces the answer for the rest of the test and returns after the refresh has completed, so
    // callers can check signals and rules directly afterwards.
    void _setConfig(const json& config) {
        _server->on("GET", "/v1/me/config", FakeResponse::json(200, config));
        succeeded(runTask(_account->refreshConfig()));
    }
    qsizetype _countOf(const QByteArray& method, const QByteArray& path) const {
        return _server->requestsTo(path, method).size();
    }
    qsizetype _putCount() const { return _countOf("PUT", kPolicyPath); }
    // Stops the whole program when there is no PUT, because the QVERIFY macros return without a
    // value and cannot be used in a function that returns one.
    RecordedRequest _lastPut() const {
        const QList<RecordedRequest> puts = _server->requestsTo(kPolicyPath, "PUT");
        if (puts.isEmpty()) {
            qFatal("no policy PUT was sent");
        }
        return puts.last();
    }

    std::unique_ptr<EngineFixture> _engine;
    std::unique_ptr<FakeControlPlane> _server;
    // Plain json, so its members are sent in sorted order. It has to outlive the server's
    // handlers, which read it through the test object.
    json _policyAnswer;
    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<MemorySecretStore> _secrets;
    // Held by value and therefore shared by the whole run, unlike the pointers, which init
    // replaces. A test that moved the clock would pass the new time on to the tests after it.
    FakeDeviceFacts _facts;
    FakeClock _clock;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<DeviceIdService> _deviceIds;
    std::unique_ptr<AccountProvider> _account;
    std::unique_ptr<SplitTunnelProvider> _split;
    std::unique_ptr<PolicyProvider> _policy;
};

// Creates an application object without a window system; network replies and delayed answers need
// its event loop. The include that follows supplies the meta-object code for a Q_OBJECT class
// defined in a source file.
QTEST_GUILESS_MAIN(PolicyProviderAccountTest)
#include "tst_policy_provider_account.moc"
