#pragma once

#include <QString>

#include <exception>

// How diagnostic prints name a caught failure.

// The failure's own text: what() of a standard exception, "unknown failure" for anything else.
QString failureText(const std::exception_ptr& failure);

// The same for the exception being handled; call it only inside a catch block.
QString currentFailureText();

// The failure's type ("TransportError"). C++ exceptions carry no stack trace of where they were
// thrown, so the prints that want one name the type that was thrown instead.
QString failureType(const std::exception_ptr& failure);

// "<text>\n<type>": the failure and, on the next line, where it came from.
QString failureWithTrace(const std::exception_ptr& failure);
