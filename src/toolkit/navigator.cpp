#include "toolkit/navigator.h"

#include "toolkit/accessible_controls.h"
#include "toolkit/button_keys.h"
#include "toolkit/message_host.h"
#include "toolkit/needs_providers.h"
#include "toolkit/providers.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Room kept above and below a control scrolled into sight, so its focus ring shows whole.
constexpr int kFocusViewMargin = 16;

// The bottom of the stack: it only holds the window's home widget.
class HomeRoute : public Route {
public:
    explicit HomeRoute(QWidget* parent)
        : Route(Kind::home, parent) {
        setObjectName(QStringLiteral("navigator-home"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    void setContent(QWidget* widget) {
        if (_content == widget) {
            return;
        }
        delete _content;
        _content = widget;
        if (widget) {
            layout()->addWidget(widget);
            widget->show();
        }
    }

private:
    QPointer<QWidget> _content;
};

} // namespace

Navigator::Navigator(QWidget* window)
    : QObject(window)
    , _window(window)
    , _home(new HomeRoute(window)) {
    setObjectName(QStringLiteral("navigator"));
    ButtonKeys::install();
    _home->_navigator = this;
    _home->_settled = true;
    _home->setGeometry(window->rect());
    _home->show();
    window->installEventFilter(this);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &Navigator::maybePop);
        _backKeys.append(shortcut);
    }
    // The focus can land beneath the top route by other ways than Tab (an assistive tool's
    // SetFocus, a screen focusing its own field as it rebuilds): it goes back up.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != _followed) {
            _followed = nullptr;
        }
        _keepFocusOnTop(now);
        // A press of the pointer gives the focus as it lands: scrolled now, the release would
        // land elsewhere.
        if (QGuiApplication::mouseButtons() == Qt::NoButton) {
            _keepFocusInView(now);
        }
    });
    _updateShortcuts();
}

Navigator::~Navigator() {
    // The window is going away: whoever waits on a route hears that it closed with nothing.
    for (Route* route : std::as_const(_stack)) {
        route->_navigator = nullptr;
        route->_completion->complete({});
    }
}

