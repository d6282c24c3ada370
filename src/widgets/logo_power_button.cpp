/*
 * Shows the tunnel's state as a mark that fills, drains and blooms, and takes presses on it.
 * setState() hands a new state to _drive(), which picks a run for the fill and clears the bloom
 * where the state calls for it. The runs go through _animateProgress(), which replaces the one
 * before and can hold a next step in _afterProgress until the animation finishes. The animations
 * write _progress and _bloom, and paintEvent() passes both to the mark painter.
 */
#include "widgets/logo_power_button.h"

#include "theme/tavrik_theme.h"
#include "toolkit/easing.h"

#include <QHoverEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

LogoPowerButton::LogoPowerButton(TunnelState state, int size, QWidget* parent)
    : PaintedButton(parent)
    , _state(state)
    , _size(size) {
    setObjectName(QStringLiteral("logo-power-button"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _progressAnimation.setObjectName(QStringLiteral("progress-animation"));
    _bloomAnimation.setObjectName(QStringLiteral("bloom-animation"));
    _bloomAnimation.setStartValue(0.0);
    _bloomAnimation.setEndValue(1.0);
    _bloomAnimation.setDuration(int(MarkPainter::kBloomMs));
    connect(&_progressAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                _progress = value.toReal();
                update();
            });
    connect(&_progressAnimation, &QAbstractAnimation::finished, this, [this] {
        // The step is taken out before it is called, because it may start another run that stores
        // its own next step; clearing the field afterwards would lose that one.
        if (auto then = std::exchange(_afterProgress, {})) {
            then();
        }
    });
    connect(&_bloomAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                _bloom = value.toReal();
                update();
            });
    // A button made while the tunnel is already up shows the full mark at once, with neither the
    // fill nor the bloom.
    if (state == TunnelState::connected) {
        _progress = 1;
    } else {
        _drive(state);
    }
}

void LogoPowerButton::setState(TunnelState state) {
    // A repeated report of the same state must not restart the run in progress.
    if (state == _state) {
        return;
    }
    _state = state;
    // The error look changes at once, even when there is no fill to move.
    update();
    _drive(state);
}

void LogoPowerButton::_drive(TunnelState state) {
    switch (state) {
    case TunnelState::disconnected:
        _resetBloom();
        _drain(kDisconnectedDrainMs, easing::easeOutCubicCurve());
        break;
    case TunnelState::connecting:
        _resetBloom();
        _runUp();
        break;
    case TunnelState::connected:
        // A bloom still running goes on.
        _finish();
        break;
    case TunnelState::disconnecting:
        _resetBloom();
        _drain(kDisconnectingDrainMs, easing::easeInOutCubicCurve());
        break;
    case TunnelState::error:
        _resetBloom();
        _drain(kErrorDrainMs, easing::easeOutCubicCurve());
        break;
    }
}

// Fills in two stages: a quick run to kRunUpTarget, then a slow linear creep to kCreepTarget while
// the state is still connecting. The first takes its time from what is left to fill: at 0.5 it
// asks for half of kRunUpMaxMs, held between the two limits.
void LogoPowerButton::_runUp() {
    const int ms =
        std::clamp(int(std::lround((1 - _progress) * kRunUpMaxMs)), kRunUpMinMs, kRunUpMaxMs);
    _animateProgress(kRunUpTarget, ms, easing::easeOutCubicCurve(), [this] {
        if (_state == TunnelState::connecting) {
            _animateProgress(kCreepTarget, kCreepMs, QEasingCurve(QEasingCurve::Linear));
        }
    });
}

// Fills the mark to 1 and only then starts the bloom. When it is full already, the bloom follows
// at once. The state is checked again at that point, so a mark that is no longer connected does
// not bloom.
void LogoPowerButton::_finish() {
    _animateProgress(1, kFinishMs, easing::easeOutCubicCurve(), [this] {
        if (_state == TunnelState::connected && _progress >= 1) {
            // Starting an animation that is running does nothing, so it is stopped first to begin
            // from 0.
            _bloomAnimation.stop();
            _bloomAnimation.start();
        }
    });
}

