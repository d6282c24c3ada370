// What a screen reader is told by the real window, heard as the platform's bridge hears it: what
// changes where the focus is not (the tunnel, progress and results, a value, a step, an error, a
// confirmation) is told once, and no secret is ever told.

#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "l10n/app_localizations.h"
#include "screens/connect/power_button.h"
#include "screens/lock/local_auth_gate.h"
#include "screens/shell/main_screen.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "services/engine/tavrik_ffi.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/accessibility_listener.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "support/screen_cases.h"
#include "support/widget_path.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/route.h"
#include "toolkit/text_field.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What a test changes of the settings a row shows.
enum class Setting { theme, language, dns, fingerprint, lockTiming };

// How a test session of the tunnel goes after its connect.
enum class Session { connects, refused, refusedAsUnpermitted, disconnected, dropped };

// Looks through the descendants of `top` that carry this object name and returns the line edit to
// type into: the inner editor when the named widget is a TextField, or the widget itself when it
// is a plain QLineEdit. Another kind of widget with the same name is passed over and the search
// goes on. The result is null when neither kind is found, so callers check it before use.
QLineEdit* editorOf(QWidget* top, const QString& name) {
    for (QWidget* widget : top->findChildren<QWidget*>(name)) {
        if (auto* field = qobject_cast<TextField*>(widget)) {
            return field->lineEdit();
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            return edit;
        }
    }
    return nullptr;
}

// The English texts that the data functions expect. They run before their test has built a window,
// so there is no window to take a catalogue from. It is loaded on the first call and kept until
// the program ends, so the returned reference stays valid.
const AppLocalizations& en() {
    static const std::unique_ptr<AppLocalizations> catalogue =
        lookupAppLocalizations(QLocale(u"en"_s));
    return *catalogue;
}

} // namespace

// QTest stores the cells of a data table as QVariant, so an enum used with addColumn and QFETCH
// has to be declared as a metatype. The macro specialises a Qt template and therefore stands at
// global scope, outside the unnamed namespace that holds the two enums.
Q_DECLARE_METATYPE(Session)
Q_DECLARE_METATYPE(Setting)

