#include "services/engine/engine_log_file.h"

#include "core/json_read.h"
#include "platform/app_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

constexpr qint64 kBlockBytes = 64 * 1024;

// Line breaks in `bytes`, a "\r\n" counting once.
qsizetype lineBreaks(const QByteArray& bytes) {
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' ||
            (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
            ++breaks;
        }
    }
    return breaks;
}

// The position just after the first line break of `bytes`.
qsizetype afterFirstBreak(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            return i + 1;
        }
        if (bytes[i] == '\r') {
            return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? i + 2 : i + 1;
        }
    }
    return bytes.size();
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r') {
            continue;
        }
        lines.append(text.mid(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.append(text.mid(start));
    }
    return lines;
}

} // namespace

std::optional<QString> engineLogPath() {
    return AppPaths::current().underLocalAppData(
        {QStringLiteral("tavrik"), QStringLiteral("tavrik.log")});
}

void emptyEngineLog() {
    const std::optional<QString> path = engineLogPath();
    if (!path) {
        return;
    }
    QFile::remove(*path + QStringLiteral(".1"));
    if (QFileInfo::exists(*path)) {
        QFile::resize(*path, 0);
    }
}

LogTail readLogTail(const QString& path, int count) {
    const auto unreadable = [](const QString& reason) {
        return LogTail{LogTail::Failure::unreadable, QString(), reason};
    };
    if (!QFileInfo::exists(path)) {
        return LogTail{LogTail::Failure::missing, QString(), QString()};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return unreadable(file.errorString());
    }
    // Reads blocks from the end until they hold a line break before the last `count` lines, so the
    // first line kept is whole. Each block is scanned once: a damaged log with few breaks must not
    // cost the square of its size.
    QByteArrayList blocks;
    qsizetype breaks = 0;
    qint64 start = file.size();
    while (start > 0 && breaks <= count) {
        const qint64 block = std::min(start, kBlockBytes);
        start -= block;
        if (!file.seek(start)) {
            return unreadable(file.errorString());
        }
        const QByteArray bytes = file.read(block);
        if (bytes.size() != block) {
            return unreadable(file.errorString());
        }
        breaks += lineBreaks(bytes);
        // A "\r" closing this block and the "\n" opening the next one are one break, counted on
        // both sides.
        if (bytes.endsWith('\r') && !blocks.isEmpty() && blocks.first().startsWith('\n')) {
            --breaks;
        }
        blocks.prepend(bytes);
    }
    QByteArray tail = blocks.join();
    if (start > 0) {
        tail.remove(0, afterFirstBreak(tail));
    }
    QString text;
    try {
        text = json_read::decodeUtf8(tail);
    } catch (const json_read::FormatError& error) {
        return LogTail{LogTail::Failure::invalidText, QString(), QString::fromUtf8(error.what())};
    }
    const QStringList lines = splitLines(text);
    return LogTail{LogTail::Failure::none,
                   lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(u'\n'), QString()};
}

std::optional<QString> readLastLines(const QString& path, int count) {
    if (count <= 0) {
        return std::nullopt;
    }
    LogTail tail = readLogTail(path, count);
    if (tail.failure != LogTail::Failure::none) {
        return std::nullopt;
    }
    return std::move(tail.text);
}
