/*
 * Swaps the descriptor behind standard output for a temporary file, keeps a duplicate of the
 * original in _saved, and on stop restores it and reads the file back.
 */
#include "support/stdout_capture.h"

#include <QFile>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <unistd.h>
#endif

StdoutCapture::StdoutCapture() {
    if (!_file.open()) {
        qFatal("StdoutCapture: no temporary file");
    }
    // Flushing first keeps text buffered earlier out of the capture.
    std::fflush(stdout);
    _saved = dup(fileno(stdout));
    dup2(_file.handle(), fileno(stdout));
}

StdoutCapture::~StdoutCapture() {
    stop();
}

QStringList StdoutCapture::stop() {
    if (_saved < 0) {
        return {};
    }
    std::fflush(stdout);
    dup2(_saved, fileno(stdout));
    close(_saved);
    // Marks the capture as ended, so a second stop returns an empty list.
    _saved = -1;
    QFile reader(_file.fileName());
    if (!reader.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(reader.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