Navigator* Navigator::of(const QWidget* widget) {
    if (!widget) {
        return nullptr;
    }
    const QWidget* window = widget->window();
    return window ? window->findChild<Navigator*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void Navigator::setHome(QWidget* widget) {
    static_cast<HomeRoute*>(_home)->setContent(widget);
    _updateVisibility();
}

std::shared_ptr<RouteCompletion> Navigator::_insert(Route* route) {
    if (!route || route->_navigator || route->_kind == Route::Kind::home) {
        qWarning("Navigator: a route can be pushed once, and the home never");
        auto closed = std::make_shared<RouteCompletion>();
        closed->complete({});
        return closed;
    }
    Route* previous = top();
    route->_completion = std::make_shared<RouteCompletion>();
    route->_focusBefore = _window->focusWidget();
    route->_navigator = this;
    route->setParent(_window);
    // Inside the window, so its catalogue and theme are there too, and not yet shown.
    if (Providers* providers = Providers::of(_window)) {
        attachProviders(route, *providers);
    }
    route->setGeometry(_window->rect());
    _stack.append(route);
    _updateShortcuts();
    _restack(route);
    route->show();
    route->_enter();
    route->_focusTarget()->setFocus(Qt::OtherFocusReason);
    _announceTop(previous, route, true);
    emit didPush(route, previous);
    return route->_completion;
}

void Navigator::_remove(Route* route, std::any result) {
    const qsizetype index = _stack.indexOf(route);
    if (index < 0) {
        return;
    }
    const bool wasTop = index == _stack.size() - 1;
    _stack.removeAt(index);
    _updateShortcuts();
    Route* beneath = index > 0 ? _stack.at(index - 1) : _home;
    _leaving.append(route);
    // Whatever the route covered shows again before the route starts closing over it.
    _updateVisibility();
    if (wasTop) {
        // A language chosen on a sheet changes the layout beneath it: the control the focus
        // returns to is followed instead.
        const bool following = !_followed.isNull();
        QWidget* back = route->_focusBefore;
        if (back && top()->isAncestorOf(back) && back->isVisibleTo(top())) {
            back->setFocus(Qt::OtherFocusReason);
        } else {
            top()->_focusTarget()->setFocus(Qt::OtherFocusReason);
        }
        if (following) {
            _followFocus(_window->focusWidget());
        }
    }
    route->_completion->complete(std::move(result));
    route->_leave();
    if (wasTop) {
        _announceTop(route, top());
    }
    emit didPop(route, beneath);
}

void Navigator::_forget(Route* route) {
    _leaving.removeAll(route);
    const qsizetype index = _stack.indexOf(route);
    if (index < 0) {
        return;
    }
    _stack.removeAt(index);
    _updateShortcuts();
    _updateVisibility();
    route->_completion->complete({});
    emit didPop(route, index > 0 ? _stack.at(index - 1) : _home);
}

void Navigator::_announceTop(Route* before, Route* after, bool afterShown) {
    // What lies beneath the top route is out of a screen reader's reach, and the window's name
    // follows the page shown.
    if (!QAccessible::isActive()) {
        return;
    }
    if (before && before != after) {
        QAccessibleEvent hidden(before, QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&hidden);
    }
    // A route just pushed has announced its own showing; a second one would have a screen
    // reader speak a dialog twice.
    if (after && !afterShown) {
        QAccessibleEvent shown(after, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    announceWindowName(_window);
}

void Navigator::_userBack(Route* route) {
    if (route == top()) {
        maybePop();
    }
}

bool Navigator::maybePop() {
    Route* route = top();
    if (route == _home || route->_refusesBack) {
        return false;
    }
    _remove(route, {});
    return true;
}

void Navigator::popToHome() {
    while (!_stack.isEmpty()) {
        _remove(_stack.last(), {});
    }
}

Route* Navigator::top() const {
    return _stack.isEmpty() ? _home : _stack.last();
}

QList<Route*> Navigator::routes() const {
    return _stack;
}

void Navigator::_keepFocusOnTop(QWidget* focused) {
    if (!focused || focused->window() != _window) {
        return;
    }
    // A modal overlay keeps the focus among its own controls itself.
    if (modalOverlay()) {
        return;
    }
    Route* route = routeOf(focused);
    Route* shown = top();
    if (!route || route == shown) {
        return;
    }
    shown->_focusTarget()->setFocus(Qt::OtherFocusReason);
}

Route* Navigator::routeOf(const QWidget* widget) const {
    for (const QWidget* w = widget; w && w != _window; w = w->parentWidget()) {
        if (const auto* route = qobject_cast<const Route*>(w)) {
            return route->_navigator == this ? const_cast<Route*>(route) : nullptr;
        }
    }
    return nullptr;
}

void Navigator::focusTop() {
    top()->_focusTarget()->setFocus(Qt::OtherFocusReason);
}

void Navigator::_keepFocusInView(QWidget* focused) {
    if (!focused || focused->window() != _window || !focused->isVisible()) {
        return;
    }
    for (QWidget* w = focused->parentWidget(); w && w != _window; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (area && area->widget() && area->widget()->isAncestorOf(focused)) {
            area->ensureWidgetVisible(focused, 0, kFocusViewMargin);
        }
    }
}

void Navigator::_followFocus(QWidget* focused) {
    _followed = nullptr;
    if (!focused || focused->window() != _window) {
        return;
    }
    for (QWidget* w = focused->parentWidget(); w && w != _window; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(focused)) {
            continue;
        }
        // Its content growing or shrinking is what moves the control; a scroll of the user's
        // own ends the following.
        area->widget()->installEventFilter(this);
        // Once per scroll bar however often focus is followed (a member function: Qt refuses a
        // unique connection to anything else).
        connect(area->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
                &Navigator::_stopFollowing, Qt::UniqueConnection);
        _followed = focused;
    }
    _scheduleFollow();
}

void Navigator::_stopFollowing() {
    _followed = nullptr;
}

void Navigator::_scheduleFollow() {
    if (_followScheduled || !_followed) {
        return;
    }
    _followScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _followScheduled = false;
        if (_followed && _followed->hasFocus()) {
            _keepFocusInView(_followed);
        }
    });
}

bool Navigator::isTopmost(const QWidget* widget) const {
    Route* route = routeOf(widget);
    return route && route == top();
}

