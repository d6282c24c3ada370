#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// Collects every message passed to clientLog while it lives, and apart from them every diagnostic
// print (printLine; clientLog prints too).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    QStringList messages() const;
    bool contains(const QString& message) const { return messages().contains(message); }
    int count(const QString& message) const { return static_cast<int>(messages().count(message)); }
    // Messages that start with `prefix`.
    QStringList startingWith(const QString& prefix) const;
    QStringList prints() const;
    bool printed(const QString& message) const { return prints().contains(message); }
    void clear();

private:
    mutable std::mutex _mutex;
    QStringList _messages;
    QStringList _prints;
};
