/*
 * Runs each way of signing in as a coroutine and reports its progress through `_busy`,
 * `_loginError` and the `changed` signal. The entry points wrap their request in a `SignInCall`
 * and pass it to `_signIn`, which builds the device identity, sends the request and hands the new
 * session to `_adopt`. `requestLoginCode` follows the same steps by itself, as it yields no
 * session. This object may be destroyed while a request is pending, so members are touched after
 * it only once a `QPointer` has been checked.
 */
#include "services/account/sign_in_flows.h"

#include "core/async/with_timeout.h"
#include "core/failure_text.h"
#include "core/json_read.h"
#include "core/tagged_log.h"
#include "services/account/account_print.h"
#include "services/account/device_id_service.h"
#include "services/account/session_keeper.h"
#include "services/http/insecure_url_error.h"
#include "services/http/transport_error.h"

#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog signInLog{QString()};

// These overloads let the `_signIn` template find the session in either result type; a further
// result type needs its own overload.
const Session& sessionOfSignIn(const Session& session) {
    return session;
}

const Session& sessionOfSignIn(const PassphraseSignupResult& result) {
    return result.session;
}

} // namespace

SignInFlows::SignInFlows(SessionKeeper& keeper, DeviceIdService& deviceIds, Adopt adopt,
                         QObject* parent)
    : QObject(parent)
    , _keeper(keeper)
    , _deviceIds(deviceIds)
    , _adopt(std::move(adopt)) {}

SignInFlows::~SignInFlows() = default;

// After true, the caller has to clear `_busy` and emit `changed` on each path where the object
// still lives. After false, nothing was started and the error is already set.
bool SignInFlows::_begin() {
    if (!_keeper.service()) {
        _loginError = u"server_url_missing"_s;
        emit changed();
        return false;
    }
    _busy = true;
    _loginError.reset();
    emit changed();
    return true;
}

// Ends an operation that `_begin` started, so it may be called only while the object lives. The
// failure is rethrown to sort it by type: an `AuthException` brings its own code, and anything
// else is printed and classified.
void SignInFlows::_fail(const std::exception_ptr& failure, const QString& tag) {
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException& error) {
        _loginError = error.code();
    } catch (...) {
        _loginError = _classifyTransportError(failure, tag);
    }
    _busy = false;
    emit changed();
}

void SignInFlows::clearLoginError() {
    // Listeners are told only when there was an error to clear.
    if (_loginError) {
        _loginError.reset();
        emit changed();
    }
}

// The shared course of a sign-in. `tag` names the flow in the failure print, and `identityKind`
// chooses between the plain device identity and the one with a signup proof. The parameters are
// taken by value because they must last in the coroutine's frame across the awaits.
template <typename R>
QCoro::Task<std::optional<R>> SignInFlows::_signIn(QString tag, IdentityKind identityKind,
                                                   SignInCall<R> call) {
    if (!_begin()) {
        co_return std::nullopt;
    }
    QPointer self(this);
    // The shared pointer keeps the service alive until the request ends, even if the keeper lets
    // go of it meanwhile.
    const std::shared_ptr<AccountService> service = _keeper.service();
    // Compared again after the answer: a count of 3 here and 4 then means the session must not be
    // adopted.
    const quint64 signOuts = _keeper.signOuts();
    std::optional<R> result;
    std::exception_ptr failure;
    try {
        DeviceIdentity identity;
        if (identityKind == IdentityKind::signup) {
            identity = co_await _signupIdentity();
        } else {
            identity = co_await _deviceIds.get();
        }
        // Only locals and parameters are used here, since the object may have gone while the
        // identity was being fetched.
        result = co_await call(*service, identity.toJson());
    } catch (...) {
        // Kept for later because `_fail` changes members, and the check of `self` has to come
        // first.
        failure = std::current_exception();
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (failure) {
        _fail(failure, tag);
        co_return std::nullopt;
    }
    if (signOuts != _keeper.signOuts()) {
        // Answered by the control plane the user has left, or after a sign-out.
        _busy = false;
        emit changed();
        co_return std::nullopt;
    }
    // `_busy` stays true until the adoption ends, so listeners hear of the finished sign-in only
    // afterwards. `Adopt` takes its session by value, which leaves `result` whole for the caller.
    co_await _adopt(sessionOfSignIn(*result));
    if (self) {
        _busy = false;
        emit changed();
    }
    // The result is given even when the object went away during the adoption, because the session
    // had already been handed over.
    co_return result;
}

// Reduces the result to whether there was one; the session itself has already gone to `_adopt`.
QCoro::Task<bool> SignInFlows::_signInOnly(QString tag, IdentityKind identityKind,
                                           SignInCall<Session> call) {
    co_return (co_await _signIn(std::move(tag), identityKind, std::move(call))).has_value();
}

QCoro::Task<DeviceIdentity> SignInFlows::_signupIdentity() {
    const std::shared_ptr<AccountService> service = _keeper.service();
    // Both the service and this reference are taken before the first await, so nothing after it
    // goes through `this`.
    DeviceIdService& deviceIds = _deviceIds;
    QString nonce;
    try {
        nonce = co_await service->challenge();
    } catch (...) {
        // A failed challenge does not stop the signup, which goes on with an empty nonce. A
        // failure of `withSignupProof` itself does reach the caller and ends the sign-in.
        signInLog.line(u"signup challenge unavailable, signing up unproven: %1"_s,
                       currentFailureText());
        nonce.clear();
    }
    co_return co_await deviceIds.withSignupProof(nonce);
}

QString SignInFlows::_classifyTransportError(const std::exception_ptr& failure,
                                             const QString& tag) {
    // Printed before sorting, since the code that is returned no longer tells the details.
    accountPrint.line(u"%1 failed: %2"_s, tag, failureWithTrace(failure));
    const QString serverError = QStringLiteral("server_error");
    const QString networkError = QStringLiteral("network_error");
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException&) {
        return serverError;
    } catch (const TransportError& error) {
        // A transport error of kind `other` leaves the try block without a return and ends as
        // "unexpected_error", as do the types not named here.
        if (error.kind() != TransportErrorKind::other) {
            return networkError;
        }
    } catch (const TimeoutError&) {
        return networkError;
    } catch (const InsecureUrlError&) {
        return InsecureUrlError::code();
    } catch (const json_read::FormatError&) {
        // A reply that cannot be read in the expected form counts as the server's error, not the
        // network's.
        return serverError;
    } catch (...) {
    }
    return QStringLiteral("unexpected_error");
}

