#pragma once

#include <QString>

// The text of the exception being handled: its what() for a standard exception, "unknown failure"
// for anything else. Call it only inside a catch block.
QString currentFailureText();
