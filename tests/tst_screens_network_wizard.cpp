// The network settings section (DNS upstream with its picker, IPv6 blocking), the help sheets
// behind setting titles, and the setup wizard that turns five answers into tunnel settings.

#include "app/tavrik_app.h"
#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/onboarding/setup_wizard.h"
#include "screens/settings/help_button.h"
#include "screens/settings/network_settings_section.h"
#include "screens/shell/main_screen.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/held_tunnel.h"
#include "support/run_task.h"
#include "toolkit/app_fonts.h"
#include "toolkit/list_row.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/text_field.h"
#include "toolkit/toggle_switch.h"
#include "widgets/dns_presets.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(CustomDnsEntry::Kind)
Q_DECLARE_METATYPE(TunnelState)

namespace {

// The client signed in on the demo world, the main screen up.
struct SignedIn {
    // `seed` stores the settings an earlier run left, before the client loads them.
    explicit SignedIn(const std::function<void(MemorySettingsStore&)>& seed = {},
                      QSize size = QSize(1280, 800),
                      std::optional<TunnelProvider::Timing> timing = std::nullopt) {
        // The session has to be in the world before start(), so that the client comes up signed
        // in.
        world.storeSession();
        // The default seed is an empty std::function, and calling one of those throws, hence the
        // check.
        if (seed) {
            seed(world.settings);
        }
        // Without a value the world keeps its own timings; only the tests that hold the tunnel in
        // a state pass some.
        if (timing) {
            world.tunnelTiming = *timing;
        }
        // Everything the client reads as it starts (session, seeded settings, timings) is in place
        // by now, so this line stays last in the constructor.
        app = &world.start(size);
    }

    // Waits in two steps, first for the world's data and then up to five seconds for the main
    // screen to exist under the window. It returns false on a timeout instead of failing, so the
    // caller wraps it in QVERIFY to stop the test there.
    bool ready() {
        return world.waitLoaded() &&
               QTest::qWaitFor([this] { return app->window().findChild<MainScreen*>(); }, 5000);
    }

