/*
 * Carries a route through its opening and closing, paints its scrim and keeps the Tab key inside
 * it. One number, _progress, says how far the route has come in, from 0 (away) to 1 (in place):
 * _animateTo moves it, and _applyProgress turns it into offset, scale, opacity and scrim darkness.
 * When a run ends, the route is either settled or hidden and deleted, depending on _leaving. Pops
 * and scrim taps do not touch the stack here; they are handed to the navigator.
 */
#include "toolkit/route.h"

#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/motion.h"
#include "toolkit/motion_effect.h"
#include "toolkit/navigator.h"
#include "toolkit/route_completion.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Black at 54%, as the toolkit's modal barriers are.
constexpr qreal kScrimOpacity = 0.54;
// A page comes in from this share of the window's width beyond its trailing edge.
constexpr qreal kPageTravel = 0.06;
constexpr qreal kDialogStartScale = 0.92;

// A widget with a focus proxy is passed over, because the focus would land on the proxy instead.
// Visibility is judged up to `within` only, so a hidden window does not rule its widgets out.
bool takesTabFocus(const QWidget* widget, const QWidget* within) {
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
           widget->isVisibleTo(within) && !widget->focusProxy();
}

// The time of a full run from 0 to 1; _animateTo takes a share of it for a shorter way.
std::chrono::milliseconds durationOf(Route::Kind kind) {
    switch (kind) {
    case Route::Kind::dialog:
        return Motion::kDialog;
    case Route::Kind::sheet:
        return Motion::kSheet;
    case Route::Kind::home:
    case Route::Kind::page:
        break;
    }
    return Motion::kPage;
}

} // namespace

Route::Route(Kind kind, QWidget* parent)
    : QWidget(parent)
    , _kind(kind) {
    installAccessibleControls();
    setFocusPolicy(Qt::ClickFocus);
    // Holds only while paintEvent fills the whole page: Qt no longer clears what lies beneath.
    if (kind == Kind::page) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
}

Route::~Route() {
    if (_navigator) {
        _navigator->_forget(this);
    }
}

Navigator* Route::navigator() const {
    return _navigator;
}

void Route::setRefusesBack(bool refuses) {
    _refusesBack = refuses;
}

void Route::setClosesOnScrimTap(bool closes) {
    _closesOnScrimTap = closes;
}

void Route::setInitialFocus(QWidget* widget) {
    _initialFocus = widget;
}

void Route::pop() {
    _popWith({});
}

void Route::_popWith(std::any result) {
    // Without a navigator nothing is popped and the result is dropped.
    if (_navigator) {
        _navigator->_remove(this, std::move(result));
    }
}

void Route::setPanel(QWidget* panel) {
    _panel = panel;
    // Placed at once, since a route that already has its size gets no resize event for a new
    // panel.
    layoutPanel();
}

void Route::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    switch (_kind) {
    case Kind::home:
        return;
    case Kind::page:
        painter.fillRect(rect(), TavrikTheme::of(this).background);
        return;
    case Kind::dialog:
    case Kind::sheet:
        // The scrim darkens with the transition: at progress 0.5 its opacity is 0.27.
        painter.fillRect(rect(), TavrikTheme::withOpacity(Qt::black, kScrimOpacity * _progress));
        return;
    }
}

void Route::resizeEvent(QResizeEvent*) {
    layoutPanel();
}

bool Route::_onScrim(QPoint position) const {
    if (_kind != Kind::dialog && _kind != Kind::sheet) {
        return false;
    }
    // With no panel set, the whole dialog or sheet counts as scrim.
    return !_panel || !_panel->geometry().contains(position);
}

void Route::mousePressEvent(QMouseEvent* event) {
    // Taken whatever it hits, so nothing beneath the route sees it.
    _pressOnScrim = event->button() == Qt::LeftButton && _onScrim(event->position().toPoint());
    event->accept();
}

void Route::mouseReleaseEvent(QMouseEvent* event) {
    // Both the press and the release must hit the scrim, so a drag that starts in the panel and
    // ends outside it closes nothing.
    const bool tap =
        _pressOnScrim && event->button() == Qt::LeftButton && _onScrim(event->position().toPoint());
    _pressOnScrim = false;
    event->accept();
    if (tap && _closesOnScrimTap && _navigator) {
        _navigator->_userBack(this);
    }
}

