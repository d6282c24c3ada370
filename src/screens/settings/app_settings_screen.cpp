/*
 * Builds the scrolling Settings tab and keeps its rows in step with the providers that hold the
 * settings. The constructor makes the rows before any provider is known; attach() then stores the
 * providers, connects their change signals to refresh() and adds the network card. A flipped
 * switch goes through its handler to a setter of the tunnel provider, and the value shown
 * afterwards is read back by refresh(). Since refresh() returns until both the localizations and
 * the tunnel are there, the text binding and attach() may come in either order. Pages and picker
 * sheets open through the Navigator.
 */
#include "screens/settings/app_settings_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "platform/url_opener.h"
#include "screens/lock/security_settings_screen.h"
#include "screens/measure/speed_test_screen.h"
#include "screens/settings/check_updates_row.h"
#include "screens/settings/help_button.h"
#include "screens/settings/licenses_screen.h"
#include "screens/settings/locale_flag.h"
#include "screens/settings/log_viewer_screen.h"
#include "screens/settings/network_settings_section.h"
#include "screens/settings/picker_sheet.h"
#include "services/account/account_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "services/brand/brand_provider.h"
#include "services/http/user_agent.h"
#include "services/lock/lock_provider.h"
#include "services/onboarding/onboarding_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "services/update/update_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/card_of.h"
#include "toolkit/chevron_end.h"
#include "toolkit/icon_view.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/section_header.h"
#include "toolkit/themed_label.h"
#include "toolkit/toggle_switch.h"
#include "widgets/section_block.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Vertical space between the direct children of the content column: the title, the section blocks
// and the tour card, which has no header.
constexpr int kBlockGap = 24;

// The interface languages in the picker's order.
const QStringList kLanguages{u"en"_s, u"ru"_s, u"zh"_s, u"fa"_s, u"kk"_s};

// Makes the muted label that shows a row's current value at its end. Plain text is forced because
// a label otherwise guesses the format, and a value that looks like markup would be rendered as
// such. It has no parent yet; the caller puts it into a row.
ThemedLabel* valueLabel() {
    auto* label = new ThemedLabel(QString(), TextStyle::bodyMedium);
    label->setColorRole(theme_color::muted);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The switch has no default branch, so a compiler can warn when a new mode is not handled. The
// return after it covers a value outside the enumeration and falls back to the automatic label.
QString themeModeText(ThemeMode mode, const AppLocalizations& t) {
    switch (mode) {
    case ThemeMode::system:
        return t.themeAuto();
    case ThemeMode::light:
        return t.themeLight();
    case ThemeMode::dark:
        return t.themeDark();
    }
    return t.themeAuto();
}

// Opens the picker of the TLS fingerprint the engine should mimic.
void showFingerprintPicker(QWidget* context, TunnelProvider& tunnel) {
    Navigator* navigator = Navigator::of(context);
    const AppLocalizations* t = AppLocalizations::of(context);
    if (!navigator || !t) {
        return;
    }
    // Read once, as the sheet opens: the mark shows the override in force at that moment. An
    // override that is not among the choices leaves no row marked.
    const QString current = tunnel.tlsFingerprintOverride();
    auto* sheet = new PickerSheet(u"fingerprint-picker"_s, t->fingerprintOverrideTitle());
    // The callbacks run later, when the user picks a row. The guarded pointer turns null if the
    // provider is destroyed in the meantime, and the choice then does nothing.
    QPointer<TunnelProvider> target(&tunnel);
    for (const QString& value : AppSettingsScreen::fingerprintChoices()) {
        // The empty value needs a readable label and an object name of its own, so it becomes the
        // translated automatic text and "fingerprint-choice-auto". Another value is shown as it
        // is: "chrome_120" gives "fingerprint-choice-chrome_120".
        const QString label = value.isEmpty() ? t->fingerprintOverrideAuto() : value;
        const QString name = u"fingerprint-choice-"_s + (value.isEmpty() ? u"auto"_s : value);
        sheet->addChoice(name, label, value == current, nullptr, [target, value] {
            if (target) {
                target->setTlsFingerprintOverride(value);
            }
        });
    }
    navigator->show(sheet);
}

} // namespace