    // Searches the whole tree under the window and gives null when no widget of that name and type
    // exists. The tests use that null to see that a picker, a sheet or the wizard has gone.
    template <typename T = QWidget> T* find(const QString& name) const {
        return app->window().findChild<T*>(name);
    }
    // A missing label reads as an empty string, so a polling comparison with a real text can run
    // before the label exists.
    QString text(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    // A failed QVERIFY2 returns from this helper only: the failure is recorded, but the calling
    // test runs on to its next line. The visibility check matters because a press is sent straight
    // to the widget, which a user could not reach while it is hidden.
    void click(const QString& name) const {
        auto* widget = find<QWidget>(name);
        QVERIFY2(widget, qPrintable(name));
        QVERIFY2(widget->isVisible(), qPrintable(name));
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // Expected texts come from the catalogue the window itself uses, so the comparisons do not
    // depend on the language.
    const AppLocalizations& t() const { return *AppLocalizations::of(&app->window()); }
    TunnelProvider& tunnel() const { return app->tunnel(); }

    // The section on a page of its own over the main screen, as the settings tab places it.
    NetworkSettingsSection* showSection() {
        // The page goes through the client's navigator, which puts the section under the window,
        // where find() looks.
        auto* page = new Page;
        auto* section = new NetworkSettingsSection(app->tunnel());
        page->setBody(section);
        app->navigator().show(page);
        return section;
    }

    AppWorld world;
    // Set from a reference in the constructor, so it is not null in any method.
    TavrikApp* app = nullptr;
};

// The tunnel settings the wizard may write, as stored.
struct TunnelKeys {
    // Optionals keep a key that was never stored apart from one stored as false. A wizard that
    // wrote a default of false over an absent key would therefore show up as a change.
    std::optional<bool> systemKillSwitch, disableIpv6, killSwitch, autostart, autoConnect;
    std::optional<QString> dnsUpstream;

    // The values fill the members by position. The first five share one type, so swapping two of
    // them would still compile and compare the wrong settings; keep this order equal to the
    // declaration.
    static TunnelKeys read(const SettingsStore& settings) {
        return {settings.getBool(u"system_kill_switch"_s), settings.getBool(u"disable_ipv6"_s),
                settings.getBool(u"kill_switch"_s),        settings.getBool(u"autostart"_s),
                settings.getBool(u"auto_connect"_s),       settings.getString(u"dns_upstream"_s)};
    }
    bool operator==(const TunnelKeys&) const = default;
};

// The engine calls the wizard may make.
QList<int> engineCalls(StandInEngine& engine) {
    // The counts run from the start of the world and may already be above zero when the wizard
    // opens. Compare them with an earlier snapshot, not with zero; the fixed order makes two
    // snapshots comparable as lists.
    return {engine.callCount("TavrikSetKillSwitch"), engine.callCount("TavrikInstallAutostart"),
            engine.callCount("TavrikUninstallAutostart"), engine.callCount("TavrikSetDNSUpstream")};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test of the same name. A test with rows runs once per row, each time with a new SignedIn
// where it uses one, so no settings pass from row to row.
class ScreensNetworkWizardTest : public QObject {
    Q_OBJECT

private slots:
    // --- DNS presets and entries ---------------------------------------------------------------

    void shortLabelOfAnUpstream_data() {
        QTest::addColumn<QString>("upstream");
        QTest::addColumn<QString>("label");
        QTest::addRow("Cloudflare") << u"1.1.1.1:53"_s << u"Cloudflare"_s;
        QTest::addRow("Google") << u"8.8.8.8:53"_s << u"Google"_s;
        QTest::addRow("Quad9") << u"9.9.9.9:53"_s << u"Quad9"_s;
        QTest::addRow("AdGuard") << u"94.140.14.14:53"_s << u"AdGuard"_s;
        // A preset is recognised by its full stored form, port included, so the bare host is shown
        // as it stands and not as Quad9.
        QTest::addRow("a preset's host without a port") << u"9.9.9.9"_s << u"9.9.9.9"_s;
        // Port 53 is the default and is dropped from the label; the next row shows that another
        // port stays.
        QTest::addRow("other, port 53") << u"10.0.0.1:53"_s << u"10.0.0.1"_s;
        QTest::addRow("other, port 5353") << u"10.0.0.1:5353"_s << u"10.0.0.1:5353"_s;
        QTest::addRow("port 153 is not 53") << u"10.0.0.1:153"_s << u"10.0.0.1:153"_s;
        // The brackets go together with the default port. With another port, as in the next row,
        // both stay, because without brackets the port could not be told from the last group of
        // the address.
        QTest::addRow("IPv6, port 53") << u"[2606:4700::1111]:53"_s << u"2606:4700::1111"_s;
        QTest::addRow("IPv6, port 853") << u"[2606:4700::1111]:853"_s << u"[2606:4700::1111]:853"_s;
    }
    void shortLabelOfAnUpstream() {
        QFETCH(QString, upstream);
        QFETCH(QString, label);
        QCOMPARE(dnsShortLabel(upstream), label);
    }

    // A typed upstream is an IPv4 or IPv6 address with an optional port 1..65535; anything else
    // is refused, since the engine would resolve every name through it.
    void customEntry_data() {
        QTest::addColumn<QString>("typed");
        // A column of this enum needs the metatype declared at the top, as test data is stored and
        // fetched by metatype.
        QTest::addColumn<CustomDnsEntry::Kind>("kind");
        QTest::addColumn<QString>("stored");
        using Kind = CustomDnsEntry::Kind;
        // Spaces and tabs around the entry are trimmed, and an address without a port is stored
        // with port 53.
        QTest::addRow("IPv4 in spaces") << u"  1.0.0.1 \t"_s << Kind::address << u"1.0.0.1:53"_s;
        QTest::addRow("IPv4 with a port")
            << u"1.0.0.1:5353"_s << Kind::address << u"1.0.0.1:5353"_s;
        // Ports 1 and 65535 are the ends of the accepted range; the rows for 0 and 65536 further
        // down lie just outside it.
        QTest::addRow("port 1") << u"1.0.0.1:1"_s << Kind::address << u"1.0.0.1:1"_s;
        QTest::addRow("port 65535") << u"1.0.0.1:65535"_s << Kind::address << u"1.0.0.1:65535"_s;
        // Without brackets every colon belongs to the address, so no port is looked for: the
        // address is put in brackets and gets port 53.
        QTest::addRow("IPv6") << u"2606:4700::1111"_s << Kind::address << u"[2606:4700::1111]:53"_s;
        QTest::addRow("IPv6 in brackets")
            << u"[2606:4700::1111]"_s << Kind::address << u"[2606:4700::1111]:53"_s;
        QTest::addRow("IPv6 with a port")
            << u"[2606:4700::1111]:853"_s << Kind::address << u"[2606:4700::1111]:853"_s;
        // The mapped form stays an IPv6 address and is not reduced to 1.2.3.4.
        QTest::addRow("IPv4-mapped IPv6")
            << u"::ffff:1.2.3.4"_s << Kind::address << u"[::ffff:1.2.3.4]:53"_s;
        // Empty and blank entries are a kind of their own, not invalid ones: the picker closes on
        // them without an error.
        QTest::addRow("empty") << QString() << Kind::empty << QString();
        QTest::addRow("blank") << u"   "_s << Kind::empty << QString();
        QTest::addRow("port 0") << u"1.0.0.1:0"_s << Kind::invalid << QString();
        QTest::addRow("port 65536") << u"1.0.0.1:65536"_s << Kind::invalid << QString();
        // A colon announces a port, so a missing number is refused and not filled in with 53.
        QTest::addRow("colon without a port") << u"1.0.0.1:"_s << Kind::invalid << QString();
        QTest::addRow("two ports") << u"1.0.0.1:53:53"_s << Kind::invalid << QString();
        QTest::addRow("octet above 255") << u"256.1.1.1"_s << Kind::invalid << QString();
        QTest::addRow("three octets") << u"1.2.3"_s << Kind::invalid << QString();
        // Some address parsers read a leading zero as octal, which would turn 010 into 8. Refusing
        // the form avoids two readings of one entry.
        QTest::addRow("leading zero") << u"010.0.0.1"_s << Kind::invalid << QString();
        QTest::addRow("host name") << u"dns.google"_s << Kind::invalid << QString();
        // Only the ends are trimmed; a space between address and port makes the entry invalid.
        QTest::addRow("space inside") << u"1.2.3.4 :53"_s << Kind::invalid << QString();
        QTest::addRow("text after the address") << u"1.2.3.4;x"_s << Kind::invalid << QString();
        QTest::addRow("IPv6 zone") << u"fe80::1%eth0"_s << Kind::invalid << QString();
        QTest::addRow("IPv6 port without a colon")
            << u"[2606:4700::1111]53"_s << Kind::invalid << QString();
        // Brackets are accepted around IPv6 only, though the address inside would be valid on its
        // own.
        QTest::addRow("IPv4 in brackets") << u"[1.2.3.4]:53"_s << Kind::invalid << QString();
    }
    void customEntry() {
        QFETCH(QString, typed);
        QFETCH(CustomDnsEntry::Kind, kind);
        QFETCH(QString, stored);
        const CustomDnsEntry entry = CustomDnsEntry::parse(typed);
        QCOMPARE(entry.kind, kind);
        // The address is compared for refused and empty entries too: it has to be empty there, so
        // a caller can't pick up half-parsed text.
        QCOMPARE(entry.address, stored);
    }

    // --- Network settings section --------------------------------------------------------------

    // The row shows the short label of the upstream; the picker marks the preset it is, or none;
    // picking a preset stores it and closes the picker.
    void pickerMarksTheUpstreamAndChooses_data() {
        QTest::addColumn<QString>("upstream");
        QTest::addColumn<QString>("label");
        // An empty value stands for no marked preset: it equals none of the keys, so the loop
        // expects every row unchecked.
        QTest::addColumn<QString>("marked");
        QTest::addRow("Quad9") << u"9.9.9.9:53"_s << u"Quad9"_s << u"quad9"_s;
        QTest::addRow("Quad9's host without a port") << u"9.9.9.9"_s << u"9.9.9.9"_s << QString();
        QTest::addRow("custom") << u"10.0.0.1:5353"_s << u"10.0.0.1:5353"_s << QString();
    }
    void pickerMarksTheUpstreamAndChooses() {
        QFETCH(QString, upstream);
        QFETCH(QString, label);
        QFETCH(QString, marked);
        // The seed runs inside the constructor, before the client starts, so capturing the row's
        // values by reference is fine and the client finds the upstream as if an earlier run had
        // stored it.
        SignedIn s([&](MemorySettingsStore& settings) {
            settings.setString(u"dns_upstream"_s, upstream);
        });
        QVERIFY(s.ready());
        s.showSection();
        QTRY_COMPARE(s.text(u"dns-value"_s), label);
        s.click(u"dns-row"_s);
        QTRY_VERIFY(s.find(u"dns-picker"_s));
        // Walks the same preset list the program offers, so a preset added there is checked here
        // without a change, provided its row is named by its key.
        for (const DnsPreset& preset : dnsPresets()) {
            auto* row = s.find<ListRow>(u"dns-preset-"_s + preset.key);
            QVERIFY(row);
            // The preset holds a pointer to a catalogue method, not a text, so the label is
            // obtained by calling it on the current catalogue.
            QCOMPARE(row->title(), (s.t().*preset.pickerLabel)());
            QCOMPARE(row->isChecked(), preset.key == marked);
        }
        s.click(u"dns-preset-google"_s);
        // The picker's closing is the only thing waited for. The provider, the store and the row
        // are then compared at once, so all three have to be up to date by the time the picker is
        // gone.
        QTRY_VERIFY(!s.find(u"dns-picker"_s));
        QCOMPARE(s.tunnel().dnsUpstream(), u"8.8.8.8:53"_s);
        QCOMPARE(s.world.settings.getString(u"dns_upstream"_s), std::optional(u"8.8.8.8:53"_s));
        QCOMPARE(s.text(u"dns-value"_s), u"Google"_s);
    }

    // The custom entry: Enter and the check button do the same; a blank entry closes the picker
    // and stores nothing; an entry that is no address shows the catalogue's error, keeps the picker
    // open and changes nothing until it is corrected.
    void customEntryFromThePicker_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byButton");
        // Empty means that the upstream must stay as it was, which holds for blank entries and
        // refused ones alike.
        QTest::addColumn<QString>("stored");
        QTest::addRow("address in spaces, Enter") << u" 1.0.0.1 "_s << false << u"1.0.0.1:53"_s;
        QTest::addRow("address with a port, button")
            << u"1.0.0.1:5353"_s << true << u"1.0.0.1:5353"_s;
        QTest::addRow("IPv6, Enter") << u"2606:4700::1111"_s << false << u"[2606:4700::1111]:53"_s;
        QTest::addRow("blank, button") << u"  "_s << true << QString();
        QTest::addRow("not an address, Enter") << u"1.2.3"_s << false << QString();
        QTest::addRow("not an address, button") << u"dns.google"_s << true << QString();
    }
    void customEntryFromThePicker() {
        QFETCH(QString, typed);
        QFETCH(bool, byButton);
        QFETCH(QString, stored);
        SignedIn s;
        QVERIFY(s.ready());
        s.showSection()->openDnsPicker();
        QTRY_VERIFY(s.find(u"dns-picker"_s));
        // Nothing is seeded here, so this is whatever upstream the provider starts with; the cases
        // that store nothing compare against it.
        const QString before = s.tunnel().dnsUpstream();
        auto* field = s.find<TextField>(u"dns-custom-field"_s);
        QVERIFY(field);
        QCOMPARE(field->text(), QString());
        // The text is typed key by key into the inner line edit, so the field sees the same edits
        // as from a user, not a text set from code.
        QTest::keyClicks(field->lineEdit(), typed);
        if (byButton) {
            s.click(u"dns-custom-submit"_s);
        } else {
            QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        }
        // A blank and a refused entry both have an empty `stored`, so the parser, which has its
        // own test above, tells which outcome to expect.
        const bool refused = CustomDnsEntry::parse(typed).kind == CustomDnsEntry::Kind::invalid;
        if (refused) {
            // The picker is open already, so a polling check would pass at once. Pending work runs
            // first, to give a wrong closing the chance to happen.
            settle();
            QVERIFY(s.find(u"dns-picker"_s));
            QCOMPARE(field->errorText(), AppLocalizations::of(field)->dnsCustomInvalid());
            QCOMPARE(s.tunnel().dnsUpstream(), before);
            // Any edit clears the error, without waiting for a valid entry: "1.2.3" becomes
            // "1.2.", which is still no address, yet the error text goes.
            QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
            QCOMPARE(field->errorText(), QString());
            return;
        }
        QTRY_VERIFY(!s.find(u"dns-picker"_s));
        QCOMPARE(s.tunnel().dnsUpstream(), stored.isEmpty() ? before : stored);
    }

    // The IPv6 switch follows the setting and is locked, with its hint, exactly while the tunnel
    // is connecting or connected; the DNS row stays open in every state. Each state is held in the
    // engine while the switch is looked at and pressed.
    void ipv6SwitchFollowsTheTunnelState_data() {
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<bool>("locked");
        QTest::addRow("disconnected") << TunnelState::disconnected << false;
        QTest::addRow("connecting") << TunnelState::connecting << true;
        QTest::addRow("connected") << TunnelState::connected << true;
        QTest::addRow("disconnecting") << TunnelState::disconnecting << false;
        QTest::addRow("error") << TunnelState::error << false;
    }
    void ipv6SwitchFollowsTheTunnelState() {
        QFETCH(TunnelState, state);
        QFETCH(bool, locked);
        // The timings that go with held_tunnel have to be passed at construction, as the client is
        // already running once SignedIn exists.
        SignedIn s({}, QSize(1280, 800), held_tunnel::timing());
        QVERIFY(s.ready());
        TunnelProvider& tunnel = s.tunnel();
        // Wait for at least one config before driving the tunnel, so that a connect has something
        // to start.
        QTRY_VERIFY(!tunnel.configs().empty());
        s.showSection();
        auto* toggle = s.find<ToggleSwitch>(u"ipv6-switch"_s);
        auto* row = s.find<ListRow>(u"ipv6-row"_s);
        QTRY_VERIFY(toggle && toggle->isVisible());
        QCOMPARE(toggle->isChecked(), tunnel.disableIpv6());
        // The provider's value and the stored one are kept apart, because the key may be absent
        // while the provider still reports a value. A press on the locked switch must leave an
        // absent key absent.
        const bool initial = tunnel.disableIpv6();
        const std::optional<bool> stored = s.world.settings.getBool(u"disable_ipv6"_s);

        StandInEngine& engine = s.world.engine.engine();
        // The task, if there is one, is still running while the checks below look at the state, so
        // it has to live until release() takes it at the end.
        const std::optional<RunningTask<void>> held = held_tunnel::hold(tunnel, engine, state);
        QCOMPARE(tunnel.state(), state);
        QCOMPARE(toggle->isEnabled(), !locked);
        QCOMPARE(row->subtitle(), locked ? s.t().disableIPv6LockedHint() : s.t().disableIPv6Desc());
        // A disabled widget ignores mouse presses, so one press serves both cases: locked, the
        // setting keeps its initial value; open, it flips, and the switch and the store follow.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(tunnel.disableIpv6(), locked ? initial : !initial);
        QCOMPARE(toggle->isChecked(), tunnel.disableIpv6());
        QCOMPARE(s.world.settings.getBool(u"disable_ipv6"_s),
                 locked ? stored : std::optional(!initial));
        QVERIFY(s.find<ListRow>(u"dns-row"_s)->isEnabled());

        // Lets the held call finish before the world is torn down. A new check on the held state
        // belongs above this line.
        held_tunnel::release(engine, held);
    }

    // A held connect locks the switch until it ends: when the start fails, and when the
    // connection it made is ended.
    void ipv6SwitchUnlocksWhenTheConnectFailsOrEnds_data() {
        QTest::addColumn<bool>("startFails");
        QTest::addRow("the start fails") << true;
        QTest::addRow("the connection ends") << false;
    }
    void ipv6SwitchUnlocksWhenTheConnectFailsOrEnds() {
        QFETCH(bool, startFails);
        SignedIn s({}, QSize(1280, 800), held_tunnel::timing());
        QVERIFY(s.ready());
        TunnelProvider& tunnel = s.tunnel();
        QTRY_VERIFY(!tunnel.configs().empty());
        s.showSection();
        auto* toggle = s.find<ToggleSwitch>(u"ipv6-switch"_s);
        auto* row = s.find<ListRow>(u"ipv6-row"_s);
        QTRY_VERIFY(toggle && toggle->isVisible());
        StandInEngine& engine = s.world.engine.engine();
        const std::optional<RunningTask<void>> connecting =
            held_tunnel::hold(tunnel, engine, TunnelState::connecting);
        QCOMPARE(tunnel.state(), TunnelState::connecting);
        QVERIFY(!toggle->isEnabled());

        if (startFails) {
            // Queued while the start call is still held, so that this call, once released, ends
            // with the failure text.
            engine.queueResult("TavrikStartDesktopVPN", QByteArray("dial failed"));
        }
        held_tunnel::release(engine, connecting);
        if (startFails) {
            // The state is compared without polling, so release() has to have carried the connect
            // through to its end.
            QCOMPARE(tunnel.state(), TunnelState::error);
        } else {
            QCOMPARE(tunnel.state(), TunnelState::connected);
            // Reaching connected must not unlock the switch: the lock spans both states and ends
            // with the disconnect below.
            QVERIFY(!toggle->isEnabled());
            QCOMPARE(row->subtitle(), s.t().disableIPv6LockedHint());
            succeeded(runTask(tunnel.disconnect()));
            QCOMPARE(tunnel.state(), TunnelState::disconnected);
        }
        QVERIFY(toggle->isEnabled());
        QCOMPARE(row->subtitle(), s.t().disableIPv6Desc());
        // Being enabled is not enough; a press has to change the setting again after the lock is
        // lifted.
        const bool before = tunnel.disableIpv6();
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(tunnel.disableIpv6(), !before);
    }

    // In a narrow window the rows' texts wrap, and the card grows to hold them.
    void rowsAreNotClippedInANarrowWindow() {
        SignedIn s({}, QSize(420, 860));
        QVERIFY(s.ready());
        // An address in brackets with a port other than 53 is shown in full, which gives the DNS
        // row a long value to fit. The call is not awaited; the row is measured only after
        // settle().
        fireAndForget(s.tunnel().setDnsUpstream(u"[2606:4700::1111]:853"_s), u"test"_s);
        auto* page = new Page;
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->addWidget(new NetworkSettingsSection(s.tunnel()));
        // The stretch takes up the spare height of the page. Without it the section could be
        // pulled taller than it needs, and the height check would pass even for rows that ask for
        // too little.
        column->addStretch(1);
        page->setBody(body);
        s.app->navigator().show(page);
        QTRY_VERIFY(s.find(u"ipv6-row"_s) && s.find(u"ipv6-row"_s)->isVisible());
        settle();
        for (const QString& name : {u"dns-row"_s, u"ipv6-row"_s}) {
            QWidget* row = s.find(name);
            // The row must be at least as tall as its contents need at its real width. The second
            // check shows that the case is a real one: the row needs more height here than at 2000
            // pixels, so something did wrap.
            QVERIFY2(row->height() >= row->heightForWidth(row->width()), qPrintable(name));
            QVERIFY2(row->heightForWidth(row->width()) > row->heightForWidth(2000),
                     qPrintable(name));
        }
    }

    // The help button behind the DNS title explains the setting in a sheet (and does not open the
    // picker of the row it sits in).
    void helpSheetExplainsTheSetting() {
        SignedIn s;
        QVERIFY(s.ready());
        s.showSection();
        auto* help = s.find<HelpButton>(u"dns-help"_s);
        QTRY_VERIFY(help && help->isVisible());
        QCOMPARE(help->toolTip(), s.t().dns());
        // Named for what it explains, apart from the row it sits in.
        QCOMPARE(help->accessibleName(), s.t().helpAbout(s.t().dns()));
        QCOMPARE(help->size(), QSize(26, 26));
        QTest::mouseClick(help, Qt::LeftButton);
        QTRY_VERIFY(s.find(u"help-sheet"_s));
        QVERIFY(!s.find(u"dns-picker"_s));
        QCOMPARE(s.text(u"help-sheet-title"_s), s.t().dns());
        QCOMPARE(s.text(u"help-sheet-body"_s), s.t().helpDnsBody());
        QCOMPARE(s.text(u"help-sheet-when-heading"_s), s.t().helpWhenToEnable());
        QCOMPARE(s.text(u"help-sheet-when"_s), s.t().helpDnsWhen());
        auto* close = s.find<QPushButton>(u"help-sheet-close"_s);
        QCOMPARE(close->text(), s.t().closeLabel());
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!s.find(u"help-sheet"_s));

        // The second sheet is opened only after the first has gone, so the lookups by name can't
        // return the old sheet's texts.
        s.click(u"ipv6-help"_s);
        QTRY_VERIFY(s.find(u"help-sheet"_s));
        QCOMPARE(s.text(u"help-sheet-body"_s), s.t().helpDisableIpv6Body());
        QCOMPARE(s.text(u"help-sheet-when"_s), s.t().helpDisableIpv6When());
    }

    // A title with room for it stays on one line beside its button, centred on it, in each script
    // and direction: a Persian title with a Latin word in it measures wider as the label lays it
    // out than by its advance, and a Persian line stands taller than the Latin face's.
    void helpfulTitleWithRoomStaysOnOneLine_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addRow("Latin") << u"TLS fingerprint"_s << Qt::LeftToRight;
        QTest::addRow("Persian with a Latin word") << u"الگوی TLS مرورگر"_s << Qt::RightToLeft;
        QTest::addRow("Persian") << u"اجرا با روشن شدن رایانه"_s << Qt::RightToLeft;
        QTest::addRow("Chinese") << u"TLS 指纹"_s << Qt::LeftToRight;
    }
    void helpfulTitleWithRoomStaysOnOneLine() {
        QFETCH(QString, title);
        QFETCH(Qt::LayoutDirection, direction);
        // No client is started in this test, so the fonts are loaded here; the measurements depend
        // on the faces in use.
        loadApplicationFonts();
        HelpfulTitle helpful(title, u"Body"_s, u"When"_s);
        helpful.setLayoutDirection(direction);
        helpful.show();
        // The title's own size hint is the tightest size at which it promises one line, so a hint
        // even slightly too narrow makes the text wrap and the test fail.
        helpful.resize(helpful.sizeHint());
        auto* text = helpful.findChild<QLabel*>(u"helpful-title-text"_s);
        // One line as tall as its script's face makes it.
        const int oneLine =
            text->fontMetrics()
                .boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), 0, title)
                .height();
        // The expected height comes from measuring the title in a practically unlimited rectangle
        // with no wrapping. If the label needs more at its real width, it has broken the line.
        QCOMPARE(text->heightForWidth(text->width()), oneLine);
        const int lineCentre = text->y() + oneLine / 2;
        QVERIFY2(std::abs(helpful.button()->geometry().center().y() - lineCentre) <= 1,
                 qPrintable(u"button centre %1, line centre %2"_s
                                .arg(helpful.button()->geometry().center().y())
                                .arg(lineCentre)));
    }

    // The title shrinks and wraps in a narrow row, the button staying right behind its text.
    void helpfulTitleKeepsTheButtonBehindTheText() {
        HelpfulTitle title(u"A rather long title of a setting"_s, u"Body"_s, u"When"_s);
        title.resize(2000, title.heightForWidth(2000));
        title.show();
        auto* text = title.findChild<QLabel*>(u"helpful-title-text"_s);
        // In a row of 2000 pixels the label keeps the width of its text and does not stretch, so
        // this serves as the natural width for the rest of the test.
        const int natural = text->width();
        QCOMPARE(title.button()->x(), natural + 4);
        // On one line the button is the taller part and sets the height of the row.
        QCOMPARE(title.heightForWidth(2000), HelpButton::kSize);

        // Leaves the text half of its natural width after the button and the gap of 4, so a
        // natural width of 200 gets 100 and has to wrap.
        const int narrow = natural / 2 + HelpButton::kSize + 4;
        title.resize(narrow, title.heightForWidth(narrow));
        QVERIFY(text->width() < natural);
        // QRect::right() is the last column inside the rectangle, x + width - 1, so a button flush
        // with the edge ends at narrow - 1.
        QCOMPARE(title.button()->geometry().right(), narrow - 1);
        QVERIFY(title.height() > HelpButton::kSize);

        title.setLayoutDirection(Qt::RightToLeft);
        title.resize(2000, title.heightForWidth(2000));
        // Mirrored, the text takes the right end of the row. With a natural width of 200 it covers
        // columns 1800 to 1999, the gap covers 1796 to 1799, and the button ends at 1795.
        QCOMPARE(title.button()->geometry().right(), 2000 - 1 - natural - 4);
    }

    // A title measured once measures itself again when its text or its face changes (a new
    // language, a theme's text style): its size, and its height at a narrow and a wide row, are
    // those of a title made with that text and face.
    void helpfulTitleMeasuresItsNewTextAndFace_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixels");
        // A pixel size of 0 keeps the face as it is, and an empty text, as in the last row, keeps
        // the first title, so each row changes one thing only.
        QTest::addRow("a longer text") << u"A rather long title of a setting"_s << 0;
        QTest::addRow("a Persian text") << u"اجرا با روشن شدن رایانه"_s << 0;
        QTest::addRow("a larger face") << QString() << 22;
    }
    void helpfulTitleMeasuresItsNewTextAndFace() {
        QFETCH(QString, text);
        QFETCH(int, pixels);
        loadApplicationFonts();
        const QString first = u"DNS"_s;
        HelpfulTitle changed(first, u"Body"_s, u"When"_s);
        auto* label = changed.findChild<QLabel*>(u"helpful-title-text"_s);
        const int narrow = 60 + HelpButton::kSize;
        // Measured once, as a layout would.
        QVERIFY(changed.sizeHint().isValid());
        // Both measurements must come before the change. Without them the title would be measured
        // for the first time afterwards, and a stale remembered size could not show.
        QVERIFY(changed.heightForWidth(narrow) > 0);
        const QString title = text.isEmpty() ? first : text;
        if (!text.isEmpty()) {
            changed.setTexts(text, u"Body"_s, u"When"_s);
        }
        // Taken from the label even when the size does not change, so that the fresh title below
        // is given exactly the same face.
        QFont face = label->font();
        if (pixels > 0) {
            face.setPixelSize(pixels);
            // The font is set on the inner label, not on the title, so the title has to notice the
            // change of its child by itself.
            label->setFont(face);
        }

        HelpfulTitle fresh(title, u"Body"_s, u"When"_s);
        fresh.findChild<QLabel*>(u"helpful-title-text"_s)->setFont(face);
        QCOMPARE(changed.sizeHint(), fresh.sizeHint());
        QCOMPARE(changed.minimumSizeHint(), fresh.minimumSizeHint());
        // The narrow width makes a long title wrap and the wide one does not, so remembered
        // heights are checked on both paths.
        for (const int width : {narrow, 2000}) {
            QCOMPARE(changed.heightForWidth(width), fresh.heightForWidth(width));
        }
    }

    // --- Setup wizard --------------------------------------------------------------------------

    // Skipping every question changes no tunnel setting and writes only "setup_wizard_seen"; the
    // summary then holds the saved-settings text. Step label, Back and the progress follow.
    void skippingEveryPageWritesOnlyTheSeenKey() {
        SignedIn s;
        QVERIFY(s.ready());
        // The wizard runs as a task beside the test: it opens here, the test presses its buttons,
        // and wait() below returns once it has closed.
        RunningTask<void> wizard(SetupWizard::show(&s.app->window(), s.tunnel(), s.world.settings));
        QTRY_VERIFY(s.find(u"SetupWizard"_s));
        // The snapshot is taken with the wizard already open, so any later difference comes from
        // its pages or its finish.
        const TunnelKeys keys = TunnelKeys::read(s.world.settings);
        const QList<int> calls = engineCalls(s.world.engine.engine());
        const auto progressFilled = [&s](qreal share) {
            QWidget* bar = s.find(u"wizard-progress"_s);
            const QImage image = bar->grab().toImage();
            const QColor primary = TavrikTheme::of(bar).colors.primary;
            // The bar is sampled 3 pixels to each side of the expected edge, which leaves room for
            // rounding. A bar of 600 pixels at one sixth is read near x 97, which must be filled,
            // and near 103, which must not. At a full share the second point lies beyond the bar
            // and is left out.
            const int edge = int(bar->width() * share);
            return image.pixelColor(std::max(0, edge - 3), 1) == primary &&
                   (edge + 3 >= bar->width() || image.pixelColor(edge + 3, 1) != primary);
        };

        // The label counts from 1 while step() counts from 0, so the first question is "1 of 5"
        // here and step 0 elsewhere.
        QCOMPARE(s.text(u"wizard-step"_s), s.t().wizardStep(1, 5));
        QVERIFY(!s.find(u"wizard-back"_s)->isVisible());
        QVERIFY(!s.find(u"wizard-next"_s)->isEnabled());
        QVERIFY(s.find(u"wizard-skip"_s)->isEnabled());
        // The five questions and the summary make six parts, and the page being shown counts as
        // filled, so the first question already stands at one sixth and the summary at the whole
        // bar.
        QVERIFY(progressFilled(1.0 / 6));
        for (int step = 0; step < SetupWizard::kQuestionCount; ++step) {
            s.click(u"wizard-skip"_s);
        }
        // Step 5, one past the last question's index, is the summary.
        QCOMPARE(s.find<SetupWizard>(u"SetupWizard"_s)->step(), 5);
        QVERIFY(!s.find(u"wizard-step"_s)->isVisible());
        QVERIFY(!s.find(u"wizard-skip"_s)->isVisible());
        QVERIFY(!s.find(u"wizard-next"_s)->isVisible());
        QVERIFY(progressFilled(1.0));
        QCOMPARE(s.text(u"wizard-summary-empty"_s), s.t().wizardDoneBody());
        QCOMPARE(s.app->window().findChildren<QWidget*>(u"wizard-summary-row"_s).size(), 0);

        s.click(u"wizard-finish"_s);
        succeeded(wizard.wait());
        // Polled, since the widget may outlive the end of the task by a moment.
        QTRY_VERIFY(!s.find(u"SetupWizard"_s));
        QCOMPARE(s.world.settings.getBool(SetupWizard::kSeenKey), std::optional(true));
        QVERIFY(TunnelKeys::read(s.world.settings) == keys);
        QCOMPARE(engineCalls(s.world.engine.engine()), calls);
    }

    // Every answer reaches the tunnel at the finish; Next waits for a choice; an answer given,
    // left with Back and skipped afterwards stays.
    void answersReachTheTunnel() {
        SignedIn s;
        QVERIFY(s.ready());
        RunningTask<void> wizard(SetupWizard::show(&s.app->window(), s.tunnel(), s.world.settings));
        QTRY_VERIFY(s.find(u"SetupWizard"_s));
        // The client may have installed the autostart before the wizard opened, so the test counts
        // from here.
        const int installs = s.world.engine.engine().callCount("TavrikInstallAutostart");

        s.click(u"wizard-choice-region-restrictive"_s);
        QVERIFY(s.find<QAbstractButton>(u"wizard-choice-region-restrictive"_s)->isChecked());
        QVERIFY(s.find(u"wizard-next"_s)->isEnabled());
        s.click(u"wizard-next"_s);
        QCOMPARE(s.text(u"wizard-step"_s), s.t().wizardStep(2, 5));
        // Whether Next is enabled depends on the page shown, not on any answer: the region has
        // been answered, this page has not.
        QVERIFY(!s.find(u"wizard-next"_s)->isEnabled());
        s.click(u"wizard-back"_s);
        QVERIFY(s.find<QAbstractButton>(u"wizard-choice-region-restrictive"_s)->isChecked());
        // Skip moves on without clearing the answer the page already holds; the first summary
        // value below shows that the region survived.
        s.click(u"wizard-skip"_s);
        s.click(u"wizard-choice-wifi-yes"_s);
        // The choices of a page exclude each other, so the later press wins and the summary shows
        // "no".
        s.click(u"wizard-choice-wifi-no"_s);
        QVERIFY(!s.find<QAbstractButton>(u"wizard-choice-wifi-yes"_s)->isChecked());
        s.click(u"wizard-next"_s);
        s.click(u"wizard-choice-autostart-yes"_s);
        s.click(u"wizard-next"_s);
        s.click(u"wizard-choice-dns-quad9"_s);
        s.click(u"wizard-next"_s);
        s.click(u"wizard-choice-auto-connect-yes"_s);
        s.click(u"wizard-next"_s);

        QStringList values;
        // The rows are compared as a list, so their order must follow the order of the questions
        // as well as their texts.
        for (QWidget* row : s.app->window().findChildren<QWidget*>(u"wizard-summary-row"_s)) {
            values.append(row->findChild<QLabel*>(u"wizard-summary-value"_s)->text());
        }
        QCOMPARE(values, (QStringList{s.t().wizardRegionRestrictive(), s.t().wizardWifiNo(),
                                      s.t().wizardAutostartYes(), s.t().wizardDnsQuad9(),
                                      s.t().wizardAutoConnectYes()}));

        // Turned on behind the wizard's back, just before the finish. Otherwise the Wi-Fi answer
        // "no" would find the kill switch off already, and the false expected below would not
        // prove that it was applied.
        succeeded(runTask(s.tunnel().setKillSwitch(true)));
        s.click(u"wizard-finish"_s);
        succeeded(wizard.wait());
        const TunnelKeys keys = TunnelKeys::read(s.world.settings);
        // The restrictive region sets two keys, the system kill switch and IPv6 blocking; each of
        // the other answers sets one.
        QCOMPARE(keys.systemKillSwitch, std::optional(true));
        QCOMPARE(keys.disableIpv6, std::optional(true));
        QCOMPARE(keys.killSwitch, std::optional(false));
        QCOMPARE(keys.autostart, std::optional(true));
        QCOMPARE(keys.dnsUpstream, std::optional(u"9.9.9.9:53"_s));
        QCOMPARE(keys.autoConnect, std::optional(true));
        QCOMPARE(s.world.engine.engine().callCount("TavrikInstallAutostart"), installs + 1);
        QCOMPARE(s.world.settings.getBool(SetupWizard::kSeenKey), std::optional(true));
        // An empty text means that no failure was reported while the answers were applied.
        QCOMPARE(s.app->messages().currentText(), QString());
    }

    // "Anywhere else" turns the system kill switch off and leaves IPv6 blocking as it was; an
    // autostart "no" removes the start with the computer in the engine.
    void standardRegionAndAutostartNo() {
        // Both keys start as true, so the one that must be turned off can be told from the one
        // that must stay.
        SignedIn s([](MemorySettingsStore& settings) {
            settings.setBool(u"system_kill_switch"_s, true);
            settings.setBool(u"disable_ipv6"_s, true);
        });
        QVERIFY(s.ready());
        RunningTask<void> wizard(SetupWizard::show(&s.app->window(), s.tunnel(), s.world.settings));
        QTRY_VERIFY(s.find(u"SetupWizard"_s));
        const int removals = s.world.engine.engine().callCount("TavrikUninstallAutostart");
        s.click(u"wizard-choice-region-standard"_s);
        s.click(u"wizard-next"_s);
        s.click(u"wizard-skip"_s);
        s.click(u"wizard-choice-autostart-no"_s);
        // The autostart page is step 2 and is still showing, as only its choice was pressed. Three
        // skips, for steps 2, 3 and 4, lead to the summary, and the first of them keeps the
        // autostart answer.
        for (int step = 2; step < SetupWizard::kQuestionCount; ++step) {
            s.click(u"wizard-skip"_s);
        }
        s.click(u"wizard-finish"_s);
        succeeded(wizard.wait());
        QCOMPARE(s.world.settings.getBool(u"system_kill_switch"_s), std::optional(false));
        QCOMPARE(s.world.settings.getBool(u"disable_ipv6"_s), std::optional(true));
        QCOMPARE(s.world.engine.engine().callCount("TavrikUninstallAutostart"), removals + 1);
        QCOMPARE(s.tunnel().autostart(), false);
    }

    // A refused autostart does not keep the later answers from the tunnel: DNS and auto-connect
    // are applied, the seen key is stored, the wizard closes and the failure is shown. Finish is
    // disabled while the answers are applied.
    void failingAutostartStillAppliesTheRest() {
        SignedIn s;
        QVERIFY(s.ready());
        StandInEngine& engine = s.world.engine.engine();
        RunningTask<void> wizard(SetupWizard::show(&s.app->window(), s.tunnel(), s.world.settings));
        QTRY_VERIFY(s.find(u"SetupWizard"_s));
        // The two skips pass the region and the Wi-Fi pages, so autostart is the first answer to
        // be applied here.
        s.click(u"wizard-skip"_s);
        s.click(u"wizard-skip"_s);
        s.click(u"wizard-choice-autostart-yes"_s);
        s.click(u"wizard-next"_s);
        s.click(u"wizard-choice-dns-adguard"_s);
        s.click(u"wizard-next"_s);
        s.click(u"wizard-choice-auto-connect-yes"_s);
        s.click(u"wizard-next"_s);

        // The delay keeps the install call hanging, which leaves time to see Finish disabled. The
        // refusal is queued beforehand and comes back when the call is released.
        engine.setDelay("TavrikInstallAutostart", 5000);
        engine.queueResult("TavrikInstallAutostart", "access denied");
        auto* finish = s.find<QPushButton>(u"wizard-finish"_s);
        QTest::mouseClick(finish, Qt::LeftButton);
        QTRY_VERIFY(!finish->isEnabled());
        // A second press while the first is still at work must do nothing; the install count of 1
        // below proves that the answers were not applied twice.
        QTest::mouseClick(finish, Qt::LeftButton);
        // The delay is set to 0 before the release, so that a later install call would not hang as
        // well.
        engine.setDelay("TavrikInstallAutostart", 0);
        engine.releaseDelays();
        succeeded(wizard.wait());

        QCOMPARE(engine.callCount("TavrikInstallAutostart"), 1);
        QCOMPARE(s.tunnel().autostart(), false);
        QCOMPARE(s.world.settings.getString(u"dns_upstream"_s),
                 std::optional(u"94.140.14.14:53"_s));
        QCOMPARE(s.world.settings.getBool(u"auto_connect"_s), std::optional(true));
        QCOMPARE(s.world.settings.getBool(SetupWizard::kSeenKey), std::optional(true));
        QTRY_VERIFY(!s.find(u"SetupWizard"_s));
        // The engine's own words are placed into the catalogue's message, so the reason for the
        // refusal reaches the user.
        QCOMPARE(s.app->messages().currentText(), s.t().amActionFailed(u"access denied"_s));
    }

    // In a narrow window long answers wrap inside their tiles: no page, nor the summary, is
    // wider than the window.
    void pagesFitANarrowWindow() {
        // The Russian catalogue is used for its long texts, and the locale is stored before the
        // start so that the first page is already built with it.
        SignedIn s([](MemorySettingsStore& settings) { settings.setString(u"locale"_s, u"ru"_s); },
                   QSize(360, 700));
        QVERIFY(s.ready());
        RunningTask<void> wizard(SetupWizard::show(&s.app->window(), s.tunnel(), s.world.settings));
        QTRY_VERIFY(s.find(u"SetupWizard"_s));
        QCOMPARE(s.find<QWidget>(u"SetupWizard"_s)->width(), 360);
        // A page fits when the scrolled contents are no wider than the viewport. The layout is
        // left to settle first, and an area that can't be found counts as not fitting.
        const auto fits = [&s](const QString& name) {
            settle();
            auto* area = s.find<QScrollArea>(name);
            return area && area->widget()->width() <= area->viewport()->width();
        };
        for (const QString& choice : {u"region-restrictive"_s, u"wifi-yes"_s, u"autostart-no"_s,
                                      u"dns-adguard"_s, u"auto-connect-yes"_s}) {
            // Cuts the page's name out of the choice: "region-restrictive" gives "region", and
            // "auto-connect-yes" keeps two parts and gives "auto-connect". "autostart-no" does not
            // begin with "auto-", so one part is right for it.
            const QString question = choice.section(u'-', 0, choice.startsWith(u"auto-"_s) ? 1 : 0);
            QVERIFY2(fits(u"wizard-page-"_s + question), qPrintable(question));
            s.click(u"wizard-choice-"_s + choice);
            s.click(u"wizard-next"_s);
        }
        QVERIFY(fits(u"wizard-summary-scroll"_s));
        // The wizard has to be closed for its task to end; only then can the test wait on it and
        // leave.
        s.click(u"wizard-close"_s);
        succeeded(wizard.wait());
    }

    // Worked by the keyboard alone, the focus moves with the step, forward and back, to the new
    // page's first choice, or to its Next when the page was answered, or to the finish; a second
    // press of the same key then never reaches the close button, which would discard everything.
    // A step is "choose" (the focused choice), or Tab to "next", "skip" or "back" and press it.
    void keyboardFocusFollowsTheStep_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("focus");
        // Answers four questions and so ends on the fifth, still unanswered; the last case adds
        // the "choose" and "next" that lead to the summary.
        const QStringList intoLast{u"choose"_s, u"next"_s, u"choose"_s, u"next"_s,
                                   u"choose"_s, u"next"_s, u"choose"_s, u"next"_s};
        // Space and Enter are both tried, since a button does not have to treat them alike.
        for (const auto& [key, name] : {std::pair{int(Qt::Key_Space), u"Space"_s},
                                        std::pair{int(Qt::Key_Return), u"Enter"_s}}) {
            QTest::addRow("%s on Next", qPrintable(name))
                << key << QStringList{u"choose"_s, u"next"_s} << 1 << u"wizard-choice-wifi-yes"_s;
            QTest::addRow("%s on Skip", qPrintable(name))
                << key << QStringList{u"skip"_s} << 1 << u"wizard-choice-wifi-yes"_s;
            // The page was answered before, so the focus goes to its Next and the same key leads
            // forward again.
            QTest::addRow("%s on Back to an answered step", qPrintable(name))
                << key << QStringList{u"choose"_s, u"next"_s, u"back"_s} << 0 << u"wizard-next"_s;
            QTest::addRow("%s on Back to a skipped step", qPrintable(name))
                << key << QStringList{u"skip"_s, u"back"_s} << 0
                << u"wizard-choice-region-restrictive"_s;
            QTest::addRow("%s on Next into an answered step", qPrintable(name))
                << key << QStringList{u"choose"_s, u"next"_s, u"back"_s, u"next"_s} << 1
                << u"wizard-choice-wifi-yes"_s;
            QTest::addRow("%s on the last Next", qPrintable(name))
                << key << (intoLast + QStringList{u"choose"_s, u"next"_s}) << 5
                << u"wizard-finish"_s;
        }
    }
    void keyboardFocusFollowsTheStep() {
        QFETCH(int, key);
        QFETCH(QStringList, steps);
        QFETCH(int, step);
        QFETCH(QString, focus);
        SignedIn s;
        QVERIFY(s.ready());
        s.app->window().activateWindow();
        // The focus is only dependable in an active window, so the test stops here if the window
        // can't be made active.
        QVERIFY(QTest::qWaitForWindowActive(&s.app->window()));
        RunningTask<void> wizard(SetupWizard::show(&s.app->window(), s.tunnel(), s.world.settings));
        QTRY_VERIFY(s.find(u"SetupWizard"_s));
        auto* page = s.find<SetupWizard>(u"SetupWizard"_s);
        const auto focused = [&s] { return s.app->window().focusWidget(); };
        const auto nameOf = [](QWidget* widget) {
            return widget ? widget->objectName() : u"(none)"_s;
        };
        QTRY_COMPARE(nameOf(focused()), u"wizard-choice-region-restrictive"_s);
        for (const QString& action : std::as_const(steps)) {
            if (action != u"choose"_s) {
                const QString button = u"wizard-"_s + action;
                // Twenty presses of Tab are the limit, so a button that the keyboard can't reach
                // fails the comparison below instead of looping for ever.
                for (int tab = 0; tab < 20 && nameOf(focused()) != button; ++tab) {
                    QTest::keyClick(focused(), Qt::Key_Tab);
                }
                QCOMPARE(nameOf(focused()), button);
            }
            // The key goes to whatever holds the focus. For "choose" that is the choice the wizard
            // itself focused, so a wrong focus after a step misleads every action that follows.
            QTest::keyClick(focused(), Qt::Key(key));
        }
        QCOMPARE(page->step(), step);
        QTRY_COMPARE(nameOf(focused()), focus);
        QWidget* now = focused();
        // A focus left on a hidden page or a disabled button would swallow the next key, so the
        // name alone is not enough.
        QVERIFY(now->isVisible() && now->isEnabled());
        QVERIFY(page->isAncestorOf(now));
        // On the summary the same key again would finish the wizard and apply the answers, so the
        // case ends here, through the close button.
        if (focus == u"wizard-finish"_s) {
            s.click(u"wizard-close"_s);
            succeeded(wizard.wait());
            return;
        }
        // The same key once more works the control that has the focus, and the wizard stays.
        QTest::keyClick(now, Qt::Key(key));
        settle();
        QVERIFY(s.find(u"SetupWizard"_s));
        // With the focus on Next the second press moves one step on, such as from 0 to 1; on a
        // choice it only selects it and the step stays.
        QCOMPARE(page->step(), focus == u"wizard-next"_s ? step + 1 : step);
        s.click(u"wizard-close"_s);
        succeeded(wizard.wait());
    }

    // Closing the wizard, by its cross or by Esc, applies nothing, even with every question
    // answered; the next opening starts afresh.
    void closingAppliesNothing_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::addRow("cross") << false;
        QTest::addRow("Esc") << true;
    }
    void closingAppliesNothing() {
        QFETCH(bool, byEscape);
        SignedIn s;
        QVERIFY(s.ready());
        s.app->window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.app->window()));
        // Taken before the wizard opens, so that a write made by the opening itself would count as
        // a change too.
        const TunnelKeys keys = TunnelKeys::read(s.world.settings);
        const QList<int> calls = engineCalls(s.world.engine.engine());
        RunningTask<void> wizard(SetupWizard::show(&s.app->window(), s.tunnel(), s.world.settings));
        QTRY_VERIFY(s.find(u"SetupWizard"_s));
        for (const QString& choice : {u"region-restrictive"_s, u"wifi-yes"_s, u"autostart-yes"_s,
                                      u"dns-google"_s, u"auto-connect-yes"_s}) {
            s.click(u"wizard-choice-"_s + choice);
            s.click(u"wizard-next"_s);
        }
        QCOMPARE(s.find<SetupWizard>(u"SetupWizard"_s)->step(), 5);
        auto* close = s.find<QAbstractButton>(u"wizard-close"_s);
        QCOMPARE(close->accessibleName(), s.t().closeLabel());
        if (byEscape) {
            QWidget* focused = s.app->window().focusWidget();
            // Esc is sent to the focused widget, as a keyboard would, and has to find its way up
            // to the wizard. Without a focused widget it goes to the wizard directly.
            QTest::keyClick(focused ? focused : s.find(u"SetupWizard"_s), Qt::Key_Escape);
        } else {
            QTest::mouseClick(close, Qt::LeftButton);
        }
        // Closing ends the task successfully, just as finishing does, so the result of the task
        // does not tell the two apart.
        succeeded(wizard.wait());
        settle();
        QVERIFY(TunnelKeys::read(s.world.settings) == keys);
        QCOMPARE(engineCalls(s.world.engine.engine()), calls);
        // contains() is stricter than reading the value: even a stored false would fail. The key
        // must not exist at all after a close.
        QVERIFY(!s.world.settings.contains(SetupWizard::kSeenKey));

        // A second wizard on the same window and settings must show none of the five answers given
        // before: first step, nothing checked, Next disabled.
        RunningTask<void> again(SetupWizard::show(&s.app->window(), s.tunnel(), s.world.settings));
        QTRY_VERIFY(s.find(u"SetupWizard"_s));
        QCOMPARE(s.find<SetupWizard>(u"SetupWizard"_s)->step(), 0);
        QVERIFY(!s.find<QAbstractButton>(u"wizard-choice-region-restrictive"_s)->isChecked());
        QVERIFY(!s.find(u"wizard-next"_s)->isEnabled());
        s.click(u"wizard-close"_s);
        succeeded(again.wait());
    }
};

// Supplies main() with the application object the widgets need. The .moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ScreensNetworkWizardTest)
#include "tst_screens_network_wizard.moc"
