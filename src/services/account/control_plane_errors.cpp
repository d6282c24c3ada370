/*
 * Builds the texts of the two control-plane failures and turns an oversized answer into an
 * ApiException. answerTooLarge puts a marker at the front of the message and isAnswerTooLarge
 * looks for it there, so both must keep the same format.
 */
#include "services/account/control_plane_errors.h"

#include "services/http/transport_error.h"

ApiException::ApiException(QString message, int statusCode)
    : _message(std::move(message))
    , _statusCode(statusCode)
    , _what(toString().toStdString()) {}

QString ApiException::toString() const {
    return QStringLiteral("ApiException(") + QString::number(_statusCode) + QStringLiteral("): ") +
           _message;
}

AuthException::AuthException(QString code, int statusCode)
    : _code(std::move(code))
    , _statusCode(statusCode)
    , _what(toString().toStdString()) {}

QString AuthException::toString() const {
    return QStringLiteral("AuthException(") + _code + QStringLiteral(", ") +
           QString::number(_statusCode) + QLatin1Char(')');
}

namespace {
const QString kAnswerTooLarge = QStringLiteral("answer_too_large");
} // namespace

ApiException answerTooLarge(const AnswerTooLargeError& error) {
    return ApiException(kAnswerTooLarge + QStringLiteral(": ") + error.message(), error.status());
}

bool isAnswerTooLarge(const ApiException& error) {
    return error.message().startsWith(kAnswerTooLarge + QLatin1Char(':'));
}