void Navigator::addOverlay(QWidget* overlay, OverlayKind kind) {
    const bool modal = kind == OverlayKind::modal;
    // Before assistive technology first meets it, so it is a dialog to it from the start.
    markModalOverlay(overlay, modal);
    if (modal) {
        _modal.append(Held{overlay, _window->focusWidget()});
    }
    overlay->setParent(_window);
    overlay->setGeometry(_window->rect());
    _overlays.removeAll(nullptr);
    _overlays.append(overlay);
    connect(overlay, &QObject::destroyed, this, [this] {
        // Queued: while the overlay is being destroyed its guard may not be cleared yet.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const bool held = !_modal.isEmpty();
                _modal.removeIf([](const Held& entry) { return entry.overlay.isNull(); });
                if (held && _modal.isEmpty()) {
                    _announceOverlay(false);
                }
                _updateShortcuts();
            },
            Qt::QueuedConnection);
    });
    overlay->show();
    overlay->raise();
    _updateShortcuts();
    if (modal) {
        _announceOverlay(true);
    }
}

void Navigator::releaseOverlay(QWidget* overlay) {
    const auto found = std::find_if(_modal.begin(), _modal.end(), [overlay](const Held& entry) {
        return entry.overlay == overlay;
    });
    if (found == _modal.end()) {
        return;
    }
    const Held held = *found;
    _modal.erase(found);
    QWidget* focused = _window->focusWidget();
    const bool hadFocus = !focused || focused == overlay || overlay->isAncestorOf(focused);
    if (hadFocus && !modalOverlay()) {
        QWidget* back = held.focusBefore;
        if (back && top()->isAncestorOf(back) && back->isVisibleTo(top()) && back->isEnabled()) {
            back->setFocus(Qt::OtherFocusReason);
        } else {
            focusTop();
        }
    }
    if (!modalOverlay()) {
        _announceOverlay(false);
    }
}

QWidget* Navigator::modalOverlay() const {
    for (qsizetype i = _modal.size() - 1; i >= 0; --i) {
        if (QWidget* overlay = _modal.at(i).overlay) {
            return overlay;
        }
    }
    return nullptr;
}

void Navigator::_announceOverlay(bool holding) {
    // As for a dialog: the route beneath leaves a screen reader's reach while the overlay holds
    // the window and comes back when it lets go.
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleEvent event(top(), holding ? QAccessible::ObjectHide : QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}

void Navigator::_updateShortcuts() {
    // With nothing to pop, or an overlay up, the keys go to the focused control as usual.
    _overlays.removeAll(nullptr);
    const bool enabled = !_stack.isEmpty() && _overlays.isEmpty();
    for (QShortcut* shortcut : std::as_const(_backKeys)) {
        shortcut->setEnabled(enabled);
    }
}

void Navigator::_restack(Route* onTop) {
    _home->raise();
    for (Route* route : std::as_const(_stack)) {
        route->raise();
    }
    for (const QPointer<Route>& route : std::as_const(_leaving)) {
        if (route) {
            route->raise();
        }
    }
    if (onTop) {
        onTop->raise();
    }
    if (MessageHost* messages = MessageHost::of(_window)) {
        messages->raise();
    }
    for (const QPointer<QWidget>& overlay : std::as_const(_overlays)) {
        if (overlay) {
            overlay->raise();
        }
    }
}

void Navigator::_updateVisibility() {
    // Everything beneath the topmost page that has finished opening is out of sight: hidden, it
    // neither paints nor takes the focus, and its timers may rest.
    qsizetype cover = -1;
    for (qsizetype i = _stack.size() - 1; i >= 0; --i) {
        if (_stack.at(i)->_kind == Route::Kind::page && _stack.at(i)->_settled) {
            cover = i;
            break;
        }
    }
    _home->setVisible(cover < 0);
    for (qsizetype i = 0; i < _stack.size(); ++i) {
        _stack.at(i)->setVisible(i >= cover);
    }
}

void Navigator::_layoutAll() {
    const QRect area = _window->rect();
    _home->setGeometry(area);
    for (Route* route : std::as_const(_stack)) {
        route->setGeometry(area);
    }
    for (const QPointer<Route>& route : std::as_const(_leaving)) {
        if (route) {
            route->setGeometry(area);
        }
    }
    for (const QPointer<QWidget>& overlay : std::as_const(_overlays)) {
        if (overlay) {
            overlay->setGeometry(area);
        }
    }
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        _layoutAll();
    }
    // Other texts and another direction move the controls; once every layout they asked for has
    // run, the focused one is brought into sight again.
    if (watched == _window && (event->type() == QEvent::LanguageChange ||
                               event->type() == QEvent::LayoutDirectionChange)) {
        _followFocus(_window->focusWidget());
    } else if (_followed && watched != _window && event->type() == QEvent::Resize &&
               static_cast<QWidget*>(watched)->isAncestorOf(_followed)) {
        _scheduleFollow();
    }
    return QObject::eventFilter(watched, event);
}
