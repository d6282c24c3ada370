/*
 * Sorts Qt's network errors into the few kinds that callers act on, and builds the exceptions that
 * carry them. UserAgentClient::send asks for a kind when a reply ended without an HTTP status, and
 * throws it in a TransportError. From that kind movesToNextAddress decides on a further try:
 * ConnectionRefusedError becomes socket, which gives true, while TooManyRedirectsError becomes
 * protocol, which gives false.
 */
#include "services/http/transport_error.h"

#include "services/http/http_client.h"

std::optional<TransportErrorKind> transportErrorKindOf(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    using K = TransportErrorKind;
    // There is no default label, so a compiler that checks switches over enums can point out an
    // unlisted error; at run time such a value reaches the last return and counts as other.
    switch (error) {
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
    case E::UnknownNetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::UnknownProxyError:
        return K::socket;
    case E::SslHandshakeFailedError:
        return K::tlsHandshake;
    case E::TimeoutError:
    case E::ProxyTimeoutError:
        return K::timeout;
    case E::OperationCanceledError:
    case E::ContentReSendError:
        return K::client;
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
    case E::ProxyAuthenticationRequiredError:
    case E::ProtocolFailure:
        return K::protocol;
    // Qt's names for HTTP statuses of an answer (ProtocolInvalidOperationError is its 400).
    case E::ContentAccessDenied:
    case E::ContentOperationNotPermittedError:
    case E::ContentNotFoundError:
    case E::AuthenticationRequiredError:
    case E::ContentConflictError:
    case E::ContentGoneError:
    case E::UnknownContentError:
    case E::ProtocolInvalidOperationError:
    case E::InternalServerError:
    case E::OperationNotImplementedError:
    case E::ServiceUnavailableError:
    case E::UnknownServerError:
    case E::NoError:
        return std::nullopt;
    case E::ProtocolUnknownError:
        return K::other;
    }
    return K::other;
}

bool movesToNextAddress(TransportErrorKind kind) {
    switch (kind) {
    case TransportErrorKind::socket:
    case TransportErrorKind::tlsHandshake:
    case TransportErrorKind::timeout:
    case TransportErrorKind::client:
        return true;
    case TransportErrorKind::protocol:
    case TransportErrorKind::other:
        return false;
    }
    return false;
}

// what() holds message and URL together as UTF-8, while message() gives the text without the URL.
TransportError::TransportError(TransportErrorKind kind, const QString& message, const QString& url)
    : std::runtime_error((message + QStringLiteral(", uri=") + url).toStdString())
    , _kind(kind)
    , _message(message)
    , _url(url) {}

QString TransportError::timedOutMessage() {
    return QStringLiteral("request timed out after 15s — check network / DNS");
}

QString TransportError::bodyTimedOutMessage(std::chrono::microseconds elapsed,
                                            const QString& reason) {
    // Both values go in with one arg call, so a "%1" or "%2" inside the reason stays as it is.
    return QStringLiteral("request timed out after %1: %2 — check network / DNS")
        .arg(BodyPace::secondsText(elapsed), reason);
}

// The kind is protocol, so movesToNextAddress gives false: an oversized answer is no ground for
// trying another address.
AnswerTooLargeError::AnswerTooLargeError(qsizetype limit, int status, const QString& url)
    : TransportError(TransportErrorKind::protocol,
                     QStringLiteral("answer larger than its limit of ") + body_limits::text(limit),
                     url)
    , _limit(limit)
    , _status(status) {}