// The order of the statements is the order on the screen. The provider pointers are still null
// here, so a click handler tests the ones it needs when it runs, not when it is connected.
AppSettingsScreen::AppSettingsScreen(QWidget* parent)
    : QWidget(parent)
    , _title(new ThemedLabel(QString(), TextStyle::headlineSmall))
    , _updateRow(new CheckUpdatesRow) {
    setObjectName(u"AppSettingsScreen"_s);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(u"settings-scroll"_s);
    // The content follows the width of the viewport, so the rows fill the window. The area itself
    // takes no focus, which leaves the Tab key to the controls inside it.
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    stack->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 32);
    column->setSpacing(kBlockGap);
    _title->setObjectName(u"settings-title"_s);
    _title->setTextStyle(TextStyle::headlineSmall, 700);
    column->addWidget(_title);

    // Adds a titled block to the end of the column. It keeps a pointer to the message method and
    // not the text itself, so refresh() can ask the current localizations again after a change of
    // language; until then the header is empty.
    const auto section = [this, column](QString (AppLocalizations::*text)() const, QWidget* card) {
        auto* header = new SectionHeader;
        _headers.append({header, text});
        column->addWidget(sectionBlock(header, card));
    };

    using L = AppLocalizations;
    // The switch member is passed by reference and filled in by the call. The row and switch
    // pointers have no initial value in the class, so nothing may read them before their row is
    // made here.
    _vpnMode = _switchRow(u"settings-vpn-mode"_s, Icon(u"vpn_lock"_s), _vpnModeSwitch,
                          &AppSettingsScreen::_onVpnMode);
    _addHelp(_vpnMode, &L::vpnMode, &L::helpVpnModeBody, &L::helpVpnModeWhen);
    _autoConnect = _switchRow(u"settings-auto-connect"_s, Icon(u"play_circle"_s),
                              _autoConnectSwitch, &AppSettingsScreen::_onAutoConnect);
    _addHelp(_autoConnect, &L::autoConnect, &L::helpAutoConnectBody, &L::helpAutoConnectWhen);
    _autostart =
        _switchRow(u"settings-autostart"_s, Icon(u"power_settings_new"_s, IconStyle::filled),
                   _autostartSwitch, &AppSettingsScreen::_onAutostart);
    _addHelp(_autostart, &L::autostart, &L::helpAutostartBody, &L::helpAutostartWhen);
    section(&AppLocalizations::connection, cardOf({_vpnMode, _autoConnect, _autostart}));

    _killSwitch = _switchRow(u"settings-kill-switch"_s, Icon(u"shield"_s), _killSwitchSwitch,
                             &AppSettingsScreen::_onKillSwitch);
    _addHelp(_killSwitch, &L::killSwitch, &L::helpKillSwitchBody, &L::helpKillSwitchWhen);
    _systemKillSwitch =
        _switchRow(u"settings-system-kill-switch"_s, Icon(u"security"_s), _systemKillSwitchSwitch,
                   &AppSettingsScreen::_onSystemKillSwitch);
    _addHelp(_systemKillSwitch, &L::systemKillSwitch, &L::helpSystemKillSwitchBody,
             &L::helpSystemKillSwitchWhen);
    _appLock = _navRow(u"settings-app-lock"_s, Icon(u"lock"_s));
    // Kept apart from the help list because attach() needs this button: it is the Tab stop after
    // which the controls of the network card are inserted.
    _appLockHelp = _addHelp(_appLock, &L::lockAppLock, &L::helpAppLockBody, &L::helpAppLockWhen);
    connect(_appLock, &QAbstractButton::clicked, this,
            [this] { _push(new SecuritySettingsScreen); });
    section(&AppLocalizations::security, cardOf({_killSwitch, _systemKillSwitch, _appLock}));

    // The network card (DNS upstream, IPv6) needs the tunnel, which is found once the screen is
    // inside the window.
    _networkSlot = new QWidget;
    _networkSlot->setObjectName(u"settings-network"_s);
    auto* networkLayout = new QVBoxLayout(_networkSlot);
    networkLayout->setContentsMargins(0, 0, 0, 0);
    section(&AppLocalizations::network, _networkSlot);

    _themeRow = _navRow(u"settings-theme"_s, Icon(u"palette"_s));
    _themeValue = valueLabel();
    _themeValue->setObjectName(u"settings-theme-value"_s);
    _themeRow->setTrailingWidget(new ChevronEnd(_themeValue, 4));
    connect(_themeRow, &QAbstractButton::clicked, this, &AppSettingsScreen::_showThemePicker);
    _languageRow = _navRow(u"settings-language"_s, Icon(u"language"_s));
    _languageValue = valueLabel();
    _languageValue->setObjectName(u"settings-language-value"_s);
    _languageRow->setTrailingWidget(new ChevronEnd(_languageValue, 4));
    connect(_languageRow, &QAbstractButton::clicked, this, &AppSettingsScreen::_showLanguagePicker);
    section(&AppLocalizations::appearance, cardOf({_themeRow, _languageRow}));

    _fingerprint = _navRow(u"settings-fingerprint"_s, Icon(u"fingerprint"_s, IconStyle::filled));
    _addHelp(_fingerprint, &L::fingerprintOverride, &L::helpTlsFingerprintBody,
             &L::helpTlsFingerprintWhen);
    // The tunnel is tested at the click, since the row exists before attach() has set the pointer
    // and may outlive the provider.
    connect(_fingerprint, &QAbstractButton::clicked, this, [this] {
        if (_tunnel) {
            showFingerprintPicker(this, *_tunnel);
        }
    });
    section(&AppLocalizations::advanced, cardOf({_fingerprint}));

    _speedTest = _navRow(u"settings-speed-test"_s, Icon(u"speed"_s));
    connect(_speedTest, &QAbstractButton::clicked, this, [this] { _push(new SpeedTestScreen); });
    section(&AppLocalizations::diagnostics, cardOf({_speedTest}));

    _tour = _navRow(u"settings-tour"_s, Icon(u"school"_s));
    connect(_tour, &QAbstractButton::clicked, this, &AppSettingsScreen::_replayTour);
    // This card has no title, so it goes straight into the column and not through section().
    column->addWidget(cardOf({_tour}));

    _version = new ListRow;
    _version->setObjectName(u"settings-version"_s);
    _version->setLeadingIcon(Icon(u"info"_s));
    _version->setClickable(false);
    _versionValue = valueLabel();
    _versionValue->setObjectName(u"settings-version-value"_s);
    // Set once, as the version does not depend on the language or on a provider; refresh() redraws
    // only the title of this row.
    _versionValue->setText(versionText(UserAgent::text()));
    _version->setTrailingWidget(_versionValue);
    connect(_updateRow, &QAbstractButton::clicked, this, [this] {
        // The download link may have to be built from the account's web origin and the language
        // code, so a press does nothing until these and the update provider are available.
        const AppLocalizations* t = AppLocalizations::of(this);
        if (_update && _account && t) {
            _updateRow->activate(*_update, *_account, t->localeName(), providerOf<UrlOpener>(this));
        }
    });
    _logs = _navRow(u"settings-logs"_s, Icon(u"article"_s));
    connect(_logs, &QAbstractButton::clicked, this, [this] { _push(new LogViewerScreen); });
    _licenses = _navRow(u"settings-licenses"_s, Icon(u"description"_s));
    connect(_licenses, &QAbstractButton::clicked, this, [this] {
        // The brand is read when the page opens, so the page gets the current name. Without a
        // provider, the name of a default-constructed RuntimeBrand is used.
        _push(new LicensesScreen(_brand ? _brand->brand().name : RuntimeBrand{}.name,
                                 versionText(UserAgent::text())));
    });
    section(&AppLocalizations::about, cardOf({_version, _updateRow, _logs, _licenses}));

    // Takes up the spare height when the window is taller than the content, so the cards keep
    // their size and stay at the top.
    column->addStretch(1);
    // The layout is already in place at this point, as QScrollArea expects of a widget handed to
    // it. The area owns the content from here on.
    scroll->setWidget(content);
    // The help texts change only with the language; the rows' values redraw far more often.
    bindTexts(this, [this](const AppLocalizations& t) {
        // The binding comes last in the constructor because this callback touches every row: the
        // help list must be complete and the widget pointers set before it can run.
        _applyHelpTexts(t);
        refresh();
    });
}

