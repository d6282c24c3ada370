#pragma once

#include <QString>

// Percent-encoding of texts that go into request URLs (UTF-8 bytes, upper-case hex digits).

// For a query value: letters, digits and "-._~" stay, a space becomes "+", everything else is
// percent-encoded ("&" is "%26", "+" is "%2B").
QString encodeQueryComponent(const QString& text);

// For a path segment: letters, digits and "-_.!~*'()" stay, everything else (a "/" included) is
// percent-encoded.
QString encodeUriComponent(const QString& text);

// An id from the server as one path segment, whatever it contains: encodeUriComponent of it.
// std::invalid_argument for "", "." and "..", which would name another resource.
QString idPathSegment(const QString& id);