// The language comes before the password here but after it in the service's call. All are
// `QString`, so the compiler would not notice a swap. The lambda captures copies because this
// method is no coroutine and its parameters end when it returns.
QCoro::Task<bool> SignInFlows::login(QString email, QString languageCode, QString password) {
    const SignInCall<Session> call =
        [email, password, languageCode](AccountService& service, nlohmann::ordered_json identity) {
            return service.login(email, password, languageCode, std::move(identity));
        };
    return _signInOnly(u"login"_s, IdentityKind::device, call);
}

QCoro::Task<bool> SignInFlows::registerAccount(QString email, QString languageCode,
                                               QString password, QString referralCode) {
    const SignInCall<Session> call = [email, password, languageCode, referralCode](
                                         AccountService& service, nlohmann::ordered_json identity) {
        return service.registerAccount(email, password, languageCode, referralCode,
                                       std::move(identity));
    };
    // The signup identity is used by the flows that take a referral code; the others send the
    // plain device identity.
    return _signInOnly(u"register"_s, IdentityKind::signup, call);
}

QCoro::Task<bool> SignInFlows::oauthGoogleLogin(QString idToken, QString languageCode,
                                                QString referralCode) {
    const SignInCall<Session> call = [idToken, languageCode, referralCode](
                                         AccountService& service, nlohmann::ordered_json identity) {
        return service.oauthGoogle(idToken, languageCode, referralCode, std::move(identity));
    };
    return _signInOnly(u"oauth_google"_s, IdentityKind::signup, call);
}

QCoro::Task<bool> SignInFlows::loginWithHandoff(QString handoffToken) {
    const SignInCall<Session> call = [handoffToken](AccountService& service,
                                                    nlohmann::ordered_json identity) {
        return service.exchangeHandoff(handoffToken, std::move(identity));
    };
    return _signInOnly(u"handoff"_s, IdentityKind::device, call);
}

// No identity is sent and `signOuts` is not compared, as there is no session that could arrive too
// late.
QCoro::Task<bool> SignInFlows::requestLoginCode(QString email) {
    if (!_begin()) {
        co_return false;
    }
    QPointer self(this);
    const std::shared_ptr<AccountService> service = _keeper.service();
    std::exception_ptr failure;
    try {
        co_await service->requestLoginCode(email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        _fail(failure, u"login_code_request"_s);
        co_return false;
    }
    _busy = false;
    emit changed();
    co_return true;
}

// The address from `requestLoginCode` is not kept, so the caller has to give it again along with
// the code.
QCoro::Task<bool> SignInFlows::loginWithCode(QString code, QString email) {
    const SignInCall<Session> call = [code, email](AccountService& service,
                                                   nlohmann::ordered_json identity) {
        return service.loginWithCode(code, email, std::move(identity));
    };
    return _signInOnly(u"login_code_verify"_s, IdentityKind::device, call);
}

QCoro::Task<bool> SignInFlows::passphraseLogin(QString accountNumber, QString languageCode,
                                               QString passphrase) {
    const SignInCall<Session> call = [accountNumber, passphrase, languageCode](
                                         AccountService& service, nlohmann::ordered_json identity) {
        // The passphrase moves ahead of the language here, unlike in this method's own parameters.
        return service.passphraseLogin(accountNumber, passphrase, languageCode,
                                       std::move(identity));
    };
    return _signInOnly(u"passphrase_login"_s, IdentityKind::device, call);
}

QCoro::Task<std::optional<PassphraseSignupResult>>
SignInFlows::passphraseSignup(QString languageCode, QString referralCode) {
    const SignInCall<PassphraseSignupResult> call =
        [languageCode, referralCode](AccountService& service, nlohmann::ordered_json identity) {
            return service.passphraseSignup(languageCode, referralCode, std::move(identity));
        };
    // Calls `_signIn` directly because the caller gets the whole signup result, which
    // `_signInOnly` would reduce to a bool.
    return _signIn(u"passphrase_signup"_s, IdentityKind::signup, call);
}
