#pragma once

#include <QNetworkReply>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

// How a request failed before (or while) its answer arrived. The kinds are the ones callers tell
// apart: the failover moves to the next address on the first four and on nothing else, and the
// sign-in operations report every kind but `other` as a network error.
enum class TransportErrorKind {
    socket,       // connection refused or reset, host not found, network down
    tlsHandshake, // the TLS handshake failed (certificate checks included)
    timeout,      // the network stack gave up waiting
    client,       // the HTTP client's own failure: an aborted or cancelled request, no head in time
    protocol,     // the server broke HTTP, or a redirect was refused or ran too long
    other,        // anything else, such as a malformed URL
};

// The one table from Qt's network errors to the kinds above. None means that the error only
// reports the HTTP status of an answer that did arrive (Qt flags 4xx and 5xx answers as errors):
// such an answer is delivered, never a failure.
std::optional<TransportErrorKind> transportErrorKindOf(QNetworkReply::NetworkError error);

// Socket errors, TLS-handshake failures, time-outs and client errors: the failures after which
// another address of the control plane may succeed.
bool movesToNextAddress(TransportErrorKind kind);

// A request that failed on the way: no answer, or an answer whose body broke off.
class TransportError : public std::runtime_error {
public:
    TransportError(TransportErrorKind kind, const QString& message, const QString& url);

    // The client error of an answer whose head was not there in time.
    static QString timedOutMessage();
    // The client error of a body read whole that fell behind its pace or passed its ceiling:
    // "request timed out after 42.3s: under 30 KiB of the answer in the last 15s — check
    // network / DNS", with the time since the request went out and the pace's `reason`.
    static QString bodyTimedOutMessage(std::chrono::microseconds elapsed, const QString& reason);

    TransportErrorKind kind() const { return _kind; }
    QString message() const { return _message; }
    // The URL of the request as it was sent.
    QString url() const { return _url; }

private:
    TransportErrorKind _kind;
    QString _message;
    QString _url;
};

// An answer whose body is larger than its request takes (HttpRequest::bodyLimit): it declared
// more, or sent more. The body is not kept; the message names the limit.
class AnswerTooLargeError : public TransportError {
public:
    AnswerTooLargeError(qsizetype limit, int status, const QString& url);

    qsizetype limit() const { return _limit; }
    // The status of the answer that was cut off.
    int status() const { return _status; }

private:
    qsizetype _limit;
    int _status;
};
