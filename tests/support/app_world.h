#pragma once

#include "app/tavrik_app.h"
#include "platform/app_lifecycle.h"
#include "platform/method_channel.h"
#include "services/account/device_id_service.h"
#include "services/tunnel/system_event_service.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/answer_timing.h"
#include "support/demo_world.h"
#include "support/fake_clock.h"
#include "support/fake_device_facts.h"
#include "support/fake_local_auth.h"
#include "support/fake_motion_setting.h"
#include "support/fake_theme_registry.h"
#include "support/fake_url_opener.h"
#include "support/memory_secret_store.h"
#include "support/memory_settings_store.h"
#include "support/stand_in_engine.h"

#include <QNetworkAccessManager>
#include <QSize>

#include <memory>

// The whole client as the application builds it, on the stand-in engine and the demo world's
// control plane, with every store in memory and the window offscreen: the fixture of tests that
// drive the real window.
class AppWorld {
public:
    AppWorld();
    ~AppWorld();

    // A session the demo world accepts, stored as a previous run left it.
    void storeSession();
    // A PIN set in an earlier run (the lock starts locked).
    void storePin(const QString& pin);

    // How every fake of an asynchronous platform part answers (the stores, the authenticator, the
    // motion setting): set before `start` to run a test both ways.
    void setAnswerTiming(AnswerTiming timing);

    // Builds the root and shows its window at `size`.
    TavrikApp& start(QSize size = QSize(1280, 800));
    TavrikApp& app() { return *_app; }
    // Spins the event loop until the account and the lock have loaded.
    bool waitLoaded();
    // Tears the root down (as the process exit would).
    void stop();

    EngineFixture engine;
    DemoWorld world;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    FakeClock clock;
    AppLifecycle lifecycle;
    MethodChannel systemChannel{QStringLiteral("com.tavrik.tunnel/system")};
    MethodChannel windowChannel{QStringLiteral("com.tavrik/window")};
    QNetworkAccessManager network;
    FakeLocalAuth localAuth;
    FakeDeviceFacts facts;
    FakeThemeRegistry themeRegistry;
    // The platform's own look while the system's theme setting cannot be read.
    bool platformDark = false;
    FakeMotionSetting motion;
    FakeUrlOpener urlOpener;
    // Which language the system prefers.
    QStringList systemLanguages{QStringLiteral("en-US")};
    // The tunnel's periods (shortened: see TunnelFixture::fastTiming); read by `start`.
    TunnelProvider::Timing tunnelTiming;
    // The store the client runs on in place of `settings`, when set before `start`: for a test
    // that ends the client's store before the world, as the end of the process does.
    SettingsStore* clientSettings = nullptr;

private:
    SystemEventService _events;
    DeviceIdService _deviceIds;
    std::unique_ptr<TavrikApp> _app;
};
