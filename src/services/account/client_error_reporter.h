#pragma once

#include "services/tunnel/tunnel_provider.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AccountProvider;
class QNetworkAccessManager;
class UserAgentClient;

// Tells the control plane's support desk about every connection that the engine refused to start:
// one report per failed start, in the background, never retried, never visible to the user.
//
// The report goes out with the session's access token as it is, outside the account's token
// wrapper: no refresh before it and no repeat after a 401. Reports are independent; several may be
// in flight at once.
class ClientErrorReporter {
public:
    // For the whole request, answer included.
    static constexpr std::chrono::milliseconds kTimeout{std::chrono::seconds(5)};

    // The account (not owned) and the network access manager must outlive every report; tests
    // shorten the time limit.
    ClientErrorReporter(AccountProvider& account, QNetworkAccessManager& network,
                        std::chrono::milliseconds timeout = kTimeout);
    ~ClientErrorReporter();

    // Sends the report when the account has a server address and a session, and nothing
    // otherwise. The answer is not read. A failure prints "ClientErrorReporter: report failed: "
    // with the error and where it came from. Never throws.
    QCoro::Task<> report(QString message, std::optional<QString> serverAddr = std::nullopt,
                         std::optional<QString> sni = std::nullopt);

    // The connect-error callback of TunnelProvider: starts `report` without waiting for it. The
    // callback keeps this reporter's client alive for its reports.
    TunnelProvider::ConnectErrorCallback callback() const;

private:
    static QCoro::Task<> _report(QPointer<AccountProvider> account,
                                 std::shared_ptr<UserAgentClient> client,
                                 std::chrono::milliseconds timeout, QString message,
                                 std::optional<QString> serverAddr, std::optional<QString> sni);

    QPointer<AccountProvider> _account;
    std::shared_ptr<UserAgentClient> _client;
    std::chrono::milliseconds _timeout;
};