AppSettingsScreen::~AppSettingsScreen() = default;

const QStringList& AppSettingsScreen::fingerprintChoices() {
    // Built at the first call and kept for the life of the program, so the returned reference
    // stays valid. The first entry is the empty value, which showFingerprintPicker() turns into
    // the automatic choice.
    static const QStringList choices{
        QString(),         u"chrome_auto"_s, u"chrome_120"_s,  u"chrome_115"_s,  u"chrome_102"_s,
        u"firefox_auto"_s, u"firefox_120"_s, u"firefox_105"_s, u"safari_auto"_s, u"safari_16"_s,
        u"ios_auto"_s,     u"ios_14"_s,      u"edge_auto"_s,   u"edge_106"_s,
    };
    return choices;
}

// Section -1 is the last one: "Name/1.4.2" gives "1.4.2". A text without a slash comes back whole,
// and one that ends in a slash gives an empty string.
QString AppSettingsScreen::versionText(const QString& userAgent) {
    return userAgent.section(u'/', -1);
}

// Makes a row with a switch at its end and returns the switch through the toggle parameter. Both
// ways of flipping it meet in one place: a click on the row is passed on as a click of the switch,
// and the switch's own clicked signal calls onChange. That signal reports activation, while
// QAbstractButton does not emit it for a plain setChecked(), so drawing a value does not have to
// call the setter again.
ListRow* AppSettingsScreen::_switchRow(const QString& objectName, const Icon& icon,
                                       ToggleSwitch*& toggle,
                                       void (AppSettingsScreen::*onChange)(bool)) {
    auto* row = new ListRow;
    row->setObjectName(objectName);
    row->setLeadingIcon(icon);
    toggle = new ToggleSwitch;
    toggle->setObjectName(objectName + u"-switch"_s);
    row->setTrailingWidget(toggle);
    // The switch is the control the keyboard and screen readers meet; a click anywhere on the
    // row flips it too.
    row->setFocusPolicy(Qt::NoFocus);
    row->setFocusProxy(toggle);
    // A copy of the pointer, so the lambda holds the switch itself and not the caller's member.
    // The switch is also the context object, which ends the connection when it is destroyed.
    ToggleSwitch* target = toggle;
    connect(row, &QAbstractButton::clicked, target, [target] { target->click(); });
    connect(toggle, &QAbstractButton::clicked, this,
            [this, onChange](bool checked) { (this->*onChange)(checked); });
    return row;
}

