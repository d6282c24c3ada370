// The Routes tab's policies side: the routing mode and its warning, the categories, and the
// personal rules with what each change does to a running tunnel.

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/routes/policies_view.h"
#include "screens/routes/routes_screen.h"
#include "screens/routes/rule_list_view.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/policy/policy_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/accessibility_listener.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/segmented_button.h"
#include "toolkit/text_field.h"
#include "toolkit/toggle_switch.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What a screen reader finds under `root` by its name, or none.
QAccessibleInterface* accessibleNamed(QAccessibleInterface* root, const QString& name) {
    if (!root) {
        return nullptr;
    }
    if (root->text(QAccessible::Name) == name) {
        return root;
    }
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* found = accessibleNamed(root->child(i), name)) {
            return found;
        }
    }
    return nullptr;
}

// An account of `count` rules, as its policy and its configuration both hold them.
nlohmann::json manyRules(int count) {
    nlohmann::json overlay = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        overlay.push_back({{"type", "domain_suffix"},
                           {"value", "r" + std::to_string(i) + ".example"},
                           {"action", i % 2 == 0 ? "block" : "bypass"}});
    }
    return overlay;
}

// The signed-in window on the Routes tab, showing the policies.
class PoliciesWorld {
public:
    ~PoliciesWorld() { world.stop(); }

    bool open(QSize size = QSize(1280, 800)) {
        world.storeSession();
        world.start(size);
        if (!world.waitLoaded() ||
            !QTest::qWaitFor([this] { return main() && main()->isVisible(); }, 5000)) {
            return false;
        }
        main()->_onSelectTab(MainScreen::routesTab);
        if (!QTest::qWaitFor([this] { return screen() && screen()->currentView(); }, 5000)) {
            return false;
        }
        screen()->setSegment(RoutesScreen::policiesSegment);
        // The policy state object reads the account's rules as it starts, once or twice (its own
        // load and the sign-in's, both sent at once); a rule added before the last answer lands
        // would be replaced by it.
        const bool read = QTest::qWaitFor(
            [this] { return !world.world.server().requestsTo("/v1/me/policy", "GET").isEmpty(); },
            5000);
        settle(std::chrono::milliseconds(100));
        if (!read) {
            return false;
        }
        return QTest::qWaitFor(
            [this] {
                // The account's configuration in hand, so none lands in the middle of a test.
                return view() && world.app().providers().isCreated<PolicyProvider>() &&
                       !policy().status().categories().isEmpty() && !tunnel().configs().empty();
            },
            5000);
    }

    MainScreen* main() { return world.app().window().findChild<MainScreen*>(); }
    RoutesScreen* screen() { return world.app().window().findChild<RoutesScreen*>(); }
    PoliciesView* view() {
        return screen() ? qobject_cast<PoliciesView*>(screen()->currentView()) : nullptr;
    }
    PolicyProvider& policy() { return world.app().providers().get<PolicyProvider>(); }
    TunnelProvider& tunnel() { return world.app().tunnel(); }
    StandInEngine& engine() { return world.engine.engine(); }
    Navigator& navigator() { return world.app().navigator(); }
    QString message() { return MessageHost::of(&world.app().window())->currentText(); }
    const AppLocalizations& t() { return *AppLocalizations::of(screen()); }

    template <typename T = QWidget> T* find(const QString& name) {
        return world.app().window().findChild<T*>(name);
    }
    template <typename T = QWidget> T* inDialog(const QString& name) {
        return navigator().top()->findChild<T*>(name);
    }

    bool connectTunnel(bool systemWide) {
        tunnel().setDesktopVpnEnabled(systemWide);
        if (!QTest::qWaitFor([this] { return !tunnel().configs().empty(); }, 5000)) {
            return false;
        }
        runTask(tunnel().connect());
        return tunnel().state() == TunnelState::connected;
    }

    RuleListView* ruleList() { return find<RuleListView>(u"policies-rule-list"_s); }
    int ruleRow(const QString& domain) {
        RuleListView* list = ruleList();
        return list ? list->model().rowOf(domain) : -1;
    }

