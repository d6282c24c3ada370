/*
 * Shows the tail of the engine's log and lets the user copy, empty or reload it. Loading and
 * clearing change the shared state (_path, _text, _loading), and _refresh() turns that state into
 * one of three stacked views: spinner, lines or a note that there is no log. Each load and each
 * successful clear advances _generation, so a read that finishes late is recognised and dropped.
 * The first load starts at the end of the constructor, when the views it switches between exist.
 */
#include "screens/settings/log_viewer_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/engine/engine_log_file.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/monospace_font.h"
#include "toolkit/spinner_view.h"
#include "toolkit/themed_label.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kActionIconSize = 20;
constexpr int kTextMargin = 12;
constexpr int kMonospaceSize = 11;
constexpr std::chrono::milliseconds kShortMessage{1000};

} // namespace

// With an empty reader the file is read by readLogTail() on a pool thread. A given reader is
// called on the UI thread, so its slow work has to sit behind the future it returns.
LogViewerScreen::LogViewerScreen(TailReader reader, QWidget* parent)
    : Page(parent)
    , _reader(std::move(reader))
    , _copyButton(new IconButton(Icon(u"content_copy"_s), kActionIconSize))
    , _clearButton(new IconButton(Icon(u"delete"_s), kActionIconSize))
    , _refreshButton(new IconButton(Icon(u"refresh"_s, IconStyle::filled), kActionIconSize))
    , _spinner(new SpinnerView)
    , _lines(new QPlainTextEdit)
    , _empty(new ThemedLabel(QString(), TextStyle::bodyMedium)) {
    setObjectName(u"LogViewerScreen"_s);
    _copyButton->setObjectName(u"logs-copy"_s);
    _clearButton->setObjectName(u"logs-clear"_s);
    _refreshButton->setObjectName(u"logs-refresh"_s);
    // The top bar's actions in the colour of its back button and title.
    for (IconButton* action : {_copyButton, _clearButton, _refreshButton}) {
        action->setColorRole(theme_color::onSurface);
    }
    addTopBarAction(_copyButton);
    addTopBarAction(_clearButton);
    addTopBarAction(_refreshButton);
    connect(_copyButton, &QAbstractButton::clicked, this, &LogViewerScreen::_copy);
    connect(_clearButton, &QAbstractButton::clicked, this, &LogViewerScreen::_clearLogs);
    connect(_refreshButton, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_loadLogs(), u"log viewer: load"_s); });

    auto* body = new QWidget;
    _views = new QStackedLayout(body);
    _views->addWidget(_spinner);

    _lines->setObjectName(u"logs-text"_s);
    _lines->setReadOnly(true);
    _lines->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _lines->setFrameShape(QFrame::NoFrame);
    _lines->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _lines->document()->setDocumentMargin(kTextMargin);
    // The lines lie on the page itself, not in a field.
    _lines->setStyleSheet(u"QPlainTextEdit, QPlainTextEdit:focus { background: transparent; "
                          "border: none; %1 }"_s.arg(monospaceFontRules(kMonospaceSize)));
    // Anchored at the bottom: the newest lines show first and stay in view as the page is laid
    // out or resized, until the user scrolls up.
    QScrollBar* bar = _lines->verticalScrollBar();
    // Growth of the range alone does not change the value, so the flag still tells where the user
    // was before it. At 100 of 100, a new maximum of 140 moves the bar to 140; at 60 of 100 it
    // stays at 60.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { _followEnd = value == bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (_followEnd) {
            bar->setValue(maximum);
        }
    });
    _views->addWidget(_lines);

    _empty->setObjectName(u"logs-empty"_s);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _empty->setColorRole(theme_color::muted);
    _empty->setContentsMargins(24, 24, 24, 24);
    _views->addWidget(_empty);
    setBody(body);

    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    fireAndForget(_loadLogs(), u"log viewer: load"_s);
}

