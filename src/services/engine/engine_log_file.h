#pragma once

#include <QString>

#include <optional>

// The tunnel engine's own log, "<local app data>/tavrik/tavrik.log": the file the log viewer shows
// and whose tail support tickets carry. None when there is no local application-data folder.
std::optional<QString> engineLogPath();

// Empties the engine's log and removes its older copy ("<path>.1"): at sign-out, so the log keeps
// nothing of what the account was issued. The engine goes on writing to the same file.
void emptyEngineLog();

// The end of a log file as read, or why it could not be read.
struct LogTail {
    enum class Failure { none, missing, unreadable, invalidText };

    Failure failure = Failure::none;
    // The lines read (empty unless the failure is none).
    QString text;
    // Why the file could not be read, as the system or the decoder says it ("Permission denied",
    // "invalid UTF-8"); empty when it was read or is missing.
    QString reason;
};

// The last `count` (at least 1) lines of a UTF-8 text file, joined with "\n" and without a final
// line break. "\r\n", "\n" and "\r" each end a line. Only the end of the file is read, however
// long it is; its tail must be valid UTF-8.
LogTail readLogTail(const QString& path, int count);

// The text of `readLogTail`, or none for any failure (and for a `count` below 1).
std::optional<QString> readLastLines(const QString& path, int count);
