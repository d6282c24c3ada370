#pragma once

#include <QString>

#include <functional>
#include <optional>

// The client's diagnostic log. `clientLog` prints the message and queues one line
// ("<local ISO time> <message>\n") for the log file; it never waits for the file and never fails.
// Lines reach the file in call order from any thread.
void clientLog(const QString& message);

// Where the log file is, asked for each line on the writer thread: the platform layer knows the
// folders and installs it at start (`AppPaths::routeClientLog`). Until then, and while it answers
// none, lines are only printed. An empty function removes it.
void setClientLogPathSource(std::function<std::optional<QString>()> source);
std::optional<QString> clientLogPath();

// A diagnostic print: standard output only, never the log file.
void printLine(const QString& message);

// Called with every message passed to printLine (clientLog's included), on the calling thread;
// tests use it to watch diagnostic prints. An empty function removes the hook.
void setPrintLineHook(std::function<void(const QString& message)> hook);

// Empties the log file and its older copy, in order with the lines queued before and after it,
// keeping the lines whose message starts with `keeping` (none kept when it is empty): at
// sign-out, so the log keeps nothing of what the account was issued.
void emptyClientLog(const QString& keeping = QString());

// Blocks until every queued line has been written (or given up). For tests and for an orderly
// exit; never needed for ordering.
void clientLogDrain();

// Called with every message passed to clientLog, on the calling thread; tests use it to watch the
// log. An empty function removes the hook.
void setClientLogHook(std::function<void(const QString& message)> hook);

// Size above which the file is moved to "<path>.1" at the next write.
inline constexpr qint64 kClientLogRotationBytes = 2'097'152;