// A partly filled mark drains sooner: at 0.25 the time is a quarter of baseMs, then held between
// kDrainMinMs and kDrainMaxMs.
void LogoPowerButton::_drain(int baseMs, const QEasingCurve& curve) {
    if (_progress == 0) {
        // Nothing to drain; a fill that has not drawn its first frame yet must not go on.
        _progressAnimation.stop();
        _afterProgress = {};
        return;
    }
    const int ms = std::clamp(int(std::lround(baseMs * _progress)), kDrainMinMs, kDrainMaxMs);
    _animateProgress(0, ms, curve);
}

void LogoPowerButton::_animateProgress(qreal target, int durationMs, const QEasingCurve& curve,
                                       std::function<void()> then) {
    // Stopping short of the end reports no finish, so the replaced run's next step is dropped.
    _progressAnimation.stop();
    // Assigned even when empty, which forgets the step of the run just stopped.
    _afterProgress = std::move(then);
    if (_progress == target) {
        // Already there: nothing to show, the next step follows at once.
        if (auto next = std::exchange(_afterProgress, {})) {
            next();
        }
        return;
    }
    // Every run begins at the value last drawn, so the fill never jumps: a connection given up at
    // 0.6 drains from 0.6.
    _progressAnimation.setStartValue(_progress);
    _progressAnimation.setEndValue(target);
    _progressAnimation.setDuration(durationMs);
    _progressAnimation.setEasingCurve(curve);
    _progressAnimation.start();
}

void LogoPowerButton::_resetBloom() {
    _bloomAnimation.stop();
    // A finished bloom keeps its last value, so stopping the animation is not enough to clear it
    // from the picture.
    if (_bloom != 0) {
        _bloom = 0;
        update();
    }
}

int LogoPowerButton::glowMargin() const {
    // Rounded up so that the light is not cut off: 20.3 becomes 21.
    return int(std::ceil(MarkPainter::glowMargin(_size)));
}

QRect LogoPowerButton::markRect() const {
    const int margin = glowMargin();
    return {margin, margin, _size, _size};
}

// The mark plus the margin on both sides: a size of 200 with a margin of 21 gives 242. The fixed
// size policy holds the widget to this, which keeps the mark, placed from the top left, in the
// middle.
QSize LogoPowerButton::sizeHint() const {
    const int side = _size + 2 * glowMargin();
    return {side, side};
}

QSize LogoPowerButton::minimumSizeHint() const {
    return sizeHint();
}

bool LogoPowerButton::event(QEvent* event) {
    // Only what a press hits shows the hand and the hover layer, not the room kept for the light.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        _setPointerOver(hitButton(static_cast<QHoverEvent*>(event)->position().toPoint()));
        break;
    case QEvent::HoverLeave:
        _setPointerOver(false);
        break;
    default:
        break;
    }
    return PaintedButton::event(event);
}

void LogoPowerButton::_setPointerOver(bool over) {
    // Set on each move, even when the pointer's place has not changed, so a button disabled under
    // the pointer loses the hand at the next one.
    setCursor(over && isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (over != _pointerOver) {
        _pointerOver = over;
        update();
    }
}

// Qt asks this before it takes a press. The whole square of the mark counts, its corners included,
// but not the margin around it.
bool LogoPowerButton::hitButton(const QPoint& pos) const {
    return markRect().contains(pos);
}

void LogoPowerButton::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Holds for everything painted after it, the layer and the mark alike.
        painter.setOpacity(kDisabledOpacity);
    }
    const QRectF square = markRect();
    const QPointF center = square.center();
    const qreal radius = _size / 2.0;

    const QColor layer =
        _pointerOver || isDown() ? stateLayer(theme.colors.onSurface) : QColor(Qt::transparent);
    if (layer.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawEllipse(center, radius, radius);
    }

    MarkPainter::Frame frame;
    frame.progress = _progress;
    // _bloom runs from 0 to 1, while the painter expects the milliseconds since the bloom began.
    frame.bloomMs = _bloom * MarkPainter::kBloomMs;
    frame.accent = theme.colors.primary;
    frame.track = MarkPainter::trackColor(theme.isDark());
    frame.error = theme.colors.error;
    frame.isError = _state == TunnelState::error;
    _painter.paint(painter, center, _size, frame);

    if (isFocusVisible()) {
        QPainterPath ring;
        // One ring width outside the mark, in the room kept for the light.
        ring.addEllipse(center, radius + kFocusRingWidth, radius + kFocusRingWidth);
        paintFocusRing(painter, ring, theme);
    }
}
