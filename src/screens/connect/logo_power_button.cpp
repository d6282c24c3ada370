/*
 * Turns the tunnel's state into two animations, a fill and a bloom, and paints the mark from their
 * latest values. State changes pass through _drive, which picks a run up, a finish or a drain, and
 * these move the fill through _animateProgress. One pending step at a time waits in _afterProgress
 * until the fill arrives; the bloom starts from such a step, after a finish. The animations only
 * store a value and ask for a repaint, so painting reads members and changes none.
 */
#include "screens/connect/logo_power_button.h"

#include "theme/tavrik_theme.h"
#include "toolkit/easing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

LogoPowerButton::LogoPowerButton(TunnelState state, int size, QWidget* parent)
    : AbstractPowerButton(state, size, parent) {
    setObjectName(QStringLiteral("logo-power-button"));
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
        // The slot is emptied before the step runs, because the step may call _animateProgress and
        // fill it again.
        if (auto then = std::exchange(_afterProgress, {})) {
            then();
        }
    });
    connect(&_bloomAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                _bloom = value.toReal();
                update();
            });
    if (state == TunnelState::connected) {
        _progress = 1;
    } else {
        _drive(state);
    }
}

void LogoPowerButton::stateChanged() {
    // The error look changes at once, even when there is no fill to move.
    update();
    _drive(state());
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

void LogoPowerButton::_runUp() {
    // From an empty mark this takes 8400 ms, from half full 4200; at 0.9 the share is 840, raised
    // to 1300, and the fill moves back to 0.85.
    const int ms =
        std::clamp(int(std::lround((1 - _progress) * kRunUpMaxMs)), kRunUpMinMs, kRunUpMaxMs);
    _animateProgress(kRunUpTarget, ms, easing::easeOutCubicCurve(), [this] {
        // The creep ends at 0.95, so a long connect never looks complete: only _finish aims at 1.
        if (state() == TunnelState::connecting) {
            _animateProgress(kCreepTarget, kCreepMs, QEasingCurve(QEasingCurve::Linear));
        }
    });
}

void LogoPowerButton::_finish() {
    _animateProgress(1, kFinishMs, easing::easeOutCubicCurve(), [this] {
        if (state() == TunnelState::connected && _progress >= 1) {
            _bloomAnimation.stop();
            _bloomAnimation.start();
        }
    });
}

void LogoPowerButton::_drain(int baseMs, const QEasingCurve& curve) {
    if (_progress == 0) {
        // Nothing to drain; a fill that has not drawn its first frame yet must not go on.
        _progressAnimation.stop();
        _afterProgress = {};
        return;
    }
    // A full mark on disconnected would take 2200 ms and is cut to 2000, half full takes 1100, and
    // 0.05 gives 110, raised to 150.
    const int ms = std::clamp(int(std::lround(baseMs * _progress)), kDrainMinMs, kDrainMaxMs);
    _animateProgress(0, ms, curve);
}

void LogoPowerButton::_animateProgress(qreal target, int durationMs, const QEasingCurve& curve,
                                       std::function<void()> then) {
    // Stopping short of the end reports no finish, so the replaced run's next step is dropped.
    _progressAnimation.stop();
    _afterProgress = std::move(then);
    if (_progress == target) {
        // Already there: nothing to show, the next step follows at once.
        if (auto next = std::exchange(_afterProgress, {})) {
            next();
        }
        return;
    }
    // Starting from the fill now shown lets a run replaced midway carry on without a jump.
    _progressAnimation.setStartValue(_progress);
    _progressAnimation.setEndValue(target);
    _progressAnimation.setDuration(durationMs);
    _progressAnimation.setEasingCurve(curve);
    _progressAnimation.start();
}

void LogoPowerButton::_resetBloom() {
    _bloomAnimation.stop();
    // Stopping leaves the last value in _bloom, so the light would stay lit unless it is zeroed
    // here.
    if (_bloom != 0) {
        _bloom = 0;
        update();
    }
}

int LogoPowerButton::glowMargin() const {
    return int(std::ceil(MarkPainter::glowMargin(faceSide())));
}

void LogoPowerButton::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    paintPressLayer(painter, theme.colors.onSurface);

    MarkPainter::Frame frame;
    frame.progress = _progress;
    frame.bloomMs = _bloom * MarkPainter::kBloomMs;
    frame.accent = theme.colors.primary;
    frame.track = MarkPainter::trackColor(theme.isDark());
    frame.error = theme.colors.error;
    // Taken from the state, not the fill, so the error look shows while the drain is still
    // running.
    frame.isError = state() == TunnelState::error;
    // QRectF keeps the true centre: for a side of 180 starting at 0 it gives 90, where the integer
    // rectangle gives 89.
    _painter.paint(painter, QRectF(faceRect()).center(), faceSide(), frame);
    paintFaceFocusRing(painter, theme);
}
