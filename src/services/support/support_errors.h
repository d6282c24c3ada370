#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// The support desk was asked for something without a server address or a session.
class SupportNotLoggedIn : public std::runtime_error {
public:
    SupportNotLoggedIn()
        : std::runtime_error("not_logged_in") {}
};

// The support desk answered with a status outside 2xx (other than 401): "http_<status>".
class SupportHttpError : public std::runtime_error {
public:
    explicit SupportHttpError(int statusCode)
        : std::runtime_error("http_" + std::to_string(statusCode))
        , _statusCode(statusCode) {}

    int statusCode() const { return _statusCode; }

private:
    int _statusCode;
};
