#pragma once

#include "services/engine/engine_log_file.h"
#include "toolkit/page.h"

#include <QFuture>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppLocalizations;
class IconButton;
class QPlainTextEdit;
class QStackedLayout;
class SpinnerView;
class ThemedLabel;

// The end of the tunnel engine's own log (the file the engine writes and support tickets carry),
// for the user to read, copy or empty: the last 200 lines, opened at the newest. Without a local
// application-data folder there is no log, and no file anywhere is read or emptied.
class LogViewerScreen : public Page {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 200;

    // Reads the last `count` lines of the file at `path`; by default off the UI thread. Tests
    // hold a read to let it land after a later clear or refresh.
    using TailReader = std::function<QFuture<LogTail>(const QString& path, int count)>;

    explicit LogViewerScreen(TailReader reader = {}, QWidget* parent = nullptr);

    // What the screen shows: the lines, an error text, or empty (the "no log file" view).
    const QString& text() const { return _text; }
    bool isLoading() const { return _loading; }

    // Reads the file again (the refresh button).
    QCoro::Task<> _loadLogs();
    // Empties the file, without asking (the delete button).
    void _clearLogs();

private:
    void _copy();
    void _refresh();
    void _applyTexts(const AppLocalizations& t);

    TailReader _reader;
    QString _text;
    bool _loading = true;
    // Set by the first load: the log's path, none when there is no folder for it.
    bool _pathKnown = false;
    std::optional<QString> _path;
    // Only the latest load, and none that started before a clear, shows its result.
    quint64 _generation = 0;
    // The lines are scrolled to their end.
    bool _followEnd = true;

    IconButton* _copyButton;
    IconButton* _clearButton;
    IconButton* _refreshButton;
    QStackedLayout* _views;
    SpinnerView* _spinner;
    QPlainTextEdit* _lines;
    ThemedLabel* _empty;
};