bool Route::focusNextPrevChild(bool next) {
    if (_kind == Kind::home) {
        return QWidget::focusNextPrevChild(next);
    }
    // The focus chain runs through the whole window; only this route's widgets are stops on it.
    QWidget* start = window()->focusWidget();
    // With the focus outside the route, the search starts at the route itself.
    if (!start || !isAncestorOf(start)) {
        start = this;
    }
    QWidget* candidate = start;
    // The chain is a ring, and `start` is tested last, so a lone stop simply gets the focus again.
    // The result is true even when no stop is found, which keeps Tab from leaving the route.
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (isAncestorOf(candidate) && takesTabFocus(candidate, this)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate != start);
    return true;
}

QWidget* Route::_focusTarget() const {
    if (_initialFocus && isAncestorOf(_initialFocus) && _initialFocus->isVisibleTo(this)) {
        return _initialFocus;
    }
    for (QWidget* candidate = nextInFocusChain(); candidate != this;
         candidate = candidate->nextInFocusChain()) {
        if (isAncestorOf(candidate) && takesTabFocus(candidate, this)) {
            return candidate;
        }
    }
    return const_cast<Route*>(this);
}

void Route::_enter() {
    _leaving = false;
    _settled = false;
    if (!Motion::enabled()) {
        _applyProgress(1.0);
        _settle();
        return;
    }
    // _progress is 1.0 in a new route; without this step the run would go from 1 to 1 and take no
    // time.
    _applyProgress(0.0);
    _animateTo(1.0);
}

void Route::_leave() {
    _leaving = true;
    _settled = false;
    // Together with the disabling below, this keeps a closing route from taking clicks or keys
    // while it is still on the screen.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setEnabled(false);
    if (!Motion::enabled()) {
        hide();
        deleteLater();
        return;
    }
    _animateTo(0.0);
}

void Route::_animateTo(qreal target) {
    if (!_motion) {
        _motion = new QVariantAnimation(this);
        _motion->setEasingCurve(QEasingCurve::OutCubic);
        connect(_motion, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { _applyProgress(value.toReal()); });
        // The animation is made once and serves both directions, so _leaving is read when the run
        // ends, not when it is connected.
        connect(_motion, &QVariantAnimation::finished, this, [this] {
            if (_leaving) {
                hide();
                deleteLater();
            } else {
                _settle();
            }
        });
    }
    _motion->stop();
    // Starts from where the route is now, so one popped while still opening turns back without a
    // jump. At progress 0.4 the way to 0 takes 40% of the full time.
    _motion->setStartValue(_progress);
    _motion->setEndValue(target);
    _motion->setDuration(int(durationOf(_kind).count() * std::abs(target - _progress)));
    _motion->start();
}

void Route::_applyProgress(qreal progress) {
    _progress = progress;
    QWidget* moving = _kind == Kind::page ? this : _panel.data();
    if (!moving || _kind == Kind::home) {
        update();
        return;
    }
    // Empty at the first step, and again after _settle has removed the effect, so the closing run
    // gets a new one.
    if (!_effect) {
        _effect = new MotionEffect(moving);
        moving->setGraphicsEffect(_effect);
    }
    switch (_kind) {
    case Kind::page: {
        // In a window 1000 wide, a page at progress 0.5 stands 30 to the side.
        const qreal travel = (1.0 - progress) * kPageTravel * width();
        _effect->setOffset(QPointF(isRightToLeft() ? -travel : travel, 0));
        _effect->setOpacity(progress);
        break;
    }
    case Kind::dialog:
        _effect->setScale(kDialogStartScale + (1.0 - kDialogStartScale) * progress);
        _effect->setOpacity(progress);
        break;
    case Kind::sheet:
        _effect->setOffset(QPointF(0, (1.0 - progress) * moving->height()));
        break;
    case Kind::home:
        break;
    }
    update();
}

void Route::_settle() {
    _settled = true;
    // A settled route paints directly; removing the effect deletes it.
    QWidget* moving = _kind == Kind::page ? this : _panel.data();
    if (_effect && moving) {
        moving->setGraphicsEffect(nullptr);
    }
    update();
    // Told last, when _settled is already true and the effect is gone.
    if (_navigator) {
        _navigator->_updateVisibility();
    }
}
