#pragma once

#include "core/client_log.h"

#include <QString>

#include <utility>

// One component's lines, each starting with its tag ("[tunnel_provider] ", "brand: "). A pattern
// takes its values through one multi-argument `arg`, so a "%1" inside a value is never substituted
// a second time. Lines go to the client log file (and are printed), or, for the components whose
// lines are diagnostic prints, to standard output only.
class TaggedLog {
public:
    enum class Output { logFile, printOnly };

    explicit TaggedLog(QString tag, Output output = Output::logFile)
        : _tag(std::move(tag))
        , _output(output) {}

    void line(const QString& message) const {
        if (_output == Output::logFile) {
            clientLog(_tag + message);
        } else {
            printLine(_tag + message);
        }
    }

    template <typename... Args> void line(const QString& pattern, Args&&... args) const {
        line(pattern.arg(std::forward<Args>(args)...));
    }

    const QString& tag() const { return _tag; }

private:
    QString _tag;
    Output _output;
};
