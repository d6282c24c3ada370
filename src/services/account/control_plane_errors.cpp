#include "services/account/control_plane_errors.h"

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
