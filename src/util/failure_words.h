#pragma once

#include <QString>

#include <exception>

class AppLocalizations;

// How a screen tells the user that a request failed. A request that never got its whole answer
// (no connection, a deadline, an answer cut off) is told in the client's own words: the
// transport's text is for the log, and it names the request's address. Any other failure keeps
// its own text form (a refusal of the control plane names its code and status).
QString failureWords(const std::exception_ptr& failure, const AppLocalizations& t);
