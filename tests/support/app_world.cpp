/*
 * Builds the real application root on fakes and lets a test prepare what an earlier run would have
 * left behind. The constructor switches off what would disturb a window test, storeSession and
 * storePin fill the stores, and start gathers the members into an AppEnvironment and shows the
 * window. Call the store helpers and setAnswerTiming before start, then waitLoaded before looking
 * at account or lock. stop takes the root down while the fakes it uses still exist, and the
 * destructor relies on it.
 */
#include "support/app_world.h"

#include "core/time_text.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "services/onboarding/onboarding_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/run_task.h"
#include "support/tunnel_fixture.h"
#include "toolkit/motion.h"
#include "toolkit/providers.h"

#include <QCryptographicHash>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

// The two private members are built from channels, clock, secrets and facts, which the class
// declares before them. Moving them up would hand over objects that are not yet constructed.
AppWorld::AppWorld()
    : tunnelTiming(TunnelFixture::fastTiming())
    , _events(systemChannel, clock, SystemEventService::Timing{})
    , _deviceIds(secrets, facts, QString()) {
    world.setClock(&clock);
    // This and the motion switch are static: they hold for the whole process and stay set after
    // this object is gone.
    TavrikApp::themeFadeDuration = std::chrono::milliseconds(0);
    Motion::setEnabled(false);
    // The servers' fixed local port may be taken by another program on the machine.
    engine.engine().setListenOverride(QStringLiteral("127.0.0.1:0"));
    // The guided tour would lie over the window of every test; the tests of the tour forget it.
    settings.setStringList(OnboardingProvider::kSeenStepsKey, OnboardingProvider::kSteps);
    settings.setBool(OnboardingProvider::kCompletedKey, true);
}

AppWorld::~AppWorld() {
    stop();
}

void AppWorld::storeSession() {
    // The tokens come from the demo world itself, which answers 401 to an access token it did not
    // give out.
    const nlohmann::json session = world.issueSession();
    settings.setString(u"tavrik.account.server_url"_s, world.baseUrl());
    secrets.values().insert(u"tavrik.account.access_token"_s,
                            QString::fromStdString(session["access_token"].get<std::string>()));
    secrets.values().insert(u"tavrik.account.refresh_token"_s,
                            QString::fromStdString(session["refresh_token"].get<std::string>()));
    secrets.values().insert(u"tavrik.account.access_expires_at"_s,
                            formatIsoLocal(clock.wallNow() + std::chrono::hours(1)));
}

void AppWorld::storePin(const QString& pin) {
    const QString salt = u"0123456789abcdef"_s;
    // Hashes salt, colon and PIN as UTF-8 and stores the digest in hex: for the PIN 1234 the
    // hashed text is "0123456789abcdef:1234". The lock must build the same text, or the stored PIN
    // never matches.
    const QByteArray hash =
        QCryptographicHash::hash((salt + u':' + pin).toUtf8(), QCryptographicHash::Sha256).toHex();
    secrets.values().insert(u"lock_pin_salt"_s, salt);
    secrets.values().insert(u"lock_pin_hash"_s, QString::fromLatin1(hash));
}

void AppWorld::setAnswerTiming(AnswerTiming timing) {
    settings.timing = timing;
    secrets.timing = timing;
    localAuth.timing = timing;
    motion.timing = timing;
}

TavrikApp& AppWorld::start(QSize size) {
    // The two theme lambdas read their members at each call, so a test may change platformDark
    // after start.
    AppEnvironment environment{
        .settings = clientSettings ? *clientSettings : settings,
        .secrets = secrets,
        .clock = clock,
        .lifecycle = lifecycle,
        .systemEvents = _events,
        .network = network,
        .localAuth = localAuth,
        .deviceIds = _deviceIds,
        .windowChannel = windowChannel,
        .themeReader = [this] { return themeRegistry.readAppsUseLightTheme(); },
        .platformPrefersDark = [this] { return platformDark; },
        .urlOpener = urlOpener,
        .fronts = {},
        .defaultBaseUrl = world.baseUrl(),
        .systemLanguages = systemLanguages,
        .tunnelTiming = tunnelTiming,
        .themeWatchPeriod = std::chrono::milliseconds(50),
        .motion = &motion,
    };
    // Call stop before a second start: the assignment builds the new root while the old one is
    // still alive.
    _app = std::make_unique<TavrikApp>(std::move(environment));
    // The connectivity monitor looks a name up every few seconds while connected: the machine's
    // own, as the tunnel's tests do, so no window test sends a query to the network's resolver.
    _app->providers().get<TunnelProvider>().setConnectivityHost(QStringLiteral("localhost"));
    _app->window().resize(size);
    _app->window().show();
    return *_app;
}

bool AppWorld::waitLoaded() {
    return QTest::qWaitFor(
        [this] {
            // Without a root the condition stays false, so a call before start returns false after
            // five seconds instead of crashing.
            return _app && _app->providers().get<AccountProvider>().loaded() &&
                   _app->lock().loaded();
        },
        5000);
}

void AppWorld::stop() {
    // The check makes a second stop harmless, as when a test stops the world itself and the
    // destructor follows.
    if (_app) {
        _app.reset();
        settle();
    }
}
