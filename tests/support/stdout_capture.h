#pragma once

#include <QStringList>
#include <QTemporaryFile>

// Collects what the process writes to standard output (printLine's diagnostic prints) from its
// construction until `stop`. Keep the span short and assert after `stop`: the test framework's
// own messages go to standard output too.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Gives standard output back and returns the captured lines, without line breaks.
    QStringList stop();

private:
    QTemporaryFile _file;
    int _saved = -1;
};
