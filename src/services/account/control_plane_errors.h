#pragma once

#include <QString>

class AnswerTooLargeError;

#include <exception>
#include <string>

// The two failures of control-plane calls. They are unrelated types on purpose: a handler for one
// never catches the other.

// A call that the control plane refused: `message` is a snake_case code that the endpoint names
// ("promo_not_found"), or "HTTP <status>: <body>" for a status it does not name.
class ApiException : public std::exception {
public:
    ApiException(QString message, int statusCode);

    QString message() const { return _message; }
    int statusCode() const { return _statusCode; }
    // "ApiException(<status>): <message>"
    QString toString() const;
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    int _statusCode;
    std::string _what;
};

// A sign-in or session failure with a snake_case code ("invalid_credentials").
class AuthException : public std::exception {
public:
    AuthException(QString code, int statusCode);

    QString code() const { return _code; }
    int statusCode() const { return _statusCode; }
    // "AuthException(<code>, <status>)"
    QString toString() const;
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _code;
    int _statusCode;
    std::string _what;
};

// An answer larger than its endpoint takes, as the control plane's failure: ApiException
// "answer_too_large: " and the limit, with the answer's status.
ApiException answerTooLarge(const AnswerTooLargeError& error);
bool isAnswerTooLarge(const ApiException& error);
