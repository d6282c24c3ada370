#pragma once

#include <QString>

#include <optional>

// The tunnel engine's own log, "<local app data>/tavrik/tavrik.log": the file the log viewer shows
// and whose tail support tickets carry. None when there is no local application-data folder.
std::optional<QString> engineLogPath();

// The last `count` lines of a UTF-8 text file, joined with "\n" and without a final line break.
// "\r\n", "\n" and "\r" each end a line. Only the end of the file is read, however long it is. None
// when the file is missing or unreadable, or its tail is not valid UTF-8.
std::optional<QString> readLastLines(const QString& path, int count);
