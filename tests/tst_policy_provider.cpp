#include "core/json_read.h"
#include "services/engine/tavrik_ffi.h"
#include "services/policy/policy_provider.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The tests write and read these keys directly, so the texts must match those the providers use.
// With a different text, a prepared list would not be seen when the providers load.
const QString kRulesKey = QStringLiteral("policy_personal_rules_v1");
const QString kSplitMode = QStringLiteral("split_mode");
const QString kSplitDomains = QStringLiteral("split_excluded_domains");
const QString kSplitIps = QStringLiteral("split_excluded_ips");
// Records which split entries the mirroring has put in. An entry listed both here and in the split
// list may be removed by the next mirroring; one in the split list alone belongs to someone else.
const QString kMirroredDomains = QStringLiteral("split_mirrored_domains_v1");
const QString kMirroredIps = QStringLiteral("split_mirrored_ips_v1");

// Goes through the rule's own serialiser, so the expected texts do not depend on a hand-written
// key order or spacing. The domain is not normalised on the way: "A.example" stays different from
// "a.example", which the removal test needs.
QString deviceForm(const QString& domain, const QString& action, const QString& type) {
    return QString::fromUtf8(json_read::toText(PersonalRule(domain, action, type).toJson()));
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data only fills the table
// for its namesake, and init() and cleanup() run around each row, so rows share no state.
class PolicyProviderTest : public QObject {
    Q_OBJECT

private slots:
    // Built in order of dependency: both providers take the store by reference and the spy needs a
    // live policy provider. The split object is deliberately not attached here, because attaching
    // turns foreign split entries into rules and several tests must fill the store first.
    void init() {
        _engine = std::make_unique<EngineFixture>();
        _settings = std::make_unique<MemorySettingsStore>();
        _split = std::make_unique<SplitTunnelProvider>(*_settings);
        _policy = std::make_unique<PolicyProvider>(*_settings);
        _changes = std::make_unique<QSignalSpy>(_policy.get(), &PolicyProvider::changed);
    }
    // Tears down in the reverse order, users before what they use. The engine's outstanding
    // results are counted after both providers are gone and while the engine still exists.
    void cleanup() {
        _changes.reset();
        _policy.reset();
        _split.reset();
        _settings.reset();
        QCOMPARE(_engine->engine().outstandingResults(), 0);
        _engine.reset();
    }

    // The rows are tried against two rules already present: example.com with "bypass" and
    // 2001:db8::1 with "tunnel".
    void addRefusesBlankAndDuplicateValues_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("code");
        QTest::addRow("empty") << ""
                               << "bypass"
                               << "domain_required";
        QTest::addRow("blank") << " \t "
                               << "bypass"
                               << "domain_required";
        QTest::addRow("same text") << "example.com"
                                   << "bypass"
                                   << "duplicate";
        QTest::addRow("other letter case") << "EXAMPLE.Com"
                                           << "bypass"
                                           << "duplicate";
        QTest::addRow("surrounding space") << "  example.com\t"
                                           << "bypass"
                                           << "duplicate";
        // Only the value decides about a duplicate: "Example.com " normalises to example.com and
        // is refused, although the existing rule has "bypass" and this one asks for "tunnel".
        QTest::addRow("other action") << "Example.com "
                                      << "tunnel"
                                      << "duplicate";
        QTest::addRow("address, other case") << "2001:DB8::1"
                                             << "block"
                                             << "duplicate";
    }
    // An accepted add answers std::nullopt and a refused one answers a code. A refusal must leave
    // the list, the signal and the store untouched.
    void addRefusesBlankAndDuplicateValues() {
        QFETCH(QString, value);
        QFETCH(QString, action);
        QFETCH(QString, code);
        _attachSplit();
        // Entered with spaces and capitals, so the rows are compared with a value that itself had
        // to be normalised first.
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule(" Example.COM ", "bypass"))),
                 std::nullopt);
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("2001:db8::1", "tunnel"))),
                 std::nullopt);
        const QList<PersonalRule> before = _policy->personal();
        const QStringList stored = *_settings->getStringList(kRulesKey);
        const int writes = _settings->writeCount();
        // The two accepted adds have already notified; without clearing, the count of 0 below
        // could not hold.
        _changes->clear();

        QCOMPARE(succeeded(runTask(_policy->addPersonalRule(value, action))), std::optional(code));
        QCOMPARE(_policy->personal(), before);
        QCOMPARE(_changes->count(), 0);
        // Counted in addition to comparing the contents, since writing the same list again would
        // leave the contents equal and go unnoticed.
        QCOMPARE(_settings->writeCount(), writes);
        QCOMPARE(*_settings->getStringList(kRulesKey), stored);
    }

    void addStoresTheRuleNormalisedAndMirrorsIt_data() { addAnswerTimingRows(); }
    void addStoresTheRuleNormalisedAndMirrorsIt() {
        QFETCH(AnswerTiming, timing);
        // Set before attaching, so the row's answer timing applies to the store from the first use
        // in the test. The expected results are the same for every row.
        _settings->timing = timing;
        _attachSplit();
        _changes->clear();
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("  Shop.Example ", "bypass"))),
                 std::nullopt);
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("10.1.2.3", "bypass"))), std::nullopt);
        // The action is taken as given.
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("odd.example", "Custom"))),
                 std::nullopt);
        const QList<PersonalRule> expected{
            {"shop.example", "bypass", "domain_suffix"},
            {"10.1.2.3", "bypass", "ip_cidr"},
            {"odd.example", "Custom", "domain_suffix"},
        };
        QCOMPARE(_policy->personal(), expected);
        QCOMPARE(_changes->count(), 3);
        QCOMPARE(*_settings->getStringList(kRulesKey),
                 (QStringList{deviceForm("shop.example", "bypass", "domain_suffix"),
                              deviceForm("10.1.2.3", "bypass", "ip_cidr"),
                              deviceForm("odd.example", "Custom", "domain_suffix")}));
        // The "Custom" rule is kept and stored but reaches neither list: in the default mode,
        // tunnel_all, only "bypass" rules are mirrored.
        QCOMPARE(_split->rules().excludedDomains(), QStringList{"shop.example"});
        QCOMPARE(_split->rules().excludedIPs(), QStringList{"10.1.2.3/32"});
        // The engine takes two texts, addresses first and domains second, each holding a JSON
        // array. The comparison is therefore with an array of two strings, not with nested arrays.
        QVERIFY(_engine->engine().lastArguments("TavrikUpdateSplitTunnel") ==
                json({R"(["10.1.2.3/32"])", R"(["shop.example"])"}));
    }

    // Which rules reach the split lists in each mode; "block" rules never do.
    void onlyTheModesExceptionsReachTheSplitLists_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<QStringList>("addresses");
        QTest::addRow("tunnel_all") << "tunnel_all" << QStringList{"b.example"}
                                    << QStringList{"10.1.2.3/32", "10.9.0.0/16"};
        // With direct traffic as the default the exceptions turn round: the "tunnel" rules go into
        // the lists, and the IPv6 address gains /128.
        QTest::addRow("direct_all")
            << "direct_all" << QStringList{"t.example"} << QStringList{"2001:db8::1/128"};
        QTest::addRow("include") << "include" << QStringList{"t.example"}
                                 << QStringList{"2001:db8::1/128"};
        // The unknown mode is kept and stored as given; only the choice of rules treats it like
        // tunnel_all.
        QTest::addRow("unknown mode tunnels all")
            << "exclude" << QStringList{"b.example"} << QStringList{"10.1.2.3/32", "10.9.0.0/16"};
    }
    void onlyTheModesExceptionsReachTheSplitLists() {
        QFETCH(QString, mode);
        QFETCH(QStringList, domains);
        QFETCH(QStringList, addresses);
        _attachSplit();
        // All rules are added while tunnel_all is in effect, so b.example is already mirrored when
        // the mode is set. For direct_all the switch has to take it out and put t.example in, not
        // merely append.
        for (const auto& [value, action] : std::initializer_list<std::pair<QString, QString>>{
                 {"b.example", "bypass"},
                 {"10.1.2.3", "bypass"},
                 {"t.example", "tunnel"},
                 {"2001:db8::1", "tunnel"},
                 {"x.example", "block"},
                 {"10.66.0.0/16", "block"},
                 {"10.9.0.0/16", "bypass"},
             }) {
            QCOMPARE(succeeded(runTask(_policy->addPersonalRule(value, action))), std::nullopt);
        }
        succeeded(runTask(_policy->setRoutingMode(mode)));
        QCOMPARE(_policy->routingMode(), mode);
        QCOMPARE(_split->rules().mode(), mode);
        QCOMPARE(_split->rules().excludedDomains(), domains);
        QCOMPARE(_split->rules().excludedIPs(), addresses);
        // The store is checked as well as the live object, because a later loadRules() starts from
        // the stored mode and lists.
        QCOMPARE(*_settings->getString(kSplitMode), mode);
        QCOMPARE(*_settings->getStringList(kSplitDomains), domains);
    }

    void modeSwitchKeepsEntriesThatCameFromElsewhere() {
        // Listed under both keys, so the entry counts as mirrored and attaching does not turn it
        // into a rule. Under the split key alone it would be absorbed and survive.
        _settings->setStringList(kSplitDomains, {"own.example"});
        _settings->setStringList(kMirroredDomains, {"own.example"});
        // A mirrored entry that no rule asks for any more leaves at the next mirroring.
        succeeded(runTask(_split->loadRules()));
        _attachSplit();
        QCOMPARE(succeeded(runTask(_policy->addPersonalRule("b.example", "bypass"))), std::nullopt);
        QCOMPARE(_split->rules().excludedDomains(), (QStringList{"b.example"}));

        // An entry put in by someone else after the mirroring stays through mode switches.
        succeeded(runTask(_split->loadRules()));
        // Written past the split object, which learns of it only through the loadRules() that
        // follows. The record of mirrored entries is not touched, so manual.example counts as
        // foreign.
        _settings->setStringList(kSplitDomains, {"b.example", "manual.example"});
        succeeded(runTask(_split->loadRules()));
        succeeded(runTask(_policy->setRoutingMode("direct_all")));
        // b.example comes from a "bypass" rule, which is no exception in direct_all, so it leaves;
        // the foreign entry stays.
        QCOMPARE(_split->rules().excludedDomains(), QStringList{"manual.example"});
        succeeded(runTask(_policy->setRoutingMode("tunnel_all")));
        // Mirrored entries go in behind the foreign ones, so b.example returns after
        // manual.example although it stood first before the switches.
        QCOMPARE(_split->rules().excludedDomains(), (QStringList{"manual.example", "b.example"}));
    }

    void routingModeFallsBackToTheSplitModeThenTunnelAll() {
        // Neither a mode of its own nor an attached split object is there yet, so the last
        // fallback applies.
        QCOMPARE(_policy->routingMode(), QStringLiteral("tunnel_all"));
        QVERIFY(!_policy->isDirectAllMode());
        _settings->setString(kSplitMode, "direct_all");
        succeeded(runTask(_split->loadRules()));
        _policy->attachSplitTunnel(_split.get());
        QCOMPARE(_policy->routingMode(), QStringLiteral("direct_all"));
        QVERIFY(_policy->isDirectAllMode());

        // The mode in effect already: nothing is mirrored, notified or stored.
        const int writes = _settings->writeCount();
        const int pushes = _engine->engine().callCount("TavrikUpdateSplitTunnel");
        _changes->clear();
        // The provider has not been given a mode of its own so far. What counts is the mode in
        // effect, here the one taken from the split object, so asking for the same one does
        // nothing.
        succeeded(runTask(_policy->setRoutingMode("direct_all")));
        QCOMPARE(_changes->count(), 0);
        QCOMPARE(_settings->writeCount(), writes);
        QCOMPARE(_engine->engine().callCount("TavrikUpdateSplitTunnel"), pushes);

        // A mode of its own wins over the split object's.
        succeeded(runTask(_policy->setRoutingMode("tunnel_all")));
        QCOMPARE(_changes->count(), 1);
        QCOMPARE(_split->rules().mode(), QStringLiteral("tunnel_all"));
        // Changes the split object's mode behind the provider's back. The mode set through
        // setRoutingMode() before must still be the one reported.
        _settings->setString(kSplitMode, "direct_all");
        succeeded(runTask(_split->loadRules()));
        QCOMPARE(_policy->routingMode(), QStringLiteral("tunnel_all"));
    }

    void removeTakesEveryRuleOfExactlyThatDomain_data() { addAnswerTimingRows(); }
    void removeTakesEveryRuleOfExactlyThatDomain() {
        QFETCH(AnswerTiming, timing);
        _settings->timing = timing;
        // Written straight to the store because addPersonalRule() would refuse the second and
        // third entry as duplicates of the first.
        _settings->setStringList(kRulesKey, {deviceForm("a.example", "bypass", "domain_suffix"),
                                             deviceForm("A.example", "bypass", "domain_suffix"),
                                             deviceForm("a.example", "tunnel", "domain_suffix"),
                                             deviceForm("b.example", "bypass", "domain_suffix")});
        _attachSplit();
        succeeded(runTask(_policy->loadPersonal()));
        // The "tunnel" rule of a.example adds nothing here, and the two spellings of the name stay
        // separate entries.
        QCOMPARE(_split->rules().excludedDomains(),
                 (QStringList{"a.example", "A.example", "b.example"}));
        _changes->clear();

        // The first and third rule go together although their actions differ, and the two removals
        // give one notification.
        succeeded(runTask(_policy->removePersonalRule("a.example")));
        const QList<PersonalRule> expected{{"A.example", "bypass", "domain_suffix"},
                                           {"b.example", "bypass", "domain_suffix"}};
        QCOMPARE(_policy->personal(), expected);
        QCOMPARE(_changes->count(), 1);
        QCOMPARE(_split->rules().excludedDomains(), (QStringList{"A.example", "b.example"}));
        QCOMPARE(*_settings->getStringList(kRulesKey),
                 (QStringList{deviceForm("A.example", "bypass", "domain_suffix"),
                              deviceForm("b.example", "bypass", "domain_suffix")}));

        // No trimming or case folding.
        succeeded(runTask(_policy->removePersonalRule(" b.example")));
        QCOMPARE(_policy->personal(), expected);
    }

    // An edit in one step: the rule takes its new value and action in its place; a value that
    // another rule has is refused and nothing changes.
    void replaceEditsTheRuleInItsPlace_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QStringList>("after");
        // Each rule is written as domain=action. a.example occurs twice on purpose, to show what
        // happens to the further rules of an edited domain.
        const QStringList before{"a.example=bypass", "b.example=tunnel", "a.example=block",
                                 "c.example=bypass"};
        QTest::addRow("new value") << "b.example"
                                   << " New.Example "
                                   << "block" << std::optional<QString>()
                                   << QStringList{"a.example=bypass", "new.example=block",
                                                  "a.example=block", "c.example=bypass"};
        // C.EXAMPLE normalises to c.example, which exists already, but only as the rule being
        // edited. That is no duplicate, so a change of action alone goes through.
        QTest::addRow("own value, other action")
            << "c.example"
            << "C.EXAMPLE"
            << "tunnel" << std::optional<QString>()
            << QStringList{"a.example=bypass", "b.example=tunnel", "a.example=block",
                           "c.example=tunnel"};
        // The first a.example at index 0 becomes d.example in its place, and the other one at
        // index 2 is dropped, so four rules become three.
        QTest::addRow("further rules of the domain go")
            << "a.example"
            << "d.example"
            << "bypass" << std::optional<QString>()
            << QStringList{"d.example=bypass", "b.example=tunnel", "c.example=bypass"};
        // Normalises to c.example, which belongs to the fourth rule and not to the edited one, so
        // the edit is refused.
        QTest::addRow("another rule's value")
            << "b.example"
            << " C.example"
            << "block" << std::optional<QString>("duplicate") << before;
        QTest::addRow("blank") << "b.example"
                               << "  "
                               << "block" << std::optional<QString>("domain_required") << before;
        QTest::addRow("gone meanwhile: added at the end")
            << "x.example"
            << "y.example"
            << "tunnel" << std::optional<QString>()
            << QStringList{"a.example=bypass", "b.example=tunnel", "a.example=block",
                           "c.example=bypass", "y.example=tunnel"};
    }
    void replaceEditsTheRuleInItsPlace() {
        QFETCH(QString, domain);
        QFETCH(QString, value);
        QFETCH(QString, action);
        QFETCH(std::optional<QString>, answer);
        QFETCH(QStringList, after);
        // The same four rules, in the same order, as the "before" list of the rows. The rows
        // without an answer depend on this order.
        _settings->setStringList(kRulesKey, {deviceForm("a.example", "bypass", "domain_suffix"),
                                             deviceForm("b.example", "tunnel", "domain_suffix"),
                                             deviceForm("a.example", "block", "domain_suffix"),
                                             deviceForm("c.example", "bypass", "domain_suffix")});
        _attachSplit();
        succeeded(runTask(_policy->loadPersonal()));
        _changes->clear();
        const int writes = _settings->writeCount();

        // The rules change before the operation first waits.
        RunningTask<std::optional<QString>> replace(
            _policy->replacePersonalRule(domain, value, action));
        QStringList rules;
        for (const PersonalRule& rule : _policy->personal()) {
            rules.append(rule.domain() + "=" + rule.action());
        }
        QCOMPARE(rules, after);
        QCOMPARE(succeeded(replace.wait()), answer);
        QCOMPARE(_changes->count(), answer ? 0 : 1);
        // Something must be written exactly when the edit was accepted. Only an increase is asked
        // for, as the number of writes per edit is not what this test fixes.
        QCOMPARE(_settings->writeCount() > writes, !answer);
        if (!answer) {
            QCOMPARE(_settings->getStringList(kRulesKey)->size(), after.size());
            // Checks the mirroring by the first rule: from "d.example=bypass" the part before "="
            // is d.example, and being a "bypass" rule it must be among the excluded domains.
            QVERIFY(_split->rules().excludedDomains().contains(after.first().section('=', 0, 0)) ==
                    after.first().endsWith("=bypass"));
        }
    }

    void loadSkipsUnreadableDeviceRules() {
        // Each entry is judged by itself, so a text that is no JSON, an array or a domain that is
        // a number costs only that entry. An object with nothing but a readable domain is still
        // accepted.
        _settings->setStringList(kRulesKey, {
                                                deviceForm("a.example", "bypass", "domain_suffix"),
                                                "not json",
                                                R"(["b.example"])",
                                                R"({"domain": 5})",
                                                R"({"domain": "10.0.0.0/8"})",
                                                deviceForm("t.example", "tunnel", "domain_suffix"),
                                            });
        _attachSplit();
        succeeded(runTask(_policy->loadPersonal()));
        const QList<PersonalRule> expected{{"a.example", "bypass", "domain_suffix"},
                                           {"10.0.0.0/8", "bypass", "domain_suffix"},
                                           {"t.example", "tunnel", "domain_suffix"}};
        QCOMPARE(_policy->personal(), expected);
        // The one notification belongs to the load; attaching found nothing to absorb and stayed
        // silent.
        QCOMPARE(_changes->count(), 1);
        QCOMPARE(_split->rules().excludedDomains(), (QStringList{"a.example", "10.0.0.0/8"}));
    }

    void attachingAbsorbsOnlyEntriesThatMirroringDidNotPut() {
        // Of these five, two become rules: mirrored.example is recorded as mirrored, " " is blank
        // and the last entry repeats the first. "Legacy.Example" counts as a different entry,
        // since absorbing compares exact texts, unlike addPersonalRule().
        _settings->setStringList(kSplitDomains, {"legacy.example", "mirrored.example", " ",
                                                 "Legacy.Example", "legacy.example"});
        _settings->setStringList(kMirroredDomains, {"mirrored.example"});
        _settings->setStringList(kSplitIps, {"10.0.0.0/8", "192.168.1.0/24"});
        _settings->setStringList(kMirroredIps, {"192.168.1.0/24"});
        // Lets the split object hold the stored entries by the time it is attached.
        succeeded(runTask(_split->loadRules()));

        _policy->attachSplitTunnel(_split.get());
        const QList<PersonalRule> expected{{"legacy.example", "bypass", "domain_suffix"},
                                           {"Legacy.Example", "bypass", "domain_suffix"},
                                           {"10.0.0.0/8", "bypass", "ip_cidr"}};
        QCOMPARE(_policy->personal(), expected);
        QCOMPARE(_changes->count(), 1);
        QCOMPARE(_settings->getStringList(kRulesKey)->size(), 3);
        // The mirroring now owns what it absorbed; the entries that were mirrored before and that
        // no rule asks for are gone.
        QCOMPARE(_split->rules().excludedDomains(),
                 (QStringList{"legacy.example", " ", "Legacy.Example", "legacy.example"}));
        // The blank and the repeated entry remain in the split list, but each absorbed text is
        // recorded here just once.
        QCOMPARE(_split->mirroredDomains(), (QStringList{"legacy.example", "Legacy.Example"}));
        QCOMPARE(_split->rules().excludedIPs(), QStringList{"10.0.0.0/8"});

        // The same object again: nothing happens.
        _changes->clear();
        _policy->attachSplitTunnel(_split.get());
        QCOMPARE(_changes->count(), 0);
    }

    // Absorbing comes before the stored rules are loaded; its save must not overwrite them.
    void absorbingBeforeLoadingKeepsTheStoredRules() {
        _settings->setStringList(kRulesKey,
                                 {deviceForm("kept.example", "tunnel", "domain_suffix"),
                                  deviceForm("legacy.example", "bypass", "domain_suffix")});
        // Nothing is recorded as mirrored, so both entries are up for absorbing, and
        // legacy.example is at the same time among the stored rules.
        _settings->setStringList(kSplitDomains, {"legacy.example", "new.example"});
        succeeded(runTask(_split->loadRules()));

        _policy->attachSplitTunnel(_split.get());
        succeeded(runTask(_policy->loadPersonal()));
        // Stored rules come first and keep their order, then the absorbed ones that are not among
        // them: two stored and two absorbed, one of them shared, make three.
        const QList<PersonalRule> expected{{"kept.example", "tunnel", "domain_suffix"},
                                           {"legacy.example", "bypass", "domain_suffix"},
                                           {"new.example", "bypass", "domain_suffix"}};
        QCOMPARE(_policy->personal(), expected);
        QCOMPARE(_settings->getStringList(kRulesKey)->size(), 3);
    }

    void refreshReadsTheEnginesStatus() {
        succeeded(runTask(_policy->refresh()));
        QCOMPARE(_changes->count(), 1);
        const PolicyStatus& status = _policy->status();
        QVERIFY(!status.active());
        QCOMPARE(status.reason(), QStringLiteral("no_session"));
        QCOMPARE(status.bundleRev(), 42);
        QStringList codes;
        for (const PolicyCategory& category : status.categories()) {
            codes.append(category.code());
        }
        QCOMPARE(codes, (QStringList{"ads", "social", "streaming", "domestic"}));
        const PolicyCategory& streaming = status.categories().at(2);
        QVERIFY(!streaming.isOn());
        // Tests that the user has made no choice at all. An override that is present and false
        // would fail here, since the value is an optional.
        QVERIFY(!streaming.userOverride());
        QCOMPARE(streaming.effectiveAction(), QStringLiteral("tunnel"));
    }

    // The poll reads the status every 10 s: a status that changed is told once, one that did not
    // is not told at all, so a view of thousands of rules is not redrawn for nothing.
    void aRefreshNotifiesOnlyWhenTheStatusChanged_data() {
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<int>("changes");
        // An empty "next" queues nothing, so the engine goes on giving its standing answer.
        QTest::addRow("the same status") << QByteArray() << 0;
        QTest::addRow("another status") << QByteArray(R"({"active": true, "bundle_rev": 43})") << 1;
        // A broken answer counts as a change because it replaces the status by one with the reason
        // parse_error. A second broken answer gives that same status again and is not notified.
        QTest::addRow("unreadable") << QByteArray("{") << 1;
    }
    void aRefreshNotifiesOnlyWhenTheStatusChanged() {
        QFETCH(QByteArray, next);
        QFETCH(int, changes);
        StandInEngine& engine = _engine->engine();
        // The first refresh replaces the initial status and notifies; it is done and cleared
        // beforehand so that the rounds start from a known status.
        succeeded(runTask(_policy->refresh()));
        _changes->clear();
        for (int round = 0; round < 2; ++round) {
            if (!next.isEmpty()) {
                // A queued result serves one call only, so it has to be queued again in the second
                // round.
                engine.queueResult("TavrikGetPolicyStatus", next);
            }
            succeeded(runTask(_policy->refresh()));
            // The same answer a second time is nothing new.
            QCOMPARE(_changes->count(), changes);
        }
    }

    void unreadableEngineStatusGivesParseError_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addRow("empty") << QByteArray("");
        QTest::addRow("not JSON") << QByteArray("status: fine");
        QTest::addRow("not an object") << QByteArray("[1]");
        // The outer object is well formed; one bad category is enough to reject the whole answer
        // rather than just that entry.
        QTest::addRow("category not an object") << QByteArray(R"({"categories":[1]})");
        // The byte 0xFF cannot occur in UTF-8, so the text is invalid although its JSON structure
        // is complete.
        QTest::addRow("not UTF-8") << QByteArray("{\"reason\":\"\xff\"}");
    }
    void unreadableEngineStatusGivesParseError() {
        QFETCH(QByteArray, answer);
        // Starts from a good status with four categories and bundle revision 42, so the empty list
        // and the 0 below show that the old values were really dropped.
        succeeded(runTask(_policy->refresh()));
        QCOMPARE(_policy->status().categories().size(), 4);
        _engine->engine().queueResult("TavrikGetPolicyStatus", answer);
        succeeded(runTask(_policy->refresh()));
        QCOMPARE(_policy->status().reason(), QStringLiteral("parse_error"));
        QVERIFY(_policy->status().categories().isEmpty());
        QCOMPARE(_policy->status().bundleRev(), 0);
        // The next good answer replaces it.
        succeeded(runTask(_policy->refresh()));
        QCOMPARE(_policy->status().categories().size(), 4);
    }

    void withoutTheEngineRefreshFailsAndKeepsTheStatus() {
        succeeded(runTask(_policy->refresh()));
        {
            TempAppPaths nowhere;
            // Makes the next call look for the library again, which fails while the temporary
            // paths are in force.
            TavrikFFI::forgetLibrary();
            const Outcome<void> failed = runTask(_policy->refresh());
            QVERIFY(failureAs<TavrikFfiError>(failed));
            QVERIFY(failureAs<TavrikFfiError>(
                runTask(_policy->setCategoryEnabled(QStringLiteral("ads"), false))));
        }
        // Needed once more after the temporary paths are gone, so that later calls look the
        // library up afresh and do not stay with the failed state.
        TavrikFFI::forgetLibrary();
        // Unlike an unreadable answer, a failed call leaves the last status standing.
        QCOMPARE(_policy->status().categories().size(), 4);
        QCOMPARE(_policy->status().reason(), QStringLiteral("no_session"));
    }

    void categorySwitchRefreshesOnlyOnSuccess() {
        StandInEngine& engine = _engine->engine();
        QCOMPARE(succeeded(runTask(_policy->setCategoryEnabled(QStringLiteral("streaming"), true))),
                 std::nullopt);
        // The switch reaches the engine as the number 1, not as a JSON true.
        QVERIFY(engine.lastArguments("TavrikSetPolicyCategoryEnabled") == json({"streaming", 1}));
        // The test has not called refresh() itself, so this one read was made by
        // setCategoryEnabled().
        QCOMPARE(engine.callCount("TavrikGetPolicyStatus"), 1);
        const PolicyCategory& streaming = _policy->status().categories().at(2);
        QCOMPARE(streaming.userOverride(), std::optional(true));
        QVERIFY(streaming.isOn());

        const std::optional<QString> refused =
            succeeded(runTask(_policy->setCategoryEnabled(QStringLiteral("nope"), true)));
        QCOMPARE(refused, std::optional<QString>(R"(unknown policy category "nope")"));
        // Still the one read from the accepted switch: after a refusal the status is not fetched
        // again.
        QCOMPARE(engine.callCount("TavrikGetPolicyStatus"), 1);
    }

    void pollingReadsTheStatusPeriodically() {
        StandInEngine& engine = _engine->engine();
        _policy->startPolling(5ms);
        // Starting does not read at once; the first read comes from the event loop, which the
        // waiting macros below keep running.
        QCOMPARE(engine.callCount("TavrikGetPolicyStatus"), 0);
        // Three reads show that the poll repeats. At 5 ms they need little time, and the 2 s are
        // only a limit for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(engine.callCount("TavrikGetPolicyStatus") >= 3, 2000);
        QCOMPARE(_policy->status().categories().size(), 4);

        // A broken answer does not stop it.
        engine.setResult("TavrikGetPolicyStatus", QByteArray("{"));
        QTRY_COMPARE_WITH_TIMEOUT(_policy->status().reason(), QStringLiteral("parse_error"), 2000);
        // Takes the replacement away again, so the engine's own answer with four categories
        // returns.
        engine.setResult("TavrikGetPolicyStatus", std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(_policy->status().categories().size(), 4, 2000);
    }

private:
    // Called by each test at the moment that suits it, after the store has been prepared.
    void _attachSplit() { _policy->attachSplitTunnel(_split.get()); }

    // Members are destroyed in reverse order of declaration, which is also the order of cleanup().
    // Keep it so, as the providers refer to the store and the spy watches the policy provider.
    std::unique_ptr<EngineFixture> _engine;
    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<SplitTunnelProvider> _split;
    std::unique_ptr<PolicyProvider> _policy;
    std::unique_ptr<QSignalSpy> _changes;
};

// Supplies an event loop without a GUI, which the polling timer needs. The .moc include after it
// is required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(PolicyProviderTest)
#include "tst_policy_provider.moc"
