// The Settings tab as a user meets it on the real window: the switches and what reaches the
// engine and the store, the pickers, the version and update rows, and the pages it opens (the
// engine's log, the licences).

#include "app/auth_gate.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/word_wrap.h"
#include "platform/settings_store.h"
#include "screens/settings/app_settings_screen.h"
#include "screens/settings/check_updates_row.h"
#include "screens/settings/help_button.h"
#include "screens/settings/licenses_screen.h"
#include "screens/settings/log_viewer_screen.h"
#include "screens/settings/network_settings_section.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "services/engine/engine_log_file.h"
#include "services/http/user_agent.h"
#include "services/onboarding/onboarding_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "services/update/update_provider.h"
#include "support/app_world.h"
#include "support/ink_columns.h"
#include "support/run_task.h"
#include "toolkit/list_row.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/themed_label.h"
#include "toolkit/third_party_licenses.h"
#include "toolkit/toggle_switch.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(UpdateCheckState)
Q_DECLARE_METATYPE(UpdateRowLook::End)

namespace {

// The client signed in on the demo world, on the Settings tab.
class SettingsWorld {
public:
    explicit SettingsWorld(QSize size = QSize(1280, 800), const QString& language = {}) {
        if (!language.isEmpty()) {
            world.settings.setString(LocaleProvider::kLocaleKey, language);
        }
        world.storeSession();
        // The demo world publishes a newer version; these tests start up to date.
        world.world.setPublishedVersion(UserAgent::version());
        _app = &world.start(size);
    }

    // Waits for the signed-in window and opens the tab; false when it never came.
    bool open() {
        if (!world.waitLoaded() ||
            !QTest::qWaitFor([this] { return _app->gate().shown() == AuthGate::Shown::signedIn; },
                             5000)) {
            return false;
        }
        auto* main = _app->window().findChild<MainScreen*>();
        if (!main) {
            return false;
        }
        main->_onSelectTab(MainScreen::settingsTab);
        return QTest::qWaitFor([this] { return screen() && screen()->isVisible(); }, 2000);
    }

    TavrikApp& app() { return *_app; }
    AppSettingsScreen* screen() { return _app->window().findChild<AppSettingsScreen*>(); }
    const AppLocalizations& t() { return *AppLocalizations::of(&_app->window()); }
    Route* top() { return _app->navigator().top(); }

    template <typename T = QWidget> T* inScreen(const QString& name) {
        return screen()->findChild<T*>(name);
    }
    template <typename T = QWidget> T* onTop(const QString& name) {
        return top()->findChild<T*>(name);
    }
    QString message() { return _app->messages().currentText(); }
    // The check the provider makes by itself once the server is known has ended.
    bool automaticUpdateCheckDone() {
        auto& update = _app->providers().get<UpdateProvider>();
        return QTest::qWaitFor([&update] { return update.lastCheck() && !update.isChecking(); },
                               10000);
    }