class TestScreenReader : public QObject {
    Q_OBJECT

private slots:
    // Typing, removing, replacing and clearing a password or a PIN tells a screen reader, and any
    // other program on the accessibility bus, one mask for each character, as the field draws
    // it; what a reader reads off the field is masks too.
    void secretsAreToldAsMasks_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("secret");
        QTest::addRow("sign-in password")
            << u"login, sign in"_s << u"login-password"_s << u"demo-Pa55"_s;
        QTest::addRow("sign-up password")
            << u"login, sign up"_s << u"signup-password"_s << u"demo-Pa55"_s;
        QTest::addRow("passphrase")
            << u"login by passphrase"_s << u"passphrase-passphrase"_s << u"amber tulip"_s;
        QTest::addRow("PIN set-up") << u"PIN setup"_s << u"pin-setup-input"_s << u"2580"_s;
        QTest::addRow("PIN prompt") << u"PIN prompt"_s << u"pin-prompt-input"_s << u"2580"_s;
    }
    void secretsAreToldAsMasks() {
        QFETCH(QString, screen);
        QFETCH(QString, field);
        QFETCH(QString, secret);
        AppWorld world;
        AccessibilityListener heard;
        // Declared out here so that the task showing the PIN prompt lives to the end of the test,
        // past the branch that starts it. It stays empty for the screens opened by openScreenCase,
        // and as a later local it is destroyed before `world`.
        std::optional<RunningTask<bool>> prompt;
        Route* top = nullptr;
        if (screen == u"PIN prompt"_s) {
            world.storeSession();
            TavrikApp& app = world.start();
            QVERIFY(world.waitLoaded());
            QTRY_COMPARE(app.gate().shown(), AuthGate::Shown::signedIn);
            // The prompt needs a PIN to ask for. This one is 1357 while the text typed below is
            // 2580, so the typing does not enter the right PIN.
            QVERIFY(runTask(app.lock().setPin(u"1357"_s)).value.value_or(false));
            prompt.emplace(showLocalAuthGate(app.gate().current(), u"Approve"_s));
            QTRY_COMPARE(app.navigator().top()->objectName(), u"pin-prompt-dialog"_s);
            top = app.navigator().top();
        } else {
            const ScreenCase* found = findScreenCase(screen);
            QVERIFY(found);
            top = openScreenCase(world, *found);
        }
        QVERIFY(top);
        QLineEdit* edit = editorOf(top, field);
        QVERIFY2(edit, qPrintable(field));
        // A widget gets the keyboard focus only in the active window, so the window is activated
        // before setFocus and the focus is then waited for.
        QApplication::setActiveWindow(edit->window());
        edit->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(edit->hasFocus());

        // Takes the field through each kind of edit. With 2580: typing gives 2580, Backspace
        // leaves 258, Home and Delete leave 58, Ctrl+A selects that, and the first key typed next
        // replaces the selection, ending at 2580 again. The comparison after it proves that the
        // keys really arrived; otherwise the checks on what was told would say little.
        QTest::keyClicks(edit, secret);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, secret);
        QCOMPARE(edit->text(), secret);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(access && access->textInterface());
        // Reads the field the way a screen reader does. The mask is taken from the first character
        // read, so the test depends on no particular mask character. It must be neither a letter,
        // a digit nor a space, and the whole text must be that one character repeated to the
        // length of the secret.
        const QString read = access->textInterface()->text(0, int(secret.size()));
        QCOMPARE(read.size(), secret.size());
        const QChar mask = read.at(0);
        QVERIFY2(!mask.isLetterOrNumber() && !mask.isSpace(), qPrintable(read));
        QCOMPARE(read, QString(secret.size(), mask));
        QCOMPARE(access->text(QAccessible::Value), read);
        QVERIFY(access->state().passwordEdit);
        // One more removal to be heard, this time of the whole text by a program call and not by
        // keys. It comes after the reads above, which need the text still in the field.
        edit->clear();

        // Gathers what the field's own events say was put in or taken out, leaving out empty
        // texts. The check that something was gathered matters: with an empty list the loop after
        // it would pass without having compared anything.
        QStringList sent;
        for (const AccessibilityListener::Heard& event : heard.about(edit)) {
            for (const QString& text : {event.inserted, event.removed}) {
                if (!text.isEmpty()) {
                    sent.append(text);
                }
            }
        }
        QVERIFY2(!sent.isEmpty(), "the field told nothing of its edits");
        for (const QString& text : std::as_const(sent)) {
            QVERIFY2(text == QString(text.size(), mask), qPrintable(sent.join(u" | "_s)));
        }
        // Here the events of every object count, not just the field's, since a label or a message
        // could repeat the secret too. The first three characters are searched for, such as 258 of
        // 2580, so a partly typed secret is found as well. A single letter would also turn up in
        // ordinary labels.
        for (const AccessibilityListener::Heard& event : heard.heard()) {
            for (const QString& text :
                 {event.name, event.description, event.value, event.inserted, event.removed}) {
                QVERIFY2(!text.contains(secret.left(3)),
                         qPrintable(event.objectName + u": "_s + text));
            }
        }
    }

    // Each change of the tunnel is told once as it happens, wherever the focus is: on another tab
    // (a rail item), or on the power button, which then tells no change of its own beside it.
    void tunnelChangesAreTold_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<Session>("session");
        QTest::addColumn<QStringList>("told");
        const QString connecting = en().connecting();
        const QString connected = en().connected();
        // Two tabs times five sessions give ten rows, with names such as "on Settings, dropped".
        // The expected texts are the same for both tabs, which is how the table states that the
        // place of the focus makes no difference.
        for (int tab : {int(MainScreen::settingsTab), int(MainScreen::connectTab)}) {
            const char* where =
                tab == MainScreen::connectTab ? "on the power button" : "on Settings";
            QTest::addRow("%s, connected", where)
                << tab << Session::connects << QStringList{connecting, connected};
            QTest::addRow("%s, refused", where)
                << tab << Session::refused
                << QStringList{connecting, en().a11yConnectionFailed(u"refused"_s)};
            // The engine's answer here is the code no_network_permission, but the user is to be
            // told the sentence from the catalogue. In the row before, the engine's text "refused"
            // is put into the message as it stands.
            QTest::addRow("%s, refused without network access", where)
                << tab << Session::refusedAsUnpermitted
                << QStringList{connecting, en().a11yConnectionFailed(en().noNetworkPermission())};
            QTest::addRow("%s, disconnected", where)
                << tab << Session::disconnected
                << QStringList{connecting, connected, en().disconnecting(), en().notConnected()};
            // A dropped tunnel goes straight from connected to the lost-connection message.
            // Neither "disconnecting" nor "not connected" may be told, which sets it apart from a
            // disconnect the user asked for.
            QTest::addRow("%s, dropped", where)
                << tab << Session::dropped
                << QStringList{connecting, connected, en().a11yConnectionLost()};
        }
    }
    void tunnelChangesAreTold() {
        QFETCH(int, tab);
        QFETCH(Session, session);
        QFETCH(QStringList, told);
        // Listening from the start, as a screen reader that runs before the client does.
        AccessibilityListener heard;
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        showTab(app, tab);
        TunnelProvider& tunnel = app.tunnel();
        QTRY_VERIFY(!tunnel.configs().empty());
        auto* main = app.window().findChild<MainScreen*>();
        QVERIFY(main);
        QApplication::setActiveWindow(&app.window());
        QWidget* focus = nullptr;
        if (tab == MainScreen::connectTab) {
            auto* power = app.window().findChild<PowerButton*>();
            QTRY_VERIFY(power && power->isVisible());
            focus = power->button();
        } else {
            focus = app.window().findChild<QWidget*>(u"main-rail-3"_s);
        }
        QVERIFY(focus);
        focus->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focus->hasFocus());

        // Forgets what was heard while the window started and the focus was moved, so the list
        // compared with `told` starts at the connect. From here to that comparison the test must
        // do nothing else that a reader would be told of.
        heard.clear();
        // The engine's answer is set before the connect that meets it, and the setting is undone
        // with nullopt right after. The three other sessions connect without an answer set here.
        if (session == Session::refused || session == Session::refusedAsUnpermitted) {
            world.engine.engine().setResult("TavrikStartDesktopVPN",
                                            session == Session::refused
                                                ? QByteArray("refused")
                                                : QByteArray("no_network_permission"));
        }
        runTask(tunnel.connect());
        world.engine.engine().setResult("TavrikStartDesktopVPN", std::nullopt);
        if (session == Session::disconnected) {
            runTask(tunnel.disconnect());
        } else if (session == Session::dropped) {
            // Stops the tunnel at the engine, without going through the provider's disconnect().
            // The provider has to notice the loss by itself, so its state is waited for before the
            // notifications are compared.
            TavrikFFI::stopTunnel();
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::disconnected, 5000);
        }
        QTRY_COMPARE(heard.notifications(), told);
        // A reader reads what it is told as it gets to it, after the next may have come: the last
        // two still read as they were told.
        QList<AccessibilityListener::Heard> shown;
        for (const AccessibilityListener::Heard& event : heard.heard()) {
            if (event.isNotification()) {
                shown.append(event);
            }
        }
        // With four notifications this checks the third and fourth; with two it checks both, as
        // the start index does not go below 0. The object that carried a message must still exist
        // and must still have the name it had when told. Giving both messages to one object whose
        // name is overwritten would therefore fail for the earlier of the two.
        for (qsizetype i = std::max<qsizetype>(0, shown.size() - 2); i < shown.size(); ++i) {
            QVERIFY(shown[i].object);
            QCOMPARE(
                QAccessible::queryAccessibleInterface(shown[i].object)->text(QAccessible::Name),
                shown[i].name);
        }
        // Telling the changes must not have moved the focus, and the focused control must have
        // sent no change of its own. On the power button such a change would be read out beside
        // the notification.
        QCOMPARE(QApplication::focusWidget(), focus);
        QCOMPARE(heard.count(QAccessible::DescriptionChanged, focus), 0);
        QCOMPARE(heard.count(QAccessible::NameChanged, focus), 0);
        // A second of the tunnel's statistics tells no name or description that stayed what it
        // was, anywhere in the window.
        QHash<const QObject*, QString> names;
        // Takes the present name and description of each widget that has an accessible interface,
        // as the starting point for the comparison below.
        QHash<const QObject*, QString> descriptions;
        for (QWidget* widget : app.window().findChildren<QWidget*>()) {
            if (QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget)) {
                names.insert(widget, access->text(QAccessible::Name));
                descriptions.insert(widget, access->text(QAccessible::Description));
            }
        }
        heard.clear();
        QTest::qWait(1200);
        QCOMPARE(heard.notifications(), QStringList());
        int changes = 0;
        // Events with a child index of 0 or more concern a part of an object, so they are left
        // out. The stored text is replaced after each event: a change from A to B and back to A
        // passes, while A told again as A fails. Real changes are limited too, to fewer than 20 in
        // the 1.2 seconds waited.
        for (const AccessibilityListener::Heard& event : heard.heard()) {
            const bool name = event.type == QAccessible::NameChanged;
            if ((name || event.type == QAccessible::DescriptionChanged) && event.child < 0) {
                QString& before = (name ? names : descriptions)[event.object.data()];
                QVERIFY2(event.told() != before, qPrintable(event.objectName + u": "_s + before));
                before = event.told();
                ++changes;
            }
        }
        QVERIFY2(changes < 20, qPrintable(QString::number(changes)));
    }

    // A row that shows a setting's value is read as its title, then the value and its
    // subtitle: a new value is told as a new description of the row, also when the row does not
    // have the focus, so a listening screen reader does not keep the old one.
    void aNewValueIsToldAsTheRowsDescription_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("row");
        QTest::addColumn<Setting>("setting");
        QTest::addColumn<QString>("value");
        QTest::addRow("theme") << u"settings tab"_s << u"settings-theme"_s << Setting::theme
                               << en().themeDark();
        // A language is listed under its own name, so the value is written out here and not taken
        // from the English catalogue.
        QTest::addRow("language") << u"settings tab"_s << u"settings-language"_s
                                  << Setting::language << u"中文"_s;
        QTest::addRow("DNS") << u"settings tab"_s << u"dns-row"_s << Setting::dns << u"9.9.9.10"_s;
        QTest::addRow("TLS fingerprint") << u"settings tab"_s << u"settings-fingerprint"_s
                                         << Setting::fingerprint << u"firefox"_s;
        QTest::addRow("lock timing")
            << u"security"_s << u"security-lock-policy"_s << Setting::lockTiming << u"5"_s;
    }
    void aNewValueIsToldAsTheRowsDescription() {
        QFETCH(QString, screen);
        QFETCH(QString, row);
        QFETCH(Setting, setting);
        QFETCH(QString, value);
        AccessibilityListener heard;
        AppWorld world;
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        QVERIFY(openScreenCase(world, *found));
        TavrikApp& app = world.app();
        if (setting == Setting::lockTiming) {
            QVERIFY(runTask(app.lock().setPin(u"1357"_s)).value.value_or(false));
        }
        QWidget* shown = nullptr;
        // The lambda runs again at each poll, so the row may appear or become visible late, for
        // instance after the PIN set above. Hidden widgets of the same name are passed over, and
        // if several are visible the last one found is used.
        QTRY_VERIFY([&] {
            for (QWidget* widget : app.window().findChildren<QWidget*>(row)) {
                if (widget->isVisible()) {
                    shown = widget;
                }
            }
            return shown != nullptr;
        }());
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(shown);
        // The new value must not be there beforehand. Otherwise the check after the switch could
        // pass although nothing had changed.
        QVERIFY(!access->text(QAccessible::Description).contains(value));
        heard.clear();
        switch (setting) {
        case Setting::theme:
            app.providers().get<ThemeProvider>().setMode(ThemeMode::dark);
            break;
        case Setting::language:
            app.providers().get<LocaleProvider>().setLocale(u"zh"_s);
            break;
        case Setting::dns:
            runTask(app.tunnel().setDnsUpstream(u"9.9.9.10:53"_s));
            break;
        case Setting::fingerprint:
            app.tunnel().setTlsFingerprintOverride(u"firefox"_s);
            break;
        case Setting::lockTiming:
            runTask(app.lock().setPolicy(LockPolicy::after5m));
            break;
        }
        // The row's description is read right after the change, and the event that tells it may
        // come a little later. Several events are allowed, as a change of language may rewrite a
        // description in steps; the last one must carry the text that the row now has.
        const QString now = access->text(QAccessible::Description);
        QVERIFY2(now.contains(value), qPrintable(now));
        QTRY_VERIFY(!heard.told(QAccessible::DescriptionChanged, shown).isEmpty());
        QCOMPARE(heard.told(QAccessible::DescriptionChanged, shown).last(), now);
    }
};

QTEST_MAIN(TestScreenReader)
#include "tst_screen_reader.moc"