// Makes a row that leads somewhere. The caller connects the click, and refresh() fills in the
// title.
ListRow* AppSettingsScreen::_navRow(const QString& objectName, const Icon& icon) {
    auto* row = new ListRow;
    row->setObjectName(objectName);
    row->setLeadingIcon(icon);
    row->setShowsChevron(true);
    return row;
}

// Must follow _switchRow() for a switch row, because it replaces the focus proxy set there. The
// title starts empty and is filled by _applyHelpTexts(). A navigation row has no proxy and goes on
// taking the focus itself.
HelpfulTitle* AppSettingsScreen::_addHelp(ListRow* row, Text title, Text body, Text whenToEnable) {
    auto* help = new HelpfulTitle(QString(), QString(), QString());
    help->button()->setObjectName(row->objectName() + u"-help"_s);
    row->setTitleWidget(help);
    // Tab stops at a row through its focus proxy and goes on after the proxy: were that the
    // switch, the help button in front of it would be passed over.
    if (row->focusProxy()) {
        row->setFocusProxy(help->button());
    }
    // The entry serves twice: _applyHelpTexts() calls its message methods, and attach() uses the
    // row and the button to put the Tab order right.
    _help.append({row, help, title, body, whenToEnable});
    return help;
}

// Takes over a page made without a parent. The navigator receives it when there is one; otherwise
// nobody else holds the page, so it is deleted here and not leaked.
void AppSettingsScreen::_push(Route* page) {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(page);
    } else {
        delete page;
    }
}

