#pragma once

#include "services/account/account_provider.h"
#include "services/account/device_id_service.h"
#include "support/fake_clock.h"
#include "support/fake_control_plane.h"
#include "support/fake_device_facts.h"
#include "support/memory_secret_store.h"
#include "support/memory_settings_store.h"

#include <QNetworkAccessManager>

#include <chrono>
#include <memory>

// A real AccountProvider against a fake control plane, for the services that go through its token
// wrapper. It starts signed out, with the fake control plane as its server address; `signIn` adopts
// a session, `signOut` signs out. Requests of the account's own (the account record, the
// configuration) reach the fake control plane too; assert on `requestsTo` for the paths under test.
//
// Going away, it closes the control plane first and lets every request still in flight fail, so no
// waiting coroutine outlives the network access manager.
class AccountFixture {
public:
    AccountFixture();
    ~AccountFixture();
    AccountFixture(const AccountFixture&) = delete;
    AccountFixture& operator=(const AccountFixture&) = delete;

private:
    std::unique_ptr<FakeControlPlane> _server = std::make_unique<FakeControlPlane>();

public:
    FakeControlPlane& server = *_server;
    QNetworkAccessManager network;
    FakeClock clock;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    FakeDeviceFacts facts;
    DeviceIdService deviceIds{secrets, facts, QString()};
    AccountProvider account{settings, secrets, network, clock, deviceIds, QStringList(), QString()};

    // Signs in with a session whose access token is `accessToken` (refresh token "ref-1"),
    // valid for an hour.
    void signIn(const QString& accessToken = QStringLiteral("acc-1"));
    // Signs out; the server is told without waiting ("/v1/auth/logout").
    void signOut();
    // Answers the session refresh with a new access token.
    void answerRefresh(const QString& accessToken);

    // The requests that reached `path` (below the base path, without the query).
    QList<RecordedRequest> requestsTo(const QByteArray& method, const QByteArray& path) const;

private:
    // Spins the event loop until no reply of `network` is left, or the limit passes.
    void _drainReplies(std::chrono::milliseconds limit);
};
