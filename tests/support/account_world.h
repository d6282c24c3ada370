#pragma once

#include "services/account/account_provider.h"
#include "services/account/device_id_service.h"
#include "support/answer_timing.h"
#include "support/fake_clock.h"
#include "support/fake_control_plane.h"
#include "support/fake_device_facts.h"
#include "support/memory_secret_store.h"

#include <QNetworkAccessManager>

#include <chrono>
#include <memory>

// An AccountProvider against the fake control plane, on the settings and clock the test gives (a
// TunnelFixture's, so that both providers share them as in the application), with in-memory
// secrets and every account route answering. The engine must be loaded by the test (EngineFixture
// or TunnelFixture): the provider asks it to check configurations.
//
// Default answers: sign-in and refresh give sessions, the account record, a subscription, the
// configuration `config()` with the tag "e1", two location trees (`allLocations`,
// `myLocations`), logout 204, deletion 204, and an event stream that the test takes with
// `server.nextStream()`.
class AccountWorld {
public:
    AccountWorld(SettingsStore& settings, FakeClock& clock, QNetworkAccessManager& network);
    ~AccountWorld();

    // A configuration of two nodes with tunnel credentials and strategies.
    static nlohmann::json config();
    static nlohmann::json allLocations();
    static nlohmann::json myLocations();
    static nlohmann::json sessionJson(const char* access, const char* refresh,
                                      int expiresIn = 3600);

    // A provider of the server's address, not loaded.
    AccountProvider& make();
    // A stored session (access "acc-1", refresh "ref-1") of the given lifetime, loaded, and the
    // background fetches of the load (account record, subscription, locations) settled: the
    // subscription arrived (when its route answers) and the location fetch ended either way.
    AccountProvider& signIn(std::chrono::seconds lifetime = std::chrono::hours(1));
    AccountProvider& account() { return *_account; }
    // Drops the provider and lets the requests still in flight settle.
    void destroy();
    // How its stores answer (the settings are the caller's to set).
    void setAnswerTiming(AnswerTiming timing) { secrets.timing = timing; }

    QList<RecordedRequest> requestsOf(const QByteArray& path) const;
    qsizetype requestsTo(const QByteArray& path) const { return requestsOf(path).size(); }

    FakeControlPlane server;
    MemorySecretStore secrets;
    FakeDeviceFacts facts;

private:
    SettingsStore& _settings;
    FakeClock& _clock;
    QNetworkAccessManager& _network;
    DeviceIdService _deviceIds;
    std::unique_ptr<AccountProvider> _account;
};