    // Clicks the edit or delete button of `domain`'s row, scrolled into view first.
    bool clickRuleButton(const QString& domain, RuleListView::Part part) {
        RuleListView* list = ruleList();
        const int row = ruleRow(domain);
        if (row < 0) {
            return false;
        }
        list->reveal(row);
        QCoreApplication::processEvents();
        QTest::mouseClick(list, Qt::LeftButton, {}, list->buttonRect(row, part).center());
        return true;
    }

    // Opens the rule dialog (for a new rule, or the edit dialog of `domain`).
    bool openDialog(const QString& domain = {}) {
        if (domain.isEmpty()) {
            auto* button = find<QAbstractButton>(u"policies-add-rule"_s);
            if (!button) {
                return false;
            }
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (!clickRuleButton(domain, RuleListView::editPart)) {
            return false;
        }
        return QTest::qWaitFor([this] { return navigator().routes().size() == 1; }, 5000);
    }

    // Types into the open dialog and saves it; true when the dialog closed.
    bool saveDialog(const QString& value, int action = 1) {
        auto* field = inDialog<TextField>(u"policies-rule-value"_s);
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), value);
        inDialog<SegmentedButton>(u"policies-rule-action"_s)->setCurrentIndex(action);
        QTest::mouseClick(inDialog<QPushButton>(u"policies-rule-save"_s), Qt::LeftButton);
        if (!QTest::qWaitFor([this] { return navigator().routes().isEmpty(); }, 5000)) {
            return false;
        }
        // The dialog's answer reaches the view on the event loop's next turn.
        QCoreApplication::processEvents();
        return true;
    }

    // True once the rule is in the list (an add waits for a read of the account's rules).
    bool addRule(const QString& value, int action = 1) {
        const QString domain = value.trimmed().toLower();
        const QString actions[] = {PersonalRule::kTunnel, PersonalRule::kBypass,
                                   PersonalRule::kBlock};
        return openDialog() && saveDialog(value, action) &&
               QTest::qWaitFor([&] { return domains().contains(domain + u'=' + actions[action]); },
                               5000);
    }

    // The account holds `overlay` as its rules, in its policy and in its configuration.
    void serveRules(const nlohmann::json& overlay) {
        FakeControlPlane& server = world.world.server();
        nlohmann::json config = world.world.config();
        config["policy_overlay"] = overlay;
        server.on("GET", "/v1/me/config", FakeResponse::json(200, config));
        server.on("GET", "/v1/me/policy",
                  FakeResponse::json(200, {{"overlay", overlay}, {"routing_mode", "tunnel_all"}}));
    }

    QAccessibleInterface* accessibleRule(const QString& domain) {
        return accessibleNamed(QAccessible::queryAccessibleInterface(ruleList()), domain);
    }

    QStringList domains() {
        QStringList result;
        for (const PersonalRule& rule : policy().personal()) {
            result.append(rule.domain() + u'=' + rule.action());
        }
        return result;
    }

    AppWorld world;
};

} // namespace

