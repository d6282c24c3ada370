#pragma once

#include <QString>

#include <exception>

class AppLocalizations;

// How a screen tells the user that a request failed, in the client's own words. A refusal of the
// control plane keeps its text form (its code and status); a request that never got its answer
// (no connection, a deadline, an answer cut off or too large) and any other failure are told by
// the catalogue, never by the transport's own text, which names the request's address.
QString failureWords(const std::exception_ptr& failure, const AppLocalizations& t);
