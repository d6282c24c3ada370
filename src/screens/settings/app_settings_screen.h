#pragma once

#include "toolkit/needs_providers.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <utility>

class AccountProvider;
class AppLocalizations;
class BrandProvider;
class CheckUpdatesRow;
class HelpfulTitle;
class Icon;
class ListRow;
class LocaleProvider;
class LockProvider;
class OnboardingProvider;
class QVBoxLayout;
class Route;
class ThemedLabel;
class ThemeProvider;
class ToggleSwitch;
class TunnelProvider;
class UpdateProvider;

// The Settings tab: the tunnel's settings (system VPN mode, auto-connect, start with the system,
// kill switch, system kill switch, TLS fingerprint), the entry to the application lock, the
// network settings, the theme and the interface language, and the diagnostics and about entries
// (speed test, the tour again, version and update check, the engine's log, licences). It owns no
// setting: each row shows its state object's value, calls its setter, and redraws when the object
// notifies, so a change the engine refuses puts the switch back.
class AppSettingsScreen : public QWidget, public NeedsProviders {
    Q_OBJECT

public:
    explicit AppSettingsScreen(QWidget* parent = nullptr);
    ~AppSettingsScreen() override;

    // The TLS fingerprints the user may force, in the picker's order; the empty value is none
    // (the server's choice).
    static const QStringList& fingerprintChoices();
    // The version shown: what follows the user agent's last "/".
    static QString versionText(const QString& userAgent);

    void _showThemePicker();
    void _showLanguagePicker();

protected:
    void attach(Providers& providers) override;

private:
    void refresh();
    ListRow* _switchRow(const QString& objectName, const Icon& icon, ToggleSwitch*& toggle,
                        void (AppSettingsScreen::*onChange)(bool));
    ListRow* _navRow(const QString& objectName, const Icon& icon);
    using Text = QString (AppLocalizations::*)() const;
    // Puts a help button behind the row's title; its sheet explains the setting.
    HelpfulTitle* _addHelp(ListRow* row, Text title, Text body, Text whenToEnable);
    void _applyHelpTexts(const AppLocalizations& t);
    void _push(Route* page);
    void _onVpnMode(bool on);
    void _onAutoConnect(bool on);
    void _onAutostart(bool on);
    void _onKillSwitch(bool on);
    void _onSystemKillSwitch(bool on);
    void _replayTour();

    QPointer<TunnelProvider> _tunnel;
    QPointer<LockProvider> _lock;
    QPointer<ThemeProvider> _theme;
    QPointer<LocaleProvider> _locale;
    QPointer<UpdateProvider> _update;
    QPointer<AccountProvider> _account;
    QPointer<OnboardingProvider> _onboarding;
    QPointer<BrandProvider> _brand;

    ThemedLabel* _title;
    // Section titles and the messages they show.
    QList<std::pair<ThemedLabel*, Text>> _headers;
    // Row titles with a help button and the messages they show.
    struct Help {
        ListRow* row;
        HelpfulTitle* view;
        Text title;
        Text body;
        Text whenToEnable;
    };
    QList<Help> _help;
    ListRow* _vpnMode;
    ToggleSwitch* _vpnModeSwitch;
    ListRow* _autoConnect;
    ToggleSwitch* _autoConnectSwitch;
    ListRow* _autostart;
    ToggleSwitch* _autostartSwitch;
    ListRow* _killSwitch;
    ToggleSwitch* _killSwitchSwitch;
    ListRow* _systemKillSwitch;
    ToggleSwitch* _systemKillSwitchSwitch;
    ListRow* _appLock;
    HelpfulTitle* _appLockHelp;
    QWidget* _networkSlot;
    ListRow* _themeRow;
    ThemedLabel* _themeValue;
    ListRow* _languageRow;
    ThemedLabel* _languageValue;
    ListRow* _fingerprint;
    ListRow* _speedTest;
    ListRow* _tour;
    ListRow* _version;
    ThemedLabel* _versionValue;
    CheckUpdatesRow* _updateRow;
    ListRow* _logs;
    ListRow* _licenses;
};
