#pragma once

#include <QString>

#include <stdexcept>

// An operation called in a state that does not allow it, such as an account operation without a
// server address ("server_url_missing"). `code` is the snake_case text the screens map.
class StateError : public std::logic_error {
public:
    explicit StateError(const QString& code)
        : std::logic_error(code.toStdString())
        , _code(code) {}

    QString code() const { return _code; }

private:
    QString _code;
};
