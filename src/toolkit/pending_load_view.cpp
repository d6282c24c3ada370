/*
 * Runs an asynchronous load and switches between a spinner and a scrolled column holding the
 * content, the empty view and the error view. Wheel and drag events filtered from the scroll
 * viewport, as well as the shortcuts, end in `_pulled`, which starts `refresh`. That coroutine
 * numbers each load, awaits the loader, then runs the step it returned and passes the outcome to
 * `_setState`, which decides what is visible and emits the signal.
 */
#include "toolkit/pending_load_view.h"

#include "core/async/fire_and_forget.h"
#include "core/failure_text.h"
#include "toolkit/navigator.h"
#include "toolkit/spinner_view.h"
#include "toolkit/status_view.h"

#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Three notches of the wheel past the top, each within a short pause of the one before, so the
// end of an ordinary scroll up does not reload by itself.
constexpr int kWheelPull = 3 * QWheelEvent::DefaultDeltasPerStep;
constexpr std::chrono::milliseconds kWheelPause{400};
constexpr int kDragPull = 80;

} // namespace

// The spinner is added to the stack first, so it is the page shown until a state is set, matching
// the initial `State::loading`.
PendingLoadView::PendingLoadView(QWidget* parent)
    : QWidget(parent)
    , _describe(failureText)
    , _pages(new QStackedLayout(this))
    , _spinner(new SpinnerView(this))
    , _scroll(new QScrollArea(this))
    , _column(new QWidget)
    , _error(new StatusView(_column)) {
    setObjectName(QStringLiteral("pending-load"));
    _scroll->setObjectName(QStringLiteral("pending-load-scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidget(_column);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_error);
    _error->setObjectName(QStringLiteral("pending-load-error"));
    _pages->addWidget(_spinner);
    _pages->addWidget(_scroll);
    // Wheel and mouse events of a scroll area arrive at its viewport, so the filter goes there and
    // not on the area itself.
    _scroll->viewport()->installEventFilter(this);

    _wheelPause.setSingleShot(true);
    _wheelPause.setInterval(kWheelPause);
    connect(&_wheelPause, &QTimer::timeout, this, [this] { _wheelPull = 0; });

    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &PendingLoadView::_pulled);
    }
}

// The old widget is deleted, which also takes it out of the layout, and null just removes it.
// Visibility follows the present state, so content set during a load stays hidden until the load
// succeeds.
void PendingLoadView::setContent(QWidget* content) {
    delete _content;
    _content = content;
    if (content) {
        static_cast<QVBoxLayout*>(_column->layout())->insertWidget(0, content);
        content->setVisible(_state == State::content);
    }
}

void PendingLoadView::setEmptyView(QWidget* view) {
    delete _empty;
    _empty = view;
    if (view) {
        static_cast<QVBoxLayout*>(_column->layout())->insertWidget(0, view);
        view->setVisible(_state == State::empty);
    }
}

// Applies from the next failure on; an error text already shown is not rewritten.
void PendingLoadView::setErrorText(std::function<QString(std::exception_ptr)> describe) {
    _describe = std::move(describe);
}

void PendingLoadView::_setLoader(Loader loader) {
    _loader = std::move(loader);
    fireAndForget(refresh(), QStringLiteral("pending load"));
}

// With `inPlace`, what was shown stays only if it was content; from the empty or failed state the
// spinner appears anyway.
QCoro::Task<> PendingLoadView::refresh(Reload how) {
    QPointer self(this);
    // If load 1 is still running when a refresh makes this 2, load 1 resumes holding 1, sees 2 and
    // leaves without touching the view.
    const quint64 generation = ++_generation;
    if (how == Reload::showingSpinner || _state != State::content) {
        _setState(State::loading);
    }
    if (!_loader) {
        co_return;
    }
    Shower show;
    std::exception_ptr failure;
    try {
        show = co_await _loader();
    } catch (...) {
        failure = std::current_exception();
    }
    // `self` must be tested first: the view may have been destroyed during the await, and
    // `_generation` is a member of it.
    if (!self || generation != _generation) {
        co_return;
    }
    if (!failure) {
        try {
            // `show` fills the content before the state changes; if it throws, the failure takes
            // the same path as one from the loader.
            _setState(show() ? State::content : State::empty);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    _error->setText(_describe(failure));
    _setState(State::failed);
}

// Members and visibility are settled before the signal, so listeners see the new state. Without an
// empty view, the empty state is a blank column.
void PendingLoadView::_setState(State state) {
    _state = state;
    _pages->setCurrentWidget(state == State::loading ? static_cast<QWidget*>(_spinner) : _scroll);
    if (_content) {
        _content->setVisible(state == State::content);
    }
    if (_empty) {
        _empty->setVisible(state == State::empty);
    }
    _error->setVisible(state == State::failed);
    emit stateChanged(state);
}

// The shortcuts work across the whole window, so they can fire while this view is covered. Without
// a navigator the reload goes ahead.
void PendingLoadView::_pulled() {
    // A page or a dialog over this one keeps its keys to itself.
    if (const Navigator* navigator = Navigator::of(this);
        navigator && !navigator->isTopmost(this)) {
        return;
    }
    fireAndForget(refresh(), QStringLiteral("pending load refresh"));
}

// Also true when the column fits without scrolling, as the bar's range is then a single value.
bool PendingLoadView::_atTop() const {
    const QScrollBar* bar = _scroll->verticalScrollBar();
    return bar->value() == bar->minimum();
}

bool PendingLoadView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _scroll->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Wheel: {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // The filter runs before the area scrolls, so the notch that reaches the top is not
        // counted. From there, upward steps of 120 add up to 120, 240, 360, and the third reloads;
        // a downward step starts again from zero.
        if (delta > 0 && _atTop()) {
            _wheelPull += delta;
            _wheelPause.start();
            if (_wheelPull >= kWheelPull) {
                _wheelPull = 0;
                _pulled();
            }
        } else {
            _wheelPull = 0;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && _atTop()) {
            _dragFrom = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (_dragFrom && (mouse->buttons() & Qt::LeftButton) &&
            mouse->globalPosition().toPoint().y() - _dragFrom->y() >= kDragPull) {
            // Clearing the start makes one drag reload at most once, however far it goes on.
            _dragFrom.reset();
            _pulled();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        _dragFrom.reset();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