// Completes the screen once the providers can be reached. It counts on running once: each run
// makes the signal connections and adds a network section to the slot.
void AppSettingsScreen::attach(Providers& providers) {
    _tunnel = &providers.get<TunnelProvider>();
    _lock = &providers.get<LockProvider>();
    _theme = &providers.get<ThemeProvider>();
    _locale = &providers.get<LocaleProvider>();
    _update = &providers.get<UpdateProvider>();
    _account = &providers.get<AccountProvider>();
    _onboarding = &providers.get<OnboardingProvider>();
    _brand = &providers.get<BrandProvider>();
    // Only the providers whose values are drawn in the rows are connected. The account, the
    // onboarding and the brand are read when a row is clicked, so a change in them needs no
    // redraw.
    connect(_tunnel, &TunnelProvider::changed, this, &AppSettingsScreen::refresh);
    connect(_lock, &LockProvider::changed, this, &AppSettingsScreen::refresh);
    connect(_theme, &ThemeProvider::changed, this, &AppSettingsScreen::refresh);
    connect(_locale, &LocaleProvider::changed, this, &AppSettingsScreen::refresh);
    connect(_update, &UpdateProvider::changed, this, &AppSettingsScreen::refresh);
    // In reading order a switch row's help button comes before its switch, which was made first.
    for (const Help& help : _help) {
        // The help list also holds navigation rows, such as the application lock. Their trailing
        // widget is no switch, the cast gives null and their order is left alone.
        if (auto* toggle = qobject_cast<ToggleSwitch*>(help.row->trailingWidget())) {
            QWidget::setTabOrder(help.view->button(), toggle);
        }
    }
    auto* network = new NetworkSettingsSection(*_tunnel, _networkSlot);
    _networkSlot->layout()->addWidget(network);
    // Built after the rows below it: its controls go where it stands in the Tab order.
    QWidget* previous = _appLockHelp->button();
    // The search goes through all descendants, so it also meets labels and containers. Only
    // widgets that Tab can reach and that do not hand their focus to another are linked. Each
    // becomes the predecessor of the next: with controls A and B the pairs are help button to A,
    // then A to B.
    for (QWidget* control : network->findChildren<QWidget*>()) {
        if ((control->focusPolicy() & Qt::TabFocus) && !control->focusProxy()) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    // The first drawing with real values, as an earlier call from the text binding returned for
    // want of a tunnel.
    refresh();
}

void AppSettingsScreen::_applyHelpTexts(const AppLocalizations& t) {
    for (const Help& help : _help) {
        help.view->setTexts((t.*help.title)(), (t.*help.body)(), (t.*help.whenToEnable)());
    }
}

// Redraws the texts and values from the localizations and providers, whichever of them changed. It
// only reads the providers; calling a setter from here could notify again and come straight back.
void AppSettingsScreen::refresh() {
    const AppLocalizations* t = AppLocalizations::of(this);
    // The tunnel stands for attach() having run. The other providers are tested one by one below,
    // as each can go away by itself.
    if (!t || !_tunnel) {
        return;
    }
    _title->setText(t->settingsTitle());
    for (const auto& [header, text] : _headers) {
        header->setText((t->*text)());
    }
    const auto texts = [](ListRow* row, const QString& title, const QString& subtitle) {
        row->setTitle(title);
        row->setSubtitle(subtitle);
    };
    // A change the user sees slides; the first drawing, and any while the tab is away, jump.
    const bool animated = isVisible();
    texts(_vpnMode, t->vpnMode(), t->vpnModeDesc());
    _vpnModeSwitch->setChecked(_tunnel->desktopVpnEnabled(), animated);
    texts(_autoConnect, t->autoConnect(), t->autoConnectDesc());
    _autoConnectSwitch->setChecked(_tunnel->autoConnect(), animated);
    texts(_autostart, t->autostart(), t->autostartDesc());
    _autostartSwitch->setChecked(_tunnel->autostart(), animated);
    texts(_killSwitch, t->killSwitch(), t->killSwitchDesc());
    _killSwitchSwitch->setChecked(_tunnel->killSwitch(), animated);
    texts(_systemKillSwitch, t->systemKillSwitch(), t->systemKillSwitchDesc());
    _systemKillSwitchSwitch->setChecked(_tunnel->systemKillSwitch(), animated);
    // The test covers both a missing lock provider and one without a PIN; either shows the general
    // description. Only a PIN that is set gives the "on" text.
    texts(_appLock, t->lockAppLock(),
          _lock && _lock->hasPin() ? t->lockAppLockOn() : t->lockAppLockDesc());

    _themeRow->setTitle(t->theme());
    _themeValue->setText(themeModeText(_theme ? _theme->mode() : ThemeMode::system, *t));
    _languageRow->setTitle(t->language());
    // An empty optional stands for the system's language, the same meaning it has for the first
    // choice in the language picker.
    _languageValue->setText(_locale ? _locale->currentDisplayName()
                                    : LocaleProvider::displayName(std::nullopt));

    // An empty override means that none is forced, so the row shows the automatic label; otherwise
    // it shows the raw value, such as "firefox_120", just as the picker does.
    const QString fingerprint = _tunnel->tlsFingerprintOverride();
    texts(_fingerprint, t->fingerprintOverride(),
          fingerprint.isEmpty() ? t->fingerprintOverrideAuto() : fingerprint);
    texts(_speedTest, t->speedTest(), t->speedTestDesc());
    texts(_tour, t->onboardingReplayTitle(), t->onboardingReplaySubtitle());
    _version->setTitle(t->version());
    // The update row sets its own title along with its state, so without the provider it is left
    // untouched.
    if (_update) {
        _updateRow->refresh(*_update, *t);
    }
    texts(_logs, t->logs(), t->logsDesc());
    _licenses->setTitle(t->licenses());
}

// The switch already shows its new position when a handler like this one runs. The handler passes
// the value on and leaves the widgets alone; the provider's change signal leads to refresh().
void AppSettingsScreen::_onVpnMode(bool on) {
    if (_tunnel) {
        _tunnel->setDesktopVpnEnabled(on);
    }
}

void AppSettingsScreen::_onAutoConnect(bool on) {
    if (_tunnel) {
        _tunnel->setAutoConnect(on);
    }
}

void AppSettingsScreen::_onAutostart(bool on) {
    // An engine that refuses puts the switch back through the provider's notification.
    if (_tunnel) {
        // The setter returns an asynchronous task, which is started here without waiting for it,
        // so the interface stays responsive. The text names the task.
        fireAndForget(_tunnel->setAutostart(on), u"TunnelProvider.setAutostart"_s);
    }
}

void AppSettingsScreen::_onKillSwitch(bool on) {
    // A running engine is switched at once.
    if (_tunnel) {
        fireAndForget(_tunnel->setKillSwitch(on), u"TunnelProvider.setKillSwitch"_s);
    }
}

void AppSettingsScreen::_onSystemKillSwitch(bool on) {
    if (_tunnel) {
        _tunnel->setSystemKillSwitch(on);
    }
}

// The replay is asked for before the pages are popped, so the request is already in place when the
// main screen comes into view.
void AppSettingsScreen::_replayTour() {
    if (_onboarding) {
        _onboarding->replay();
    }
    // The tour starts again over the main screen, once nothing covers it.
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->popToHome();
    }
}

