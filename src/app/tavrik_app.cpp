#include "app/tavrik_app.h"

#include "app/auth_gate.h"
#include "core/async/fire_and_forget.h"
#include "core/clock.h"
#include "l10n/localization_scope.h"
#include "platform/app_lifecycle.h"
#include "platform/local_auth.h"
#include "platform/motion_setting.h"
#include "platform/qt_translations.h"
#include "platform/settings_store.h"
#include "platform/url_opener.h"
#include "platform/window_channel_host.h"
#include "screens/connect/banners/banner_dismissals.h"
#include "services/account/account_provider.h"
#include "services/account/account_settings_keys.h"
#include "services/account/device_id_service.h"
#include "services/announcements/announcement_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/brand/brand_provider.h"
#include "services/lock/lock_provider.h"
#include "services/onboarding/onboarding_provider.h"
#include "services/policy/policy_provider.h"
#include "services/support/support_provider.h"
#include "services/tunnel/latency_store.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "services/update/update_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/clipboard_text.h"
#include "toolkit/message_host.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/paragraph_direction.h"
#include "toolkit/providers.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// A picture of the old look laid over the window that fades out over the new one.
void crossFade(QWidget& window, std::chrono::milliseconds duration) {
    if (duration.count() <= 0 || !window.isVisible()) {
        return;
    }
    auto* snapshot = new QLabel(&window);
    snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    snapshot->setPixmap(window.grab());
    snapshot->setGeometry(window.rect());
    snapshot->show();
    snapshot->raise();
    auto* effect = new QGraphicsOpacityEffect(snapshot);
    snapshot->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", snapshot);
    fade->setDuration(static_cast<int>(duration.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    fade->start();
}

} // namespace

std::vector<QStringList> TavrikApp::expendableSettings() {
    return {{account_keys::kConfigCache, account_keys::kConfigEtag},
            {account_keys::kMeCache},
            {BrandProvider::kCacheKey},
            {LatencyStore::kMirrorKey}};
}

TavrikApp::TavrikApp(AppEnvironment environment, QObject* parent)
    : QObject(parent)
    , _env(std::move(environment)) {
    LatencyStore::instance().bind(&_env.settings, &_env.clock);
    if (MotionSetting* motion = _env.motion) {
        Motion::setPlatformAllows(motion->animationsEnabled());
        connect(motion, &MotionSetting::changed, this,
                [motion] { Motion::setPlatformAllows(motion->animationsEnabled()); });
    }

    // 1. to 4. The three objects that live as long as the root, each loading itself.
    _tunnel = std::make_unique<TunnelProvider>(_env.settings, _env.clock, _env.lifecycle,
                                               _env.systemEvents, _env.tunnelTiming);
    fireAndForget(_tunnel->loadConfig(), u"TunnelProvider.loadConfig"_s);
    _splitTunnel = std::make_unique<SplitTunnelProvider>(_env.settings);
    fireAndForget(_splitTunnel->loadRules(), u"SplitTunnelProvider.loadRules"_s);
    _lock = std::make_unique<LockProvider>(_env.settings, _env.secrets, _env.lifecycle, _env.clock,
                                           _env.localAuth);
    fireAndForget(_lock->load(), u"LockProvider.load"_s);
    _tunnel->setSplitTunnelProvider(_splitTunnel.get());
    _tunnel->setLockProvider(_lock.get());
    _tunnel->bindSystemEvents();

    // 5. The thirteen registrations, then the shell.
    _providers = std::make_unique<Providers>();
    _registerStateObjects();

    _localization = std::make_unique<LocalizationScope>(_env.systemLanguages);
    // Persian paragraphs read from the right whatever word they begin with.
    ParagraphDirection::install();
    // Copied text leaves without the joiners that keep Chinese words whole on screen.
    ClipboardText::install();

    // Before the window, so assistive technology meets it as a frame from its first event.
    installAccessibleControls();
    _window = std::make_unique<QWidget>();
    _window->setObjectName(u"tavrik-window"_s);
    _window->setWindowTitle(u"Tavrik"_s);
    _window->setMinimumSize(360, 520);
    _window->resize(1100, 760);
    _env.lifecycle.attachWindow(_window.get());
    _providers->install(_window.get());
    _localization->install(_window.get());
    _themeScope = new ThemeScope(_window.get());

    // The shell reads these three on its first build, which brings the account to life too.
    auto& theme = _providers->get<ThemeProvider>();
    auto& locale = _providers->get<LocaleProvider>();
    auto& brand = _providers->get<BrandProvider>();
    brand.serve(_window.get());
    connect(&theme, &ThemeProvider::changed, this, &TavrikApp::_applyTheme);
    connect(&brand, &BrandProvider::changed, this, &TavrikApp::_applyTheme);
    connect(&locale, &LocaleProvider::changed, this,
            [this, &locale] { _localization->setChosenLanguage(locale.locale()); });
    connect(_localization.get(), &LocalizationScope::changed, this, &TavrikApp::_applyLanguage);

    // The gate is the home of the window's navigation; pages, dialogs, sheets and bottom
    // messages are drawn inside the window above it.
    _navigator = new Navigator(_window.get());
    // Born in its place: the account and the lock may have loaded already (their stores can
    // answer at once), and then the gate builds its first real screen right away, which finds
    // its state objects through the window.
    _gate = new AuthGate(*_providers, *_tunnel, *_lock, _env.lifecycle, _env.network,
                         _navigator->home());
    _navigator->setHome(_gate);
    _messages = new MessageHost(_window.get());
    new WindowChannelHost(_env.windowChannel, _window.get(), _window.get());

    _applyTheme();
    _applyLanguage();
}

TavrikApp::~TavrikApp() {
    _window.reset();
    if (auto* theme =
            _providers->isCreated<ThemeProvider>() ? _providers->find<ThemeProvider>() : nullptr) {
        theme->dispose();
    }
    if (auto* dismissals = _providers->isCreated<BannerDismissals>()
                               ? _providers->find<BannerDismissals>()
                               : nullptr) {
        dismissals->dispose();
    }
    _tunnel->dispose();
}

void TavrikApp::_registerStateObjects() {
    Providers& p = *_providers;
    AppEnvironment& env = _env;
    // The platform's services that screens reach besides the state objects.
    p.addInstance<SettingsStore>(env.settings);
    p.addInstance<AppLifecycle>(env.lifecycle);
    p.addInstance<QNetworkAccessManager>(env.network);
    p.addInstance<LocalAuth>(env.localAuth);
    p.addInstance<UrlOpener>(env.urlOpener);
    // The clock the tunnel stamps its connected-since time with, for the uptime.
    p.addInstance<const Clock>(env.clock);
    p.addInstance<DeviceIdService>(env.deviceIds);

    p.addInstance<TunnelProvider>(*_tunnel);
    p.addInstance<SplitTunnelProvider>(*_splitTunnel);
    // The objects that work for the signed-in account follow it.
    p.setUpdateSource(&AccountProvider::changed);
    p.addCreated<AccountProvider>([&env](Providers&) {
        auto account =
            std::make_unique<AccountProvider>(env.settings, env.secrets, env.network, env.clock,
                                              env.deviceIds, env.fronts, env.defaultBaseUrl);
        fireAndForget(account->load(), u"AccountProvider.load"_s);
        return account;
    });
    p.addCreated<PolicyProvider, AccountProvider>(
        [&env, this](Providers&) {
            auto policy = std::make_unique<PolicyProvider>(env.settings);
            policy->attachSplitTunnel(_splitTunnel.get());
            fireAndForget(policy->loadPersonal(), u"PolicyProvider.loadPersonal"_s);
            policy->startPolling();
            return policy;
        },
        [](PolicyProvider& policy, AccountProvider& account) { policy.attachAccount(&account); });
    p.addCreated<SupportProvider, AccountProvider>(
        [&env](Providers&) {
            return std::make_unique<SupportProvider>(env.network, env.lifecycle);
        },
        [](SupportProvider& support, AccountProvider& account) { support.attachAccount(account); });
    p.addCreated<AnnouncementProvider, AccountProvider>(
        [&env](Providers&) {
            return std::make_unique<AnnouncementProvider>(env.network, env.lifecycle);
        },
        [](AnnouncementProvider& announcements, AccountProvider& account) {
            announcements.attachAccount(account);
        });
    p.addCreated<UpdateProvider, AccountProvider>(
        [&env](Providers&) {
            return std::make_unique<UpdateProvider>(env.settings, env.network, env.lifecycle,
                                                    env.clock);
        },
        [](UpdateProvider& update, AccountProvider& account) { update.attachAccount(account); });
    p.addCreated<BrandProvider, AccountProvider>(
        [&env](Providers&) {
            auto brand = std::make_unique<BrandProvider>(env.settings, env.network);
            brand->hydrate();
            return brand;
        },
        [](BrandProvider& brand, AccountProvider& account) { brand.attachAccount(account); });
    p.addCreated<BannerDismissals>(
        [&env](Providers&) { return std::make_unique<BannerDismissals>(env.lifecycle); });
    p.addCreated<ThemeProvider>([&env](Providers&) {
        return std::make_unique<ThemeProvider>(env.settings, env.windowChannel, env.themeReader,
                                               env.themeWatchPeriod);
    });
    p.addCreated<LocaleProvider>(
        [&env](Providers&) { return std::make_unique<LocaleProvider>(env.settings); });
    p.addCreated<OnboardingProvider>(
        [&env](Providers&) { return std::make_unique<OnboardingProvider>(env.settings); });
    p.addInstance<LockProvider>(*_lock);
}

void TavrikApp::_applyTheme() {
    const ThemeProvider& themeProvider = _providers->get<ThemeProvider>();
    const QColor accent = QColor::fromRgba(_providers->get<BrandProvider>().brand().accent);
    bool dark = false;
    switch (themeProvider.effectiveMode()) {
    case ThemeMode::dark:
        dark = true;
        break;
    case ThemeMode::light:
        dark = false;
        break;
    case ThemeMode::system:
        // The system's setting has not been read: the platform's own look tells (the
        // application's palette is the theme's own by now).
        dark = _env.platformPrefersDark && _env.platformPrefersDark();
        break;
    }
    const TavrikTheme next = dark ? tavrikDarkTheme(accent) : tavrikLightTheme(accent);
    if (next == _themeScope->theme()) {
        return;
    }
    crossFade(*_window, themeFadeDuration);
    _themeScope->setTheme(next);
}

void TavrikApp::_applyLanguage() {
    const LanguageChoice& choice = _localization->choice();
    QApplication::setLayoutDirection(choice.direction);
    _window->setLayoutDirection(choice.direction);
    if (choice.languageCode == _languageShown) {
        return;
    }
    _languageShown = choice.languageCode;
    installQtTranslations(choice.languageCode);
    // Installing or removing Qt's own translations posts a change to every top-level widget for a
    // later turn; the one sent now stands for it, so the views rebuild their texts once.
    QCoreApplication::removePostedEvents(nullptr, QEvent::LanguageChange);
    // Views rebuild their texts on a language change, as they would for Qt's own translators.
    // The window hands it on to every widget inside it (pages, dialogs and sheets among them),
    // each after its parent, so children a view makes anew on the change get it too.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(_window.get(), &change);
}