    AppWorld world;

private:
    TavrikApp* _app;
};

void click(QWidget* widget) {
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Narrow and wide letters take the same room.
bool isFixedPitch(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(u"iiiiii"_s) == metrics.horizontalAdvance(u"MMMMMM"_s);
}

QByteArray numberedLines(int from, int to) {
    QByteArray bytes;
    for (int i = from; i <= to; ++i) {
        bytes += "engine line " + QByteArray::number(i) + "\n";
    }
    return bytes;
}

QString joinedLines(int from, int to) {
    QStringList lines;
    for (int i = from; i <= to; ++i) {
        lines.append(u"engine line %1"_s.arg(i));
    }
    return lines.join(u'\n');
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

const AppLocalizations& en() {
    static const auto catalogue = AppLocalizations::delegate.load(QLocale(u"en"_s));
    return *catalogue;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads of the log viewer that wait until the test answers them, in any order.
class HeldReads {
public:
    LogViewerScreen::TailReader reader() {
        return [promises = _promises](const QString&, int) {
            auto promise = std::make_shared<QPromise<LogTail>>();
            promise->start();
            promises->append(promise);
            return promise->future();
        };
    }
    qsizetype count() const { return _promises->size(); }
    // Answers the read started `index`th with the lines `text`.
    void answer(qsizetype index, const QString& text) {
        QPromise<LogTail>& promise = *_promises->at(index);
        promise.addResult(LogTail{LogTail::Failure::none, text, QString()});
        promise.finish();
    }

private:
    std::shared_ptr<QList<std::shared_ptr<QPromise<LogTail>>>> _promises =
        std::make_shared<QList<std::shared_ptr<QPromise<LogTail>>>>();
};

// How a user scrolls a list away: the wheel over it, or Page Up with the focus in it.
enum class UserScroll { wheel, pageUp };

// The user's own scroll of `scroll` up to its top by `how`, from the focused control.
void scrollToTop(QScrollArea* scroll, UserScroll how) {
    QWidget* viewport = scroll->viewport();
    for (int step = 0; step < 50 && scroll->verticalScrollBar()->value() > 0; ++step) {
        switch (how) {
        case UserScroll::wheel: {
            const QPointF at(10, 10);
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(),
                              QPoint(0, QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
            break;
        }
        case UserScroll::pageUp:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
            break;
        }
    }
}

} // namespace

Q_DECLARE_METATYPE(UserScroll)

class ScreensSettingsTest : public QObject {
    Q_OBJECT

    // From the focused language row: Space opens the picker, Space on `language` chooses it, and
    // the focus comes back to the row once the picker has closed. A failure on the way is
    // recorded for the caller to see.
    static void chooseLanguageByKeyboard(SettingsWorld& s, ListRow* row, const QString& language) {
        QTest::keyClick(row, Qt::Key_Space);
        QTRY_COMPARE(s.top()->objectName(), u"language-picker"_s);
        auto* choice = s.onTop<ListRow>(u"language-choice-"_s + language);
        QVERIFY(choice);
        choice->setFocus(Qt::TabFocusReason);
        QTest::keyClick(choice, Qt::Key_Space);
        QTRY_COMPARE(s.t().localeName(), language);
        QTRY_VERIFY(s.app().navigator().routes().isEmpty());
        QTRY_COMPARE(s.app().window().focusWidget(), row);
    }

private slots:
    // --- switches and rows ----------------------------------------------------------------------

    void freshInstallShowsTheDefaults() {
        SettingsWorld s;
        QVERIFY(s.open());
        QTRY_VERIFY(s.inScreen<ToggleSwitch>(u"settings-vpn-mode-switch"_s)->isChecked());
        QVERIFY(!s.inScreen<ToggleSwitch>(u"settings-auto-connect-switch"_s)->isChecked());
        QVERIFY(!s.inScreen<ToggleSwitch>(u"settings-kill-switch-switch"_s)->isChecked());
        QVERIFY(!s.inScreen<ToggleSwitch>(u"settings-system-kill-switch-switch"_s)->isChecked());
        // The stand-in engine reports no start-up entry.
        QVERIFY(!s.inScreen<ToggleSwitch>(u"settings-autostart-switch"_s)->isChecked());
        QCOMPARE(s.inScreen<ListRow>(u"settings-fingerprint"_s)->subtitle(),
                 s.t().fingerprintOverrideAuto());
        QCOMPARE(s.inScreen<QLabel>(u"settings-theme-value"_s)->text(), s.t().themeAuto());
        QCOMPARE(s.inScreen<QLabel>(u"settings-language-value"_s)->text(), u"System"_s);
        QCOMPARE(s.inScreen<ListRow>(u"settings-app-lock"_s)->subtitle(), s.t().lockAppLockDesc());
        // The network card (DNS, IPv6) stands in its section.
        QVERIFY(s.inScreen<QWidget>(u"settings-network"_s)->findChild<NetworkSettingsSection*>());
        // The switches carry their row's title for screen readers.
        QCOMPARE(s.inScreen<ToggleSwitch>(u"settings-kill-switch-switch"_s)->accessibleName(),
                 s.t().killSwitch());
    }

    // The rows of the tunnel's settings and the lock each explain themselves: their help button
    // opens a sheet with the row's title, what the setting does and when to turn it on, and
    // neither flips the row's switch nor opens its page.
    void helpButtonsOpenTheirSheets_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("when");
        const AppLocalizations& t = en();
        QTest::addRow("system VPN mode")
            << u"settings-vpn-mode"_s << t.vpnMode() << t.helpVpnModeBody() << t.helpVpnModeWhen();
        QTest::addRow("auto-connect") << u"settings-auto-connect"_s << t.autoConnect()
                                      << t.helpAutoConnectBody() << t.helpAutoConnectWhen();
        QTest::addRow("start with the system") << u"settings-autostart"_s << t.autostart()
                                               << t.helpAutostartBody() << t.helpAutostartWhen();
        QTest::addRow("kill switch") << u"settings-kill-switch"_s << t.killSwitch()
                                     << t.helpKillSwitchBody() << t.helpKillSwitchWhen();
        QTest::addRow("system kill switch")
            << u"settings-system-kill-switch"_s << t.systemKillSwitch()
            << t.helpSystemKillSwitchBody() << t.helpSystemKillSwitchWhen();
        QTest::addRow("application lock") << u"settings-app-lock"_s << t.lockAppLock()
                                          << t.helpAppLockBody() << t.helpAppLockWhen();
        QTest::addRow("TLS fingerprint")
            << u"settings-fingerprint"_s << t.fingerprintOverride() << t.helpTlsFingerprintBody()
            << t.helpTlsFingerprintWhen();
    }
    void helpButtonsOpenTheirSheets() {
        QFETCH(QString, row);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, when);
        SettingsWorld s;
        QVERIFY(s.open());
        auto* help = s.inScreen<HelpButton>(row + u"-help"_s);
        QVERIFY(help);
        QCOMPARE(help->toolTip(), title);
        QCOMPARE(help->accessibleName(), s.t().helpAbout(title));
        auto* toggle = s.inScreen<ToggleSwitch>(row + u"-switch"_s);
        const bool wasOn = toggle && toggle->isChecked();
        Route* under = s.top();
        click(help);
        QTRY_COMPARE(s.top()->objectName(), u"help-sheet"_s);
        QCOMPARE(s.onTop<QLabel>(u"help-sheet-title"_s)->text(), title);
        QCOMPARE(s.onTop<QLabel>(u"help-sheet-body"_s)->text(), body);
        QCOMPARE(s.onTop<QLabel>(u"help-sheet-when-heading"_s)->text(), s.t().helpWhenToEnable());
        QCOMPARE(s.onTop<QLabel>(u"help-sheet-when"_s)->text(), when);
        if (toggle) {
            QCOMPARE(toggle->isChecked(), wasOn);
        }
        click(s.onTop(u"help-sheet-close"_s));
        QTRY_COMPARE(s.top(), under);
    }

    // A change of language reaches the help buttons and their sheets as well as the rows.
    void helpTextsFollowTheLanguage() {
        SettingsWorld s;
        QVERIFY(s.open());
        const QList<HelpButton*> buttons = s.screen()->findChildren<HelpButton*>();
        QVERIFY(!buttons.isEmpty());
        s.app().providers().get<LocaleProvider>().setLocale(u"ru"_s);
        QTRY_COMPARE(s.t().localeName(), u"ru"_s);
        const AppLocalizations& ru = s.t();
        QVERIFY(ru.helpKillSwitchBody() != en().helpKillSwitchBody());
        int rows = 0;
        for (HelpButton* help : buttons) {
            const QString name = help->objectName();
            auto* row = s.inScreen<ListRow>(name.chopped(int(u"-help"_s.size())));
            if (!row) {
                continue; // the network card's own rows
            }
            QCOMPARE(help->toolTip(), row->title());
            QCOMPARE(help->parentWidget()->findChild<QLabel*>(u"helpful-title-text"_s)->text(),
                     row->title());
            ++rows;
        }
        QCOMPARE(rows, 7);
        auto* help = s.inScreen<HelpButton>(u"settings-kill-switch-help"_s);
        QCOMPARE(help->toolTip(), ru.killSwitch());
        click(help);
        QTRY_COMPARE(s.top()->objectName(), u"help-sheet"_s);
        QCOMPARE(s.onTop<QLabel>(u"help-sheet-title"_s)->text(), ru.killSwitch());
        QCOMPARE(s.onTop<QLabel>(u"help-sheet-body"_s)->text(), ru.helpKillSwitchBody());
        QCOMPARE(s.onTop<QLabel>(u"help-sheet-when"_s)->text(), ru.helpKillSwitchWhen());
    }

    // Help text selected with the mouse and copied reaches the clipboard as it reads: the word
    // joiners that keep Chinese words whole on screen stay behind, in every form it is offered.
    void copiedHelpTextHoldsNoWordJoiners() {
        SettingsWorld s(QSize(1280, 800), u"zh"_s);
        QVERIFY(s.open());
        QGuiApplication::clipboard()->clear();
        click(s.inScreen(u"settings-system-kill-switch-help"_s));
        QTRY_COMPARE(s.top()->objectName(), u"help-sheet"_s);
        auto* body = s.onTop<QLabel>(u"help-sheet-body"_s);
        const QString shown = body->text();
        QVERIFY2(shown.contains(QChar(0x2060)), qPrintable(shown));
        QTRY_VERIFY(body->isVisible());
        // A click gives the label the keys; the whole text is then selected, as a drag does.
        QTest::mouseClick(body, Qt::LeftButton);
        body->setSelection(0, int(shown.size()));
        QCOMPARE(body->selectedText(), shown);
        QTest::keyClick(body, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), withoutWordJoiners(shown));
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        for (const QString& format : copied->formats()) {
            QVERIFY2(!QString::fromUtf8(copied->data(format)).contains(QChar(0x2060)),
                     qPrintable(format));
        }
    }

    // The kill switch reaches a connected engine at once; the system kill switch waits for the
    // next connection. Both are stored.
    void killSwitchReachesTheRunningEngine() {
        SettingsWorld s;
        QVERIFY(s.open());
        TunnelProvider& tunnel = s.app().tunnel();
        QTRY_VERIFY(!tunnel.configs().empty());
        // A free port: other test runs on the machine may hold the configured one.
        s.world.engine.engine().setListenOverride(u"127.0.0.1:0"_s);
        runTask(tunnel.connect());
        QCOMPARE(tunnel.state(), TunnelState::connected);
        StandInEngine& engine = s.world.engine.engine();
        const int before = engine.callCount("TavrikSetKillSwitch");

        click(s.inScreen(u"settings-kill-switch-switch"_s));
        QTRY_COMPARE(engine.callCount("TavrikSetKillSwitch"), before + 1);
        QVERIFY(engine.lastArguments("TavrikSetKillSwitch") == nlohmann::json::array({1}));
        QCOMPARE(s.world.settings.getBool(u"kill_switch"_s), std::optional(true));
        QVERIFY(s.inScreen<ToggleSwitch>(u"settings-kill-switch-switch"_s)->isChecked());

        // A click on the row's text flips the switch as well.
        click(s.inScreen(u"settings-system-kill-switch"_s));
        QTRY_COMPARE(s.world.settings.getBool(u"system_kill_switch"_s), std::optional(true));
        QVERIFY(s.inScreen<ToggleSwitch>(u"settings-system-kill-switch-switch"_s)->isChecked());
        settle();
        QCOMPARE(engine.callCount("TavrikSetKillSwitch"), before + 1);
        runTask(tunnel.disconnect());
    }

    // Start with the system: the switch moves at once; an engine that refuses puts it back and
    // nothing is stored; one that agrees stores it.
    void autostartRefusalPutsTheSwitchBack() {
        SettingsWorld s;
        QVERIFY(s.open());
        StandInEngine& engine = s.world.engine.engine();
        auto* toggle = s.inScreen<ToggleSwitch>(u"settings-autostart-switch"_s);
        engine.setDelay("TavrikInstallAutostart", 150);
        engine.queueResult("TavrikInstallAutostart", "access denied");
        click(toggle);
        QVERIFY(toggle->isChecked());
        QTRY_VERIFY(!toggle->isChecked());
        QCOMPARE(s.app().tunnel().error(), std::optional(u"access denied"_s));
        QCOMPARE(s.world.settings.getBool(u"autostart"_s), std::nullopt);

        engine.setDelay("TavrikInstallAutostart", 0);
        click(toggle);
        QTRY_COMPARE(s.world.settings.getBool(u"autostart"_s), std::optional(true));
        QVERIFY(toggle->isChecked());
    }

    // The picker offers the 14 values in order; a choice is stored unchanged and shown, the first
    // one removes the key.
    void fingerprintIsStoredAndRemoved() {
        SettingsWorld s;
        QVERIFY(s.open());
        auto* row = s.inScreen<ListRow>(u"settings-fingerprint"_s);
        click(row);
        QTRY_COMPARE(s.top()->objectName(), u"fingerprint-picker"_s);
        QList<ListRow*> choices;
        for (ListRow* choice : s.top()->findChildren<ListRow*>()) {
            if (choice->objectName().startsWith(u"fingerprint-choice-"_s)) {
                choices.append(choice);
            }
        }
        const QStringList expected{s.t().fingerprintOverrideAuto(),
                                   u"chrome_auto"_s,
                                   u"chrome_120"_s,
                                   u"chrome_115"_s,
                                   u"chrome_102"_s,
                                   u"firefox_auto"_s,
                                   u"firefox_120"_s,
                                   u"firefox_105"_s,
                                   u"safari_auto"_s,
                                   u"safari_16"_s,
                                   u"ios_auto"_s,
                                   u"ios_14"_s,
                                   u"edge_auto"_s,
                                   u"edge_106"_s};
        QStringList labels;
        for (ListRow* choice : choices) {
            labels.append(choice->title());
        }
        QCOMPARE(labels, expected);
        QVERIFY(choices.first()->isChecked());

        click(s.onTop(u"fingerprint-choice-chrome_120"_s));
        QTRY_COMPARE(s.world.settings.getString(u"tls_fingerprint_override"_s),
                     std::optional(u"chrome_120"_s));
        QTRY_VERIFY(s.app().navigator().routes().isEmpty());
        QCOMPARE(row->subtitle(), u"chrome_120"_s);

        click(row);
        QTRY_COMPARE(s.top()->objectName(), u"fingerprint-picker"_s);
        QVERIFY(s.onTop<ListRow>(u"fingerprint-choice-chrome_120"_s)->isChecked());
        click(s.onTop(u"fingerprint-choice-auto"_s));
        QTRY_COMPARE(s.world.settings.getString(u"tls_fingerprint_override"_s), std::nullopt);
        QCOMPARE(row->subtitle(), s.t().fingerprintOverrideAuto());
        QCOMPARE(s.app().tunnel().tlsFingerprintOverride(), QString());
    }

    // A narrow window never scrolls sideways: the cards give way and their texts wrap.
    void narrowWindowFitsTheWidth_data() {
        QTest::addColumn<QString>("language");
        QTest::addRow("en") << u"en"_s;
        QTest::addRow("fa") << u"fa"_s;
    }
    void narrowWindowFitsTheWidth() {
        QFETCH(QString, language);
        SettingsWorld s(QSize(420, 860), language);
        QVERIFY(s.open());
        auto* scroll = s.inScreen<QScrollArea>(u"settings-scroll"_s);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
    }

    // A language's name starts at the row's start edge whatever its script: the Persian name in
    // an English list on the left, the Latin names in a Persian list on the right.
    void languageNamesStartAtTheRowsStart_data() {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("row");
        QTest::addRow("Persian name, English interface") << u"en"_s << u"fa"_s;
        QTest::addRow("English name, Persian interface") << u"fa"_s << u"en"_s;
        QTest::addRow("English name, English interface") << u"en"_s << u"en"_s;
    }
    void languageNamesStartAtTheRowsStart() {
        QFETCH(QString, interface);
        QFETCH(QString, row);
        SettingsWorld s(QSize(1280, 800), interface);
        QVERIFY(s.open());
        click(s.inScreen(u"settings-language"_s));
        QTRY_COMPARE(s.top()->objectName(), u"language-picker"_s);
        auto* choice = s.onTop<ListRow>(u"language-choice-"_s + row);
        ThemedLabel* title = nullptr;
        for (ThemedLabel* label : choice->findChildren<ThemedLabel*>()) {
            if (label->text() == LocaleProvider::displayName(row)) {
                title = label;
            }
        }
        QVERIFY(title);
        QVERIFY(title->width() > 200);
        const auto [first, last] = inkColumns(title);
        QVERIFY(last > first);
        if (interface == u"fa"_s) {
            QVERIFY2(first > title->width() / 2, qPrintable(u"ink from %1"_s.arg(first)));
        } else {
            QVERIFY2(last < title->width() / 2, qPrintable(u"ink to %1"_s.arg(last)));
        }
    }

    void pickersOfferTheirChoices() {
        SettingsWorld s;
        QVERIFY(s.open());
        const auto names = [&s](const QString& prefix) {
            QStringList found;
            for (ListRow* row : s.top()->findChildren<ListRow*>()) {
                if (row->objectName().startsWith(prefix)) {
                    found.append(row->title());
                }
            }
            return found;
        };
        click(s.inScreen(u"settings-theme"_s));
        QTRY_COMPARE(s.top()->objectName(), u"theme-picker"_s);
        QCOMPARE(names(u"theme-choice-"_s),
                 (QStringList{s.t().themeAuto(), s.t().themeLight(), s.t().themeDark()}));
        click(s.onTop(u"theme-choice-dark"_s));
        QTRY_VERIFY(s.app().navigator().routes().isEmpty());
        QCOMPARE(s.app().providers().get<ThemeProvider>().mode(), ThemeMode::dark);
        QCOMPARE(s.inScreen<QLabel>(u"settings-theme-value"_s)->text(), s.t().themeDark());

        click(s.inScreen(u"settings-language"_s));
        QTRY_COMPARE(s.top()->objectName(), u"language-picker"_s);
        QCOMPARE(names(u"language-choice-"_s),
                 (QStringList{
                     u"System"_s, LocaleProvider::displayName(u"en"_s),
                     LocaleProvider::displayName(u"ru"_s), LocaleProvider::displayName(u"zh"_s),
                     LocaleProvider::displayName(u"fa"_s), LocaleProvider::displayName(u"kk"_s)}));
        QVERIFY(s.onTop<ListRow>(u"language-choice-system"_s)->isChecked());
        click(s.onTop(u"language-choice-ru"_s));
        QTRY_COMPARE(s.app().providers().get<LocaleProvider>().locale(), std::optional(u"ru"_s));
        QTRY_COMPARE(s.t().localeName(), u"ru"_s);
        QTRY_COMPARE(s.inScreen<ListRow>(u"settings-logs"_s)->title(), s.t().logs());
    }

    // A language chosen by the keyboard from the Settings tab: the focus is back on the Language
    // row and the list is scrolled so the row is in sight, whatever the new texts and direction
    // did to the layout above it.
    void languageChangeKeepsTheFocusedRowInSight_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        QTest::addRow("narrow, Persian") << QSize(420, 860) << u"fa"_s;
        QTest::addRow("narrow, Russian") << QSize(420, 860) << u"ru"_s;
        QTest::addRow("low, Russian") << QSize(1100, 560) << u"ru"_s;
        QTest::addRow("wide, Kazakh") << QSize(1280, 800) << u"kk"_s;
    }
    void languageChangeKeepsTheFocusedRowInSight() {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        SettingsWorld s(size);
        QVERIFY(s.open());
        s.app().window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.app().window()));
        auto* scroll = s.inScreen<QScrollArea>(u"settings-scroll"_s);
        auto* row = s.inScreen<ListRow>(u"settings-language"_s);
        QVERIFY(scroll && row);
        const auto inSight = [scroll, row] {
            const QRect shown(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
            return scroll->viewport()->rect().contains(shown);
        };
        // The tab laid out, the row scrolled to just in sight at the bottom of the list, as a
        // wheel or Tab may leave it.
        settle();
        scroll->ensureWidgetVisible(row, 0, 0);
        row->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(inSight());
        chooseLanguageByKeyboard(s, row, language);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY2(inSight(), qPrintable(u"row at %1 of a view %2 high"_s
                                               .arg(row->mapTo(scroll->viewport(), QPoint()).y())
                                               .arg(scroll->viewport()->height())));
        // It stays there once every layout the change asked for has run: a word-wrapped
        // language lays the list out again for a while, and each pass is followed on the next
        // turn, so the last look waits for that turn too.
        settle();
        QTRY_VERIFY2(inSight(), qPrintable(u"row at %1 of a view %2 high"_s
                                               .arg(row->mapTo(scroll->viewport(), QPoint()).y())
                                               .arg(scroll->viewport()->height())));
    }

    // After a language change the focused row is followed through the layouts it brings, until
    // the user scrolls: the list then stays where the user took it through a later relayout.
    void aUsersScrollAfterALanguageChangeStays_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<UserScroll>("how");
        QTest::addRow("Russian, the wheel") << u"ru"_s << UserScroll::wheel;
        QTest::addRow("Persian, Page Up") << u"fa"_s << UserScroll::pageUp;
    }
    void aUsersScrollAfterALanguageChangeStays() {
        QFETCH(QString, language);
        QFETCH(UserScroll, how);
        SettingsWorld s(QSize(420, 860));
        QVERIFY(s.open());
        s.app().window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.app().window()));
        auto* scroll = s.inScreen<QScrollArea>(u"settings-scroll"_s);
        auto* row = s.inScreen<ListRow>(u"settings-language"_s);
        QVERIFY(scroll && row);
        QScrollBar* bar = scroll->verticalScrollBar();
        // The language chosen by the keyboard from the row near the bottom of the list.
        settle();
        scroll->ensureWidgetVisible(row, 0, 0);
        row->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(bar->value() > 0);
        chooseLanguageByKeyboard(s, row, language);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY(bar->value() > 0);

        scrollToTop(scroll, how);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(s.app().window().focusWidget(), row);
        // A relayout: the window a little wider, the list laid out again at the new width.
        s.app().window().resize(460, 860);
        QTRY_COMPARE(scroll->widget()->width(), scroll->viewport()->width());
        settle();
        QCOMPARE(bar->value(), 0);
    }

    void versionText_data() {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shown");
        QTest::addRow("three numbers and a commit") << u"1.4.2+9f3c2ab"_s << u"1.4.2"_s;
        QTest::addRow("no build tag") << u"1.4.2"_s << u"1.4.2"_s;
        QTest::addRow("empty") << QString() << u"0.0.0"_s;
        QTest::addRow("only a tag") << u"+9f3c2ab"_s << u"0.0.0"_s;
    }
    void versionText() {
        QFETCH(QString, build);
        QFETCH(QString, shown);
        const QString agent = u"tavrik-windows/"_s + UserAgent::versionOf(build);
        QCOMPARE(AppSettingsScreen::versionText(agent), shown);
    }

    // The update row by the state of the last check, with and without an update known.
    void updateRowLooks_data() {
        using End = UpdateRowLook::End;
        QTest::addColumn<UpdateCheckState>("state");
        QTest::addColumn<QString>("latest"); // empty: none known
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<End>("end");
        QTest::addRow("idle, an update known")
            << UpdateCheckState::idle << u"2.0.1"_s << en().updateAvailableTitle(u"v2.0.1"_s)
            << End::download;
        QTest::addRow("idle, none known")
            << UpdateCheckState::idle << QString() << QString() << End::none;
        QTest::addRow("checking") << UpdateCheckState::checking << u"2.0.1"_s << QString()
                                  << End::spinner;
        QTest::addRow("up to date")
            << UpdateCheckState::upToDate << QString() << en().updateUpToDate() << End::none;
        QTest::addRow("available") << UpdateCheckState::available << u"2.0.1"_s
                                   << en().updateAvailableTitle(u"v2.0.1"_s) << End::download;
        QTest::addRow("failed") << UpdateCheckState::error << QString() << en().updateCheckFailed()
                                << End::none;
    }
    void updateRowLooks() {
        QFETCH(UpdateCheckState, state);
        QFETCH(QString, latest);
        QFETCH(QString, subtitle);
        QFETCH(UpdateRowLook::End, end);
        std::optional<UpdateInfo> update;
        if (!latest.isEmpty()) {
            update = UpdateInfo{latest, QString()};
        }
        const UpdateRowLook look = updateRowLook(state, update, en());
        QCOMPARE(look.subtitle, subtitle);
        QCOMPARE(look.end, end);
    }

    void versionRowShowsTheBuildsVersion() {
        SettingsWorld s;
        QVERIFY(s.open());
        QCOMPARE(s.inScreen<QLabel>(u"settings-version-value"_s)->text(), UserAgent::version());
    }

    // A tap checks: the spinner, then the answer. With an update known, a tap opens its link, or
    // the web origin's download page in the interface language when it has none.
    void updateRowChecksThenOpensTheDownload() {
        SettingsWorld s;
        s.world.settings.setString(LocaleProvider::kLocaleKey, u"ru"_s);
        QVERIFY(s.open());
        QTRY_COMPARE(s.t().localeName(), u"ru"_s);
        QVERIFY(s.automaticUpdateCheckDone());
        auto* row = s.inScreen<ListRow>(u"settings-update"_s);
        s.world.world.server().on("GET", "/v1/public/updates/windows",
                                  FakeResponse::json(200, {{"version", "0.1.0"}, {"url", ""}})
                                      .after(std::chrono::milliseconds(150)));
        click(row);
        QTRY_VERIFY(row->findChild<QWidget*>(u"settings-update-spinner"_s));
        QTRY_COMPARE(row->subtitle(), s.t().updateUpToDate());
        QVERIFY(!row->findChild<QWidget*>(u"settings-update-spinner"_s));
        QVERIFY(s.world.urlOpener.requested.isEmpty());

        s.world.world.server().on("GET", "/v1/public/updates/windows",
                                  FakeResponse::json(200, {{"version", "9.9.9"}, {"url", ""}}));
        click(row);
        QTRY_COMPARE(row->subtitle(), s.t().updateAvailableTitle(u"v9.9.9"_s));
        QVERIFY(row->findChild<QWidget*>(u"settings-update-download"_s));
        const int checks =
            int(s.world.world.server().requestsTo("/v1/public/updates/windows").size());
        click(row);
        QTRY_COMPARE(s.world.urlOpener.requested.size(), 1);
        const QString origin = s.app().providers().get<AccountProvider>().webOrigin();
        QCOMPARE(s.world.urlOpener.requested.first(), QUrl(origin + u"/ru/download"_s));
        QCOMPARE(int(s.world.world.server().requestsTo("/v1/public/updates/windows").size()),
                 checks);

        s.world.world.server().on(
            "GET", "/v1/public/updates/windows",
            FakeResponse::json(200, {{"version", "9.9.10"}, {"url", "https://dl.example/t.exe"}}));
        runTask(s.app().providers().get<UpdateProvider>().checkNow());
        click(row);
        QTRY_COMPARE(s.world.urlOpener.requested.size(), 2);
        QCOMPARE(s.world.urlOpener.requested.last(), QUrl(u"https://dl.example/t.exe"_s));
    }

    void updateRowShowsAFailedCheck() {
        SettingsWorld s;
        QVERIFY(s.open());
        QVERIFY(s.automaticUpdateCheckDone());
        // Unreachable (a refusal of the server counts as no update).
        s.world.world.server().on("GET", "/v1/public/updates/windows",
                                  FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
        auto* row = s.inScreen<ListRow>(u"settings-update"_s);
        click(row);
        QTRY_COMPARE(row->subtitle(), s.t().updateCheckFailed());
        // The spinner goes with the failed check, and a tap checks again.
        QVERIFY(!row->findChild<QWidget*>(u"settings-update-spinner"_s));
        const qsizetype checks =
            s.world.world.server().requestsTo("/v1/public/updates/windows").size();
        click(row);
        QTRY_VERIFY(s.world.world.server().requestsTo("/v1/public/updates/windows").size() >
                    checks);
    }

    // Every navigating row opens its page; the tour row forgets the seen steps and leaves the main
    // screen on top for the tour.
    void rowsOpenTheirPages_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("page");
        QTest::addRow("application lock") << u"settings-app-lock"_s << u"SecuritySettingsScreen"_s;
        QTest::addRow("speed test") << u"settings-speed-test"_s << u"SpeedTestScreen"_s;
        QTest::addRow("logs") << u"settings-logs"_s << u"LogViewerScreen"_s;
        QTest::addRow("licences") << u"settings-licenses"_s << u"LicensesScreen"_s;
    }
    void rowsOpenTheirPages() {
        QFETCH(QString, row);
        QFETCH(QString, page);
        SettingsWorld s;
        QVERIFY(s.open());
        click(s.inScreen(row));
        QTRY_COMPARE(s.top()->objectName(), page);
        QCOMPARE(qobject_cast<Page*>(s.top())->title().isEmpty(), false);
    }

    void tourRowReplaysTheTour() {
        SettingsWorld s;
        QVERIFY(s.open());
        auto& onboarding = s.app().providers().get<OnboardingProvider>();
        onboarding.markSeen(OnboardingProvider::kSteps);
        QVERIFY(onboarding.pendingFrom().isEmpty());
        s.app().navigator().show(new Page);
        QCOMPARE(s.app().navigator().routes().size(), 1);
        s.screen()->findChild<ListRow*>(u"settings-tour"_s)->click();
        QCOMPARE(onboarding.pendingFrom(), OnboardingProvider::kSteps);
        QTRY_VERIFY(s.app().navigator().routes().isEmpty());
    }

    // --- licences --------------------------------------------------------------------------------

    void licencesListEveryComponentWithItsText() {
        SettingsWorld s;
        QVERIFY(s.open());
        click(s.inScreen(u"settings-licenses"_s));
        QTRY_COMPARE(s.top()->objectName(), u"LicensesScreen"_s);
        QCOMPARE(s.onTop<QLabel>(u"licenses-version"_s)->text(), UserAgent::version());
        const QList<ThirdPartyLicense>& licenses = thirdPartyLicenses();
        QVERIFY(!licenses.isEmpty());
        for (qsizetype index = 0; index < licenses.size(); ++index) {
            auto* row = s.onTop<ListRow>(u"license-%1"_s.arg(index));
            QVERIFY(row);
            QCOMPARE(row->title(), licenses[index].name);
            QVERIFY(row->subtitle().contains(licenses[index].license));
        }
        QVERIFY(!s.onTop(u"license-%1"_s.arg(licenses.size())));
        const qsizetype last = licenses.size() - 1;
        auto* list = s.top();
        s.onTop<ListRow>(u"license-%1"_s.arg(last))->click();
        QTRY_VERIFY(s.top() != list);
        QCOMPARE(s.top()->objectName(), u"LicenseTextPage"_s);
        QCOMPARE(qobject_cast<Page*>(s.top())->title(), licenses[last].name);
        QCOMPARE(s.onTop<QPlainTextEdit>(u"license-text"_s)->toPlainText(), licenses[last].text);
    }

    // The licence rows are one stop in the Tab order: the arrows move inside.
    void licenceRowsAreOneTabStop() {
        SettingsWorld s;
        QVERIFY(s.open());
        click(s.inScreen(u"settings-licenses"_s));
        QTRY_COMPARE(s.top()->objectName(), u"LicensesScreen"_s);
        auto* first = s.onTop<ListRow>(u"license-0"_s);
        auto* second = s.onTop<ListRow>(u"license-1"_s);
        QCOMPARE(first->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(second->focusPolicy(), Qt::ClickFocus);
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Down);
        QTRY_VERIFY(second->hasFocus());
        QCOMPARE(second->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(first->focusPolicy(), Qt::ClickFocus);
        QTest::keyClick(second, Qt::Key_Up);
        QTRY_VERIFY(first->hasFocus());
    }

    // --- log viewer ------------------------------------------------------------------------------

    void logViewer_data() {
        QTest::addColumn<std::optional<QByteArray>>("file");
        QTest::addColumn<QString>("shown");
        QTest::addRow("no file") << std::optional<QByteArray>() << QString();
        QTest::addRow("empty file") << std::optional(QByteArray()) << QString();
        QTest::addRow("200 lines whole")
            << std::optional(numberedLines(1, 200)) << joinedLines(1, 200);
        QTest::addRow("201 lines: lines 2 to 201")
            << std::optional(numberedLines(1, 201)) << joinedLines(2, 201);
        QTest::addRow("CR LF and lone CR end lines")
            << std::optional(QByteArray("a\r\nb\rc\n")) << u"a\nb\nc"_s;
        QTest::addRow("invalid UTF-8") << std::optional(QByteArray("fine\n\xff\xfe broken\n"))
                                       << u"Error reading logs: invalid UTF-8"_s;
    }
    void logViewer() {
        QFETCH(std::optional<QByteArray>, file);
        QFETCH(QString, shown);
        SettingsWorld s;
        QVERIFY(s.open());
        const QString path = s.world.engine.engineLogPath();
        s.world.engine.engine().setLogFolder(s.world.engine.paths().root() + u"/elsewhere"_s);
        QFile::remove(path);
        if (file) {
            writeFile(path, *file);
        }
        click(s.inScreen(u"settings-logs"_s));
        QTRY_COMPARE(s.top()->objectName(), u"LogViewerScreen"_s);
        auto* viewer = qobject_cast<LogViewerScreen*>(s.top());
        QTRY_VERIFY(!viewer->isLoading());
        QCOMPARE(viewer->text(), shown);
        const bool hasText = !shown.isEmpty();
        QCOMPARE(s.onTop(u"logs-copy"_s)->isVisible(), hasText);
        QCOMPARE(s.onTop(u"logs-clear"_s)->isVisible(), hasText);
        QVERIFY(s.onTop(u"logs-refresh"_s)->isVisible());
        if (!hasText) {
            QCOMPARE(s.onTop<QLabel>(u"logs-empty"_s)->text(), u"No log file found at:\n"_s + path);
            QVERIFY(s.onTop(u"logs-empty"_s)->isVisible());
            return;
        }
        auto* lines = s.onTop<QPlainTextEdit>(u"logs-text"_s);
        QVERIFY(lines->isVisible());
        QCOMPARE(lines->toPlainText(), shown);
        // Log lines line up in a fixed-pitch face, whatever the window's interface font.
        QVERIFY(isFixedPitch(lines->font()));
        // Opened at the newest line.
        QScrollBar* bar = lines->verticalScrollBar();
        if (shown.count(u'\n') > 100) {
            QTRY_VERIFY(bar->maximum() > 0);
        }
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // A log the system cannot read says why.
    void logViewerTellsWhyItCannotRead() {
        SettingsWorld s;
        QVERIFY(s.open());
        const QString path = s.world.engine.engineLogPath();
        s.world.engine.engine().setLogFolder(s.world.engine.paths().root() + u"/elsewhere"_s);
        QFile::remove(path);
        // A folder where the file should be: it exists and cannot be read as one.
        QVERIFY(QDir().mkpath(path));
        s.app().navigator().show(new LogViewerScreen);
        auto* viewer = qobject_cast<LogViewerScreen*>(s.top());
        QTRY_VERIFY(!viewer->isLoading());
        QVERIFY(viewer->text().startsWith(u"Error reading logs: "_s));
        QVERIFY(viewer->text().size() > QStringLiteral("Error reading logs: ").size());
        const LogTail tail = readLogTail(path, 10);
        QCOMPARE(tail.failure, LogTail::Failure::unreadable);
        QCOMPARE(viewer->text(), u"Error reading logs: "_s + tail.reason);
        QCOMPARE(readLogTail(path + u".missing"_s, 10).failure, LogTail::Failure::missing);
    }

    // Without a local application-data folder there is no log: the empty view without a path, no
    // copy or clear, and no file anywhere read or emptied (not one at the drive's root, nor one in
    // the working folder named as the bare path would be).
    void logViewerWithoutAFolderTouchesNoFile() {
        SettingsWorld s;
        QVERIFY(s.open());
        const QString decoy = QDir::current().filePath(u"\\tavrik\\tavrik.log"_s);
        writeFile(decoy, "decoy line\n");
        s.world.engine.paths().setLocalAppData(std::nullopt);
        s.app().navigator().show(new LogViewerScreen);
        auto* viewer = qobject_cast<LogViewerScreen*>(s.top());
        QTRY_VERIFY(!viewer->isLoading());
        QCOMPARE(viewer->text(), QString());
        QCOMPARE(s.onTop<QLabel>(u"logs-empty"_s)->text(), u"No log file found"_s);
        QVERIFY(!s.onTop(u"logs-copy"_s)->isVisible());
        QVERIFY(!s.onTop(u"logs-clear"_s)->isVisible());
        viewer->_clearLogs();
        QCOMPARE(s.message(), QString());
        QCOMPARE(readFile(decoy), QByteArray("decoy line\n"));
        QFile::remove(decoy);
    }

    // Clearing empties the file without asking; a refresh afterwards shows only what the engine
    // wrote since.
    void clearThenRefreshShowsOnlyNewEngineLines() {
        SettingsWorld s;
        QVERIFY(s.open());
        const QString path = s.world.engine.engineLogPath();
        writeFile(path, "old line 1\nold line 2\n");
        s.app().navigator().show(new LogViewerScreen);
        auto* viewer = qobject_cast<LogViewerScreen*>(s.top());
        QTRY_VERIFY(viewer->text().contains(u"old line 2"_s));

        click(s.onTop(u"logs-copy"_s));
        QCOMPARE(QGuiApplication::clipboard()->text(), viewer->text());
        QCOMPARE(s.message(), s.t().logsCopySuccess());

        click(s.onTop(u"logs-clear"_s));
        QCOMPARE(s.top(), static_cast<Route*>(viewer));
        QCOMPARE(readFile(path), QByteArray());
        QCOMPARE(viewer->text(), QString());
        QCOMPARE(s.message(), s.t().logsClearSuccess());
        QCOMPARE(s.onTop<QLabel>(u"logs-empty"_s)->text(), u"No log file found at:\n"_s + path);

        runTask(s.app().tunnel().setAutostart(true));
        click(s.onTop(u"logs-refresh"_s));
        QTRY_VERIFY(!viewer->isLoading());
        QVERIFY(viewer->text().contains(u"autostart installed"_s));
        QVERIFY(!viewer->text().contains(u"old line"_s));
    }

    // A read still under way when the log is cleared does not bring the cleared lines back: not
    // when it lands after the clear, nor when it lands after or before the read of a refresh
    // pressed after the clear, which alone shows its lines.
    void clearDuringAReadKeepsTheLogCleared_data() {
        QTest::addColumn<bool>("refreshAfterClear");
        QTest::addColumn<bool>("staleLandsLast");
        QTest::addRow("the stale read lands after the clear") << false << true;
        QTest::addRow("it lands after a newer read") << true << true;
        QTest::addRow("it lands before a newer read") << true << false;
    }
    void clearDuringAReadKeepsTheLogCleared() {
        QFETCH(bool, refreshAfterClear);
        QFETCH(bool, staleLandsLast);
        SettingsWorld s;
        QVERIFY(s.open());
        const QString path = s.world.engine.engineLogPath();
        writeFile(path, "old line 1\nold line 2\n");
        const QString old = u"old line 1\nold line 2"_s;
        HeldReads reads;
        s.app().navigator().show(new LogViewerScreen(reads.reader()));
        auto* viewer = qobject_cast<LogViewerScreen*>(s.top());
        QTRY_COMPARE(reads.count(), 1);
        reads.answer(0, old);
        QTRY_COMPARE(viewer->text(), old);

        click(s.onTop(u"logs-refresh"_s));
        QCOMPARE(reads.count(), 2);
        QVERIFY(viewer->isLoading());
        click(s.onTop(u"logs-clear"_s));
        QCOMPARE(readFile(path), QByteArray());
        QCOMPARE(s.message(), s.t().logsClearSuccess());
        const auto showsCleared = [&] {
            QCOMPARE(viewer->text(), QString());
            QVERIFY(!viewer->isLoading());
            QVERIFY(s.onTop(u"logs-empty"_s)->isVisible());
            QVERIFY(!s.onTop(u"logs-clear"_s)->isVisible());
        };
        showsCleared();
        QVERIFY(!QTest::currentTestFailed());
        if (!refreshAfterClear) {
            reads.answer(1, old);
            settle();
            showsCleared();
            return;
        }
        click(s.onTop(u"logs-refresh"_s));
        QCOMPARE(reads.count(), 3);
        const QString fresh = u"new line"_s;
        if (staleLandsLast) {
            reads.answer(2, fresh);
            QTRY_COMPARE(viewer->text(), fresh);
            reads.answer(1, old);
        } else {
            reads.answer(1, old);
            settle();
            QVERIFY(viewer->isLoading());
            QCOMPARE(viewer->text(), QString());
            reads.answer(2, fresh);
        }
        settle();
        QCOMPARE(viewer->text(), fresh);
        QVERIFY(!viewer->isLoading());
        QCOMPARE(s.onTop<QPlainTextEdit>(u"logs-text"_s)->toPlainText(), fresh);
    }
};

QTEST_MAIN(ScreensSettingsTest)
#include "tst_screens_settings.moc"