// Runs on the UI thread up to the await, so the spinner shows at once. The path is asked for anew
// on each load; without one there is nothing to read and the empty note appears.
QCoro::Task<> LogViewerScreen::_loadLogs() {
    // The page may be destroyed while the read is pending; this pointer then turns null and is
    // tested before a member is touched.
    QPointer self(this);
    const quint64 generation = ++_generation;
    _loading = true;
    _refresh();
    _path = engineLogPath();
    _pathKnown = true;
    if (!_path) {
        _text.clear();
        _loading = false;
        _refresh();
        co_return;
    }
    // The file may be large or on a slow disk: by default the tail is read off the UI thread.
    const QFuture<LogTail> reading =
        _reader ? _reader(*_path, kMaxLines) : QtConcurrent::run(readLogTail, *_path, kMaxLines);
    const LogTail tail = co_await reading;
    // If load 5 starts while load 4 still reads, load 4 finds 5 here and leaves without touching
    // _loading, which now belongs to load 5.
    if (!self || generation != _generation) {
        co_return;
    }
    switch (tail.failure) {
    case LogTail::Failure::none:
        _text = tail.text;
        break;
    // A missing file counts as an empty log: the note then names the path that was tried.
    case LogTail::Failure::missing:
        _text.clear();
        break;
    case LogTail::Failure::unreadable:
    case LogTail::Failure::invalidText:
        // A fixed diagnostic text, as the engine's own lines are: not translated.
        _text = u"Error reading logs: "_s + tail.reason;
        break;
    }
    _loading = false;
    _refresh();
}

// Does nothing until a load has found a path. The file is emptied by opening it for truncation,
// and the page's state changes only after that has worked.
void LogViewerScreen::_clearLogs() {
    if (!_pathKnown || !_path) {
        return;
    }
    QFile file(*_path);
    // The engine may hold the file; then nothing changes and nothing is said.
    if (file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    file.close();
    // A load still reading the old content must not bring it back.
    ++_generation;
    _text.clear();
    // The load disowned above returns before it resets this flag, so without this line the spinner
    // would stay.
    _loading = false;
    _refresh();
    if (MessageHost* messages = MessageHost::of(this)) {
        if (const AppLocalizations* t = AppLocalizations::of(this)) {
            messages->showMessage(t->logsClearSuccess(), kShortMessage);
        }
    }
}

// Copies the text as held, which after a failed read is the error message.
void LogViewerScreen::_copy() {
    QGuiApplication::clipboard()->setText(_text);
    if (MessageHost* messages = MessageHost::of(this)) {
        if (const AppLocalizations* t = AppLocalizations::of(this)) {
            messages->showMessage(t->logsCopySuccess(), kShortMessage);
        }
    }
}

// The buttons follow the text held, even during a load, so a reload does not make them vanish
// while the spinner turns.
void LogViewerScreen::_refresh() {
    const bool hasText = !_text.isEmpty();
    _copyButton->setVisible(hasText);
    _clearButton->setVisible(hasText);
    if (_loading) {
        _views->setCurrentWidget(_spinner);
        return;
    }
    if (!hasText) {
        // A fixed diagnostic text, like the path after it.
        _empty->setText(_path ? u"No log file found at:\n"_s + *_path : u"No log file found"_s);
        _views->setCurrentWidget(_empty);
        return;
    }
    // Setting equal text again would lose the user's selection and scroll position, so a reload
    // that finds nothing new leaves the lines alone.
    if (_lines->toPlainText() != _text) {
        _lines->setPlainText(_text);
        _lines->moveCursor(QTextCursor::End);
        // Replacing the text can move the bar and clear the flag, so it is set again; later range
        // changes then keep the end in view.
        _followEnd = true;
        _lines->verticalScrollBar()->setValue(_lines->verticalScrollBar()->maximum());
    }
    _views->setCurrentWidget(_lines);
}

void LogViewerScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.logs());
    _copyButton->setToolTip(t.shareConfig());
    _copyButton->setAccessibleName(t.copyLogs());
    _clearButton->setLabel(t.amDetach());
    _refreshButton->setLabel(t.retry());
}
