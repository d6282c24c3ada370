#pragma once

#include "services/account/account_service.h"
#include "services/account/device_identity.h"
#include "services/account/records/session.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class DeviceIdService;
class SessionKeeper;

// Every way of signing in: the request with the device's identity (or, for a new account, the
// signup proof), `busy` while one runs, and the code of the last failure for the sign-in screens.
//
// Each operation reports "server_url_missing" in `loginError` without a server address.
// Otherwise `busy` is set and `loginError` cleared while it runs; a failure leaves the endpoint's
// code (or "server_error", "network_error", "insecure_server_url", "unexpected_error") in
// `loginError` and answers false (none). A new session goes to `adopt` (store it, fetch the
// account record and the configuration) before listeners are told. An answer that arrives after
// a sign-out or a change of server address is dropped (false, no error). Never throw.
//
// The keeper and the device identity service must outlive this object.
class SignInFlows : public QObject {
    Q_OBJECT

public:
    // Takes the session of a successful sign-in; called only while this object lives.
    using Adopt = std::function<QCoro::Task<>(Session session)>;

    SignInFlows(SessionKeeper& keeper, DeviceIdService& deviceIds, Adopt adopt,
                QObject* parent = nullptr);
    ~SignInFlows() override;

    bool busy() const { return _busy; }
    const std::optional<QString>& loginError() const { return _loginError; }
    void clearLoginError();

    QCoro::Task<bool> login(QString email, QString languageCode, QString password);
    QCoro::Task<bool> registerAccount(QString email, QString languageCode, QString password,
                                      QString referralCode);
    QCoro::Task<bool> oauthGoogleLogin(QString idToken, QString languageCode, QString referralCode);
    QCoro::Task<bool> loginWithHandoff(QString handoffToken);
    // Sends the code; creates no session.
    QCoro::Task<bool> requestLoginCode(QString email);
    QCoro::Task<bool> loginWithCode(QString code, QString email);
    QCoro::Task<bool> passphraseLogin(QString accountNumber, QString languageCode,
                                      QString passphrase);
    QCoro::Task<std::optional<PassphraseSignupResult>> passphraseSignup(QString languageCode,
                                                                        QString referralCode);

signals:
    void changed();

private:
    // How a sign-in tells the server which device it comes from.
    enum class IdentityKind { device, signup };
    template <typename R>
    using SignInCall = std::function<QCoro::Task<R>(AccountService&, nlohmann::ordered_json)>;

    bool _begin();
    void _fail(const std::exception_ptr& failure, const QString& tag);
    template <typename R>
    QCoro::Task<std::optional<R>> _signIn(QString tag, IdentityKind identityKind,
                                          SignInCall<R> call);
    QCoro::Task<bool> _signInOnly(QString tag, IdentityKind identityKind, SignInCall<Session> call);
    QCoro::Task<DeviceIdentity> _signupIdentity();
    static QString _classifyTransportError(const std::exception_ptr& failure, const QString& tag);

    SessionKeeper& _keeper;
    DeviceIdService& _deviceIds;
    const Adopt _adopt;
    bool _busy = false;
    std::optional<QString> _loginError;
};