class ScreensPoliciesTest : public QObject {
    Q_OBJECT

private slots:
    void categoryIcons_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("icon");
        QTest::addRow("ai") << u"ai"_s << u"memory"_s;
        QTest::addRow("AI_TOOLS in capitals") << u"AI_TOOLS"_s << u"memory"_s;
        QTest::addRow("agents") << u"agents"_s << u"memory"_s;
        QTest::addRow("ai inside a word") << u"email"_s << u"memory"_s;
        QTest::addRow("ai before streaming") << u"streaming_ai"_s << u"memory"_s;
        QTest::addRow("streaming") << u"streaming"_s << u"play_arrow"_s;
        QTest::addRow("media before ads") << u"media_ads"_s << u"play_arrow"_s;
        QTest::addRow("ads") << u"ads"_s << u"block"_s;
        QTest::addRow("tracking") << u"tracking"_s << u"block"_s;
        QTest::addRow("banking") << u"banking"_s << u"shield"_s;
        QTest::addRow("gov") << u"gov"_s << u"shield"_s;
        QTest::addRow("sensitive") << u"sensitive"_s << u"shield"_s;
        QTest::addRow("other") << u"social"_s << u"tune"_s;
        QTest::addRow("empty") << QString() << u"tune"_s;
    }
    void categoryIcons() {
        QFETCH(QString, code);
        QFETCH(QString, icon);
        QCOMPARE(PoliciesView::_catIcon(code), icon);
    }

    // What a rule change does: nothing visible while the tunnel is down, a message while a
    // system-wide tunnel takes it live, a reconnect of a tunnel that is only a local proxy.
    void ruleChangesApplyLiveOrByReconnecting_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("tunnel");      // 0 down, 1 system-wide, 2 local proxy
        QTest::addColumn<int>("messageKind"); // 0 none, 1 applied live, 2 reconnecting
        QTest::addColumn<int>("stops");
        for (const char* change : {"add", "edit", "delete"}) {
            QTest::addRow("%s, disconnected", change) << QString::fromLatin1(change) << 0 << 0 << 0;
            QTest::addRow("%s, system-wide", change) << QString::fromLatin1(change) << 1 << 1 << 0;
            QTest::addRow("%s, local proxy", change) << QString::fromLatin1(change) << 2 << 2 << 1;
        }
    }
    void ruleChangesApplyLiveOrByReconnecting() {
        QFETCH(QString, change);
        QFETCH(int, tunnel);
        QFETCH(int, messageKind);
        QFETCH(int, stops);
        PoliciesWorld policies;
        QVERIFY(policies.open());
        if (change != u"add") {
            QVERIFY(policies.addRule(u"shop.example"_s));
            // Stored on the account: that add has nothing left to do to the tunnel.
            QTRY_COMPARE(policies.world.world.server().requestsTo("/v1/me/policy", "PUT").size(),
                         1);
            settle();
        }
        if (tunnel != 0) {
            QVERIFY(policies.connectTunnel(tunnel == 1));
        }
        const int startsBefore = policies.engine().callCount("TavrikStartTunnel") +
                                 policies.engine().callCount("TavrikStartDesktopVPN");
        if (change == u"add") {
            QVERIFY(policies.addRule(u"Video.Example"_s, 0));
            QCOMPARE(policies.domains(), QStringList{u"video.example=tunnel"_s});
        } else if (change == u"edit") {
            QVERIFY(policies.openDialog(u"shop.example"_s));
            QVERIFY(policies.saveDialog(u"store.example"_s, 2));
            QCOMPARE(policies.domains(), QStringList{u"store.example=block"_s});
        } else {
            QVERIFY(policies.clickRuleButton(u"shop.example"_s, RuleListView::deletePart));
            QTRY_COMPARE(policies.domains(), QStringList());
        }
        const QString expected = messageKind == 1   ? policies.t().ruleAppliedLive()
                                 : messageKind == 2 ? policies.t().reconnectingApply()
                                                    : QString();
        QTRY_COMPARE(policies.message(), expected);
        QTRY_COMPARE(policies.engine().callCount("TavrikStopTunnel"), stops);
        if (stops > 0) {
            QTRY_COMPARE(policies.engine().callCount("TavrikStartTunnel") +
                             policies.engine().callCount("TavrikStartDesktopVPN"),
                         startsBefore + 1);
            QTRY_COMPARE(policies.tunnel().state(), TunnelState::connected);
        }
        settle();
        QCOMPARE(policies.engine().callCount("TavrikStopTunnel"), stops);
    }

    // An edit to a value another rule has is refused in the dialog, as adding it is: both rules
    // stay as they were.
    void aCollidingEditKeepsBothRules() {
        PoliciesWorld policies;
        QVERIFY(policies.open());
        QVERIFY(policies.addRule(u"a.example"_s, 1));
        QVERIFY(policies.addRule(u"b.example"_s, 0));
        const QStringList before = policies.domains();

        QVERIFY(policies.openDialog(u"b.example"_s));
        QVERIFY(!policies.saveDialog(u" A.Example "_s, 2));
        auto* field = policies.inDialog<TextField>(u"policies-rule-value"_s);
        QCOMPARE(field->errorText(), policies.t().rtRuleExists());
        QTest::mouseClick(policies.inDialog<QPushButton>(u"policies-rule-cancel"_s),
                          Qt::LeftButton);
        QTRY_VERIFY(policies.navigator().routes().isEmpty());
        QCOMPARE(policies.domains(), before);

        QVERIFY(policies.openDialog());
        QVERIFY(!policies.saveDialog(u"b.example"_s));
        QCOMPARE(policies.inDialog<TextField>(u"policies-rule-value"_s)->errorText(),
                 policies.t().rtRuleExists());
        policies.navigator().popToHome();
        QTRY_VERIFY(policies.navigator().routes().isEmpty());

        // The edited rule keeping its own value only changes its action, in its place.
        QVERIFY(policies.openDialog(u"a.example"_s));
        QVERIFY(policies.saveDialog(u"a.example"_s, 2));
        QCOMPARE(policies.domains(), (QStringList{u"a.example=block"_s, u"b.example=tunnel"_s}));
    }

    // The dialog outlives the view: a segment switch while it is open still saves the edit.
    void anEditSurvivesASegmentSwitch() {
        PoliciesWorld policies;
        QVERIFY(policies.open());
        QVERIFY(policies.addRule(u"a.example"_s));
        QVERIFY(policies.addRule(u"b.example"_s));
        QVERIFY(policies.openDialog(u"a.example"_s));
        QPointer<PoliciesView> view = policies.view();
        policies.screen()->setSegment(RoutesScreen::locationsSegment);
        QTRY_VERIFY(view.isNull());
        QVERIFY(policies.saveDialog(u"c.example"_s, 0));
        QTRY_COMPARE(policies.domains(),
                     (QStringList{u"c.example=tunnel"_s, u"b.example=bypass"_s}));
        QCOMPARE(policies.message(), QString());
    }

    void blankValuesAreNotSavedAndValuesAreLowerCased() {
        PoliciesWorld policies;
        QVERIFY(policies.open());
        QVERIFY(policies.openDialog() && policies.saveDialog(u"   "_s));
        settle();
        QCOMPARE(policies.domains(), QStringList());
        QVERIFY(policies.addRule(u" 10.0.0.0/8 "_s, 1));
        QVERIFY(policies.addRule(u"Mail.EXAMPLE"_s, 2));
        QCOMPARE(policies.domains(),
                 (QStringList{u"10.0.0.0/8=bypass"_s, u"mail.example=block"_s}));
        QCOMPARE(policies.policy().personal().first().type(), PersonalRule::kIpCidr);
        // Each rule has its row with its subtitle.
        RuleListView* list = policies.ruleList();
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->subtitleOf(policies.ruleRow(u"mail.example"_s)),
                 policies.t().rtRuleBlocked());
        QCOMPARE(list->subtitleOf(policies.ruleRow(u"10.0.0.0/8"_s)), policies.t().rtBypassesVpn());
    }

    void directRoutingAsksFirst() {
        PoliciesWorld policies;
        QVERIFY(policies.open());
        auto* mode = policies.find<SegmentedButton>(u"policies-mode"_s);
        QCOMPARE(mode->currentIndex(), 0);
        QVERIFY(!policies.find(u"policies-direct-warning"_s)->isVisible());

        QTest::mouseClick(policies.find(u"policies-mode-1"_s), Qt::LeftButton);
        QTRY_COMPARE(policies.navigator().routes().size(), 1);
        QTest::mouseClick(policies.inDialog<QPushButton>(u"dialog-cancel"_s), Qt::LeftButton);
        QTRY_COMPARE(mode->currentIndex(), 0);
        QCOMPARE(policies.policy().routingMode(), u"tunnel_all"_s);

        QTest::mouseClick(policies.find(u"policies-mode-1"_s), Qt::LeftButton);
        QTRY_COMPARE(policies.navigator().routes().size(), 1);
        QTest::mouseClick(policies.inDialog<QPushButton>(u"dialog-confirm"_s), Qt::LeftButton);
        QTRY_COMPARE(policies.policy().routingMode(), u"direct_all"_s);
        QTRY_VERIFY(policies.find(u"policies-direct-warning"_s)->isVisible());
        QCOMPARE(mode->currentIndex(), 1);
        // Stored on the account, with the tunnel down: nothing more to do.
        QTRY_COMPARE(policies.world.world.server().requestsTo("/v1/me/policy", "PUT").size(), 1);
        settle();
        QCOMPARE(policies.message(), QString());

        // Back to everything through the tunnel while connected: no question, a reconnect.
        QVERIFY(policies.connectTunnel(true));
        QTest::mouseClick(policies.find(u"policies-mode-0"_s), Qt::LeftButton);
        QTRY_COMPARE(policies.policy().routingMode(), u"tunnel_all"_s);
        QVERIFY(policies.navigator().routes().isEmpty());
        QTRY_COMPARE(policies.message(), policies.t().reconnectingApply());
        QTRY_COMPARE(policies.engine().callCount("TavrikStopTunnel"), 1);
        QTRY_COMPARE(policies.tunnel().state(), TunnelState::connected);
    }

    // A category the engine refuses to switch goes back to where the status puts it.
    void categorySwitchFollowsTheStatus() {
        PoliciesWorld policies;
        QVERIFY(policies.open());
        auto* streaming = policies.find<ToggleSwitch>(u"policies-category-streaming"_s);
        QVERIFY(streaming);
        QVERIFY(!streaming->isChecked());
        QCOMPARE(streaming->accessibleName(), u"Streaming"_s);

        QTest::mouseClick(streaming, Qt::LeftButton);
        QTRY_VERIFY(policies.policy().status().categories().at(2).userOverride() ==
                    std::optional(true));
        QTRY_VERIFY(streaming->isChecked());

        policies.engine().queueResult("TavrikSetPolicyCategoryEnabled", "policy engine busy");
        QTest::mouseClick(streaming, Qt::LeftButton);
        QTRY_COMPARE(policies.engine().callCount("TavrikSetPolicyCategoryEnabled"), 2);
        QTRY_VERIFY(streaming->isChecked());
        settle();
        QVERIFY(streaming->isChecked());
        QCOMPARE(policies.message(), QString());
    }

    // A heavy account's thousands of rules: one painted list and no widget per rule; each rule
    // is an entry a screen reader reaches, the last one showing once the list is scrolled to its
    // end, and a rule added is saved with all the others.
    void thousandsOfRulesAreShownAsTheListIsScrolled() {
        constexpr int kRules = 2'000;
        PoliciesWorld policies;
        policies.serveRules(manyRules(kRules));
        QVERIFY(policies.open());
        QTRY_COMPARE(policies.policy().personal().size(), kRules);
        QTRY_COMPARE(policies.ruleList()->rowCount(), kRules);
        // The whole view in a few dozen widgets, whatever the number of rules.
        const qsizetype widgets = policies.view()->findChildren<QWidget*>().size();
        QVERIFY2(widgets < 150, qPrintable(QString::number(widgets)));
        QAccessibleInterface* first = policies.accessibleRule(u"r0.example"_s);
        QAccessibleInterface* last = policies.accessibleRule(u"r1999.example"_s);
        QVERIFY(first && last);
        QCOMPARE(first->role(), QAccessible::ListItem);
        QVERIFY(!first->state().invisible);
        QVERIFY(last->state().invisible);

        QScrollBar* bar = policies.find<QScrollArea>(u"policies-scroll"_s)->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(!policies.accessibleRule(u"r1999.example"_s)->state().invisible);
        QVERIFY(policies.accessibleRule(u"r0.example"_s)->state().invisible);

        QVERIFY(policies.addRule(u"one.more.example"_s));
        FakeControlPlane& server = policies.world.world.server();
        QTRY_VERIFY(!server.requestsTo("/v1/me/policy", "PUT").isEmpty());
        const QList<RecordedRequest> saves = server.requestsTo("/v1/me/policy", "PUT");
        QCOMPARE(saves.last().json().at("overlay").size(), size_t(kRules + 1));
    }

    // A rule added lands at the end of thousands, and is shown there: its row is scrolled into
    // view and made the list's current one, from the top of the list or from anywhere else.
    void aRuleAddedFarDownIsShownWhereItLands_data() {
        QTest::addColumn<bool>("fromTheTop");
        QTest::addRow("list at its top") << true;
        QTest::addRow("list scrolled midway") << false;
    }
    void aRuleAddedFarDownIsShownWhereItLands() {
        QFETCH(bool, fromTheTop);
        constexpr int kRules = 2'000;
        PoliciesWorld policies;
        policies.serveRules(manyRules(kRules));
        QVERIFY(policies.open());
        QTRY_COMPARE(policies.ruleList()->rowCount(), kRules);
        QScrollBar* bar = policies.find<QScrollArea>(u"policies-scroll"_s)->verticalScrollBar();
        if (!fromTheTop) {
            bar->setValue(bar->maximum() / 2);
            QCoreApplication::processEvents();
        }
        const int before = bar->value();
        QVERIFY(policies.addRule(u"one.more.example"_s));
        RuleListView* list = policies.ruleList();
        QTRY_COMPARE(list->currentRow(), kRules);
        QTRY_VERIFY(!policies.accessibleRule(u"one.more.example"_s)->state().invisible);
        QVERIFY(bar->value() > before);
        QCOMPARE(policies.accessibleRule(u"r0.example"_s)->state().invisible, true);
    }

    // Each rule is an entry of the list with its actions: editing and deleting by a screen
    // reader's action, by the keyboard (Enter on the chosen button, Left and Right between them,
    // Delete) and by a click go the same way.
    void eachRuleIsAListItemWithItsActions() {
        PoliciesWorld policies;
        QVERIFY(policies.open());
        QVERIFY(policies.addRule(u"a.example"_s, 1));
        QVERIFY(policies.addRule(u"b.example"_s, 0));
        QVERIFY(policies.addRule(u"c.example"_s, 2));
        QAccessibleInterface* row = policies.accessibleRule(u"b.example"_s);
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Description),
                 policies.t().rtRuleTunnels() + u" · "_s + policies.t().rtVerdictVpn());
        QAccessibleActionInterface* actions = row->actionInterface();
        QVERIFY(actions);
        const QString edit = policies.t().rtEditRule() + u" b.example"_s;
        const QString remove = policies.t().amDetach() + u" b.example"_s;
        QVERIFY(actions->actionNames().contains(edit));
        QVERIFY(actions->actionNames().contains(remove));

        actions->doAction(edit);
        QTRY_COMPARE(policies.navigator().routes().size(), 1);
        QCOMPARE(policies.inDialog<TextField>(u"policies-rule-value"_s)->text(), u"b.example"_s);
        policies.navigator().popToHome();
        QTRY_VERIFY(policies.navigator().routes().isEmpty());

        policies.accessibleRule(u"b.example"_s)->actionInterface()->doAction(remove);
        QTRY_COMPARE(policies.domains(),
                     (QStringList{u"a.example=bypass"_s, u"c.example=block"_s}));

        // The keyboard: Enter edits, Right then Enter deletes, Delete deletes.
        RuleListView* list = policies.ruleList();
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(policies.navigator().routes().size(), 1);
        QCOMPARE(policies.inDialog<TextField>(u"policies-rule-value"_s)->text(), u"a.example"_s);
        policies.navigator().popToHome();
        QTRY_VERIFY(policies.navigator().routes().isEmpty());
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Right);
        QCOMPARE(list->keyPart(), RuleListView::deletePart);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(policies.domains(), QStringList{u"c.example=block"_s});
        QVERIFY(policies.navigator().routes().isEmpty());
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(policies.domains(), QStringList());
    }

    // A change of one rule repaints that rule's row, not the list: the view stays as cheap with
    // thousands of rules as with a few.
    void aChangeRepaintsOnlyItsRow() {
        constexpr int kRules = 2'000;
        nlohmann::json overlay = manyRules(kRules);
        PoliciesWorld policies;
        policies.serveRules(overlay);
        QVERIFY(policies.open());
        RuleListView* list = policies.ruleList();
        QTRY_COMPARE(list->rowCount(), kRules);
        settle();

        struct PaintWatch : QObject {
            QRegion painted;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    painted += static_cast<QPaintEvent*>(event)->region();
                }
                return false;
            }
        } watch;
        list->installEventFilter(&watch);
        // Another device tunnels the third rule: the configuration brings it.
        overlay[2]["action"] = "tunnel";
        policies.serveRules(overlay);
        runTask(policies.world.app().providers().get<AccountProvider>().refreshConfig());
        QTRY_COMPARE(policies.policy().personal().at(2).action(), PersonalRule::kTunnel);
        QTRY_VERIFY(!watch.painted.isEmpty());
        settle();
        QVERIFY2(list->rowRect(2).contains(watch.painted.boundingRect()),
                 qPrintable(u"painted %1 for row %2"_s.arg(
                     QString::number(watch.painted.boundingRect().height()),
                     QString::number(list->rowRect(2).height()))));
    }

    // A rule saved while its save cannot reach the account is not shown as saved: the user is
    // told in the client's words and the row says so, until a later save takes it there. A
    // deletion that did not reach the account is told too; none is told as applied.
    void aRuleThatDidNotReachTheAccountSaysSo_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("connected");
        QTest::addRow("add") << u"add"_s << false;
        QTest::addRow("edit") << u"edit"_s << false;
        QTest::addRow("delete") << u"delete"_s << false;
        QTest::addRow("add, system-wide tunnel up") << u"add"_s << true;
    }
    void aRuleThatDidNotReachTheAccountSaysSo() {
        QFETCH(QString, change);
        QFETCH(bool, connected);
        PoliciesWorld policies;
        QVERIFY(policies.open());
        FakeControlPlane& server = policies.world.world.server();
        QVERIFY(policies.addRule(u"shop.example"_s));
        QTRY_COMPARE(server.requestsTo("/v1/me/policy", "PUT").size(), 1);
        settle();
        if (connected) {
            QVERIFY(policies.connectTunnel(true));
        }
        // The answer never comes: the connection is cut before it.
        server.on("PUT", "/v1/me/policy", FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
        QString domain = u"video.example"_s;
        if (change == u"add") {
            QVERIFY(policies.addRule(domain, 0));
        } else if (change == u"edit") {
            QVERIFY(policies.openDialog(u"shop.example"_s));
            QVERIFY(policies.saveDialog(domain, 0));
        } else {
            domain = u"shop.example"_s;
            QVERIFY(policies.clickRuleButton(domain, RuleListView::deletePart));
        }
        QTRY_COMPARE(policies.message(), policies.t().rtRuleNotSaved());
        RuleListView* list = policies.ruleList();
        if (change != u"delete") {
            const int row = policies.ruleRow(domain);
            QVERIFY(row >= 0);
            QCOMPARE(list->subtitleOf(row), policies.t().rtRuleNotSavedRow());
            QVERIFY(policies.accessibleRule(domain)
                        ->text(QAccessible::Description)
                        .startsWith(policies.t().rtRuleNotSavedRow()));
        } else {
            QCOMPARE(policies.ruleRow(domain), -1);
        }
        settle();
        QCOMPARE(policies.message(), policies.t().rtRuleNotSaved());

        // The next save that reaches the account takes every rule there.
        server.on("PUT", "/v1/me/policy", FakeResponse::json(200, nlohmann::json::object()));
        QVERIFY(policies.addRule(u"later.example"_s));
        QTRY_VERIFY(policies.policy().unsavedDomains().isEmpty());
        for (int row = 0; row < list->rowCount(); ++row) {
            QVERIFY(list->subtitleOf(row) != policies.t().rtRuleNotSavedRow());
        }
    }

    // A rule saved is told to a screen reader, wherever its focus is, and nothing is drawn for it
    // while the tunnel is down; a rule whose save did not reach the account is not told as saved.
    void aSavedRuleIsToldToAScreenReader_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("told");
        QTest::addRow("added") << u"add"_s << u"Shop.example"_s << true;
        QTest::addRow("edited") << u"edit"_s << u"video.example"_s << true;
        QTest::addRow("not saved") << u"unsaved"_s << u"lost.example"_s << false;
    }
    void aSavedRuleIsToldToAScreenReader() {
        QFETCH(QString, change);
        QFETCH(QString, value);
        QFETCH(bool, told);
        PoliciesWorld policies;
        QVERIFY(policies.open());
        AccessibilityListener heard;
        QVERIFY(policies.addRule(u"kept.example"_s));
        QTRY_VERIFY(heard.notifications().contains(policies.t().rtRuleSaved(u"kept.example"_s)));
        heard.clear();
        if (change == u"add") {
            QVERIFY(policies.addRule(value));
        } else if (change == u"edit") {
            QVERIFY(policies.openDialog(u"kept.example"_s));
            QVERIFY(policies.saveDialog(value));
        } else {
            policies.world.world.server().on(
                "PUT", "/v1/me/policy", FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
            QVERIFY(policies.addRule(value));
            QTRY_COMPARE(policies.message(), policies.t().rtRuleNotSaved());
        }
        const QString saved = policies.t().rtRuleSaved(value.toLower());
        if (!told) {
            settle();
            QCOMPARE(heard.notifications().count(saved), 0);
            return;
        }
        QTRY_COMPARE(heard.notifications().count(saved), 1);
        settle();
        QCOMPARE(heard.notifications().count(saved), 1);
        QCOMPARE(policies.message(), QString());
    }

    // The rule field is named as its dialog is, not by its example; the example describes it.
    void theRuleFieldIsNamedByItsDialog_data() {
        QTest::addColumn<bool>("editing");
        QTest::addRow("new rule") << false;
        QTest::addRow("editing a rule") << true;
    }
    void theRuleFieldIsNamedByItsDialog() {
        QFETCH(bool, editing);
        PoliciesWorld policies;
        QVERIFY(policies.open());
        if (editing) {
            QVERIFY(policies.addRule(u"a.example"_s));
        }
        QVERIFY(policies.openDialog(editing ? u"a.example"_s : QString()));
        QLineEdit* edit = policies.inDialog<TextField>(u"policies-rule-value"_s)->lineEdit();
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(edit);
        QCOMPARE(field->text(QAccessible::Name),
                 editing ? policies.t().rtEditRule() : policies.t().rtAddRuleTitle());
        QCOMPARE(field->text(QAccessible::Description), policies.t().rtRuleValueHint());
    }

    // In the narrow window the Locations/Policies switch stands under the view: Tab meets the
    // policies (the categories and the rules, which come after the view was laid out) before it.
    void inTheNarrowWindowTabMeetsTheListBeforeTheSwitch() {
        PoliciesWorld policies;
        QVERIFY(policies.open(QSize(420, 860)));
        QVERIFY(policies.addRule(u"a.example"_s));
        QVERIFY(policies.addRule(u"b.example"_s));
        QTRY_VERIFY(policies.ruleList()->isVisible());
        auto* segments = policies.find<SegmentedButton>(u"routes-segments"_s);
        QVERIFY(segments);
        QWidget* from = policies.find(u"policies-add-rule"_s);
        from->setFocus(Qt::TabFocusReason);
        QStringList walk;
        for (int step = 0; step < 12; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            walk.append(focus ? focus->objectName() : QString());
            if (focus && segments->isAncestorOf(focus)) {
                break;
            }
        }
        const qsizetype category = walk.indexOf(u"policies-category-ads"_s);
        const qsizetype list = walk.indexOf(u"policies-rule-list"_s);
        const qsizetype switchAt =
            walk.isEmpty() || !walk.last().startsWith(u"routes-segments"_s) ? -1 : walk.size() - 1;
        QVERIFY2(category >= 0 && list > category && switchAt == list + 1,
                 qPrintable(walk.join(u", "_s)));
    }

    // "No rules yet" only when there are neither categories nor rules; an inactive status with
    // categories still lists them.
    void emptyTextOnlyWithoutCategoriesAndRules() {
        PoliciesWorld policies;
        QVERIFY(policies.open());
        QVERIFY(!policies.policy().status().active());
        QVERIFY(!policies.find(u"policies-no-rules"_s)->isVisible());
        QVERIFY(policies.find(u"policies-category-ads"_s)->isVisible());

        policies.engine().setResult("TavrikGetPolicyStatus", QByteArray(R"({"active": false})"));
        runTask(policies.policy().refresh());
        QTRY_VERIFY(policies.find(u"policies-no-rules"_s)->isVisible());
        QVERIFY(!policies.find(u"policies-category-ads"_s));
        QVERIFY(policies.addRule(u"x.example"_s));
        QVERIFY(!policies.find(u"policies-no-rules"_s)->isVisible());
    }
};

QTEST_MAIN(ScreensPoliciesTest)
#include "tst_screens_policies.moc"