void AppSettingsScreen::_showThemePicker() {
    Navigator* navigator = Navigator::of(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    // The theme provider is required here, unlike in refresh(), because its mode decides which
    // choice is marked.
    if (!navigator || !t || !_theme) {
        return;
    }
    auto* sheet = new PickerSheet(u"theme-picker"_s, t->theme());
    QPointer<ThemeProvider> theme = _theme;
    // Each entry holds the mode, the object name of its row, the label and the icon name, in the
    // order shown.
    const std::tuple<ThemeMode, QString, QString, QString> modes[] = {
        {ThemeMode::system, u"theme-choice-system"_s, t->themeAuto(), u"brightness_auto"_s},
        {ThemeMode::light, u"theme-choice-light"_s, t->themeLight(), u"light_mode"_s},
        {ThemeMode::dark, u"theme-choice-dark"_s, t->themeDark(), u"dark_mode"_s},
    };
    for (const auto& [mode, name, title, icon] : modes) {
        // The capture copies the mode out of the structured binding. The array is local and gone
        // by the time a choice is made, so the callback must not refer to it.
        sheet->addChoice(name, title, mode == _theme->mode(), new IconView(Icon(icon), 24),
                         [theme, mode = mode] {
                             if (theme) {
                                 theme->setMode(mode);
                             }
                         });
    }
    navigator->show(sheet);
}

void AppSettingsScreen::_showLanguagePicker() {
    Navigator* navigator = Navigator::of(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!navigator || !t || !_locale) {
        return;
    }
    auto* sheet = new PickerSheet(u"language-picker"_s, t->language());
    QPointer<LocaleProvider> locale = _locale;
    const std::optional<QString> current = _locale->locale();
    // Makes the callback for one choice: it returns a lambda holding its own copy of the code and
    // of the guarded pointer. The system choice passes an empty optional, which clears the fixed
    // language.
    const auto choose = [locale](std::optional<QString> code) {
        return [locale, code] {
            if (locale) {
                locale->setLocale(code);
            }
        };
    };
    sheet->addChoice(u"language-choice-system"_s, LocaleProvider::displayName(std::nullopt),
                     !current.has_value(), new IconView(Icon(u"language"_s), 24),
                     choose(std::nullopt));
    for (const QString& code : kLanguages) {
        // Comparing the optional with a string is false when the optional is empty. With no
        // language set only the system row is marked; with "ru" set only the Russian one is.
        sheet->addChoice(u"language-choice-"_s + code, LocaleProvider::displayName(code),
                         current == code, new LocaleFlag(code), choose(code));
    }
    navigator->show(sheet);
}
