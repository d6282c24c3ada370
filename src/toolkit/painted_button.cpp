/*
 * Turns Qt's button signals and events into the values a derived control paints from: how far the
 * check has eased, and whether it is hovered, pressed or ringed. Check changes arrive through the
 * toggled signal, whatever caused them, and either start the animation or jump to the end. Hover
 * and focus events set flags, ask for a repaint and go on to QAbstractButton; a plain Enter is
 * turned into a click and ends here.
 */
#include "toolkit/painted_button.h"
#include "toolkit/button_keys.h"

#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/easing.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr int kCheckDurationMs = 150;

} // namespace

PaintedButton::PaintedButton(QWidget* parent)
    : QAbstractButton(parent)
    , _checkAnimation(new QVariantAnimation(this)) {
    installAccessibleControls();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    _checkAnimation->setDuration(kCheckDurationMs);
    _checkAnimation->setEasingCurve(easing::easeOutCubicCurve());
    connect(_checkAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _checkedProgress = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, &PaintedButton::_onToggled);
}

void PaintedButton::setChecked(bool checked, bool animated) {
    // toggled is emitted inside the base call, so _onToggled reads this flag before it is put back
    // to true. If the state does not change there is no signal, and a running animation carries
    // on.
    _animateNext = animated;
    QAbstractButton::setChecked(checked);
    _animateNext = true;
}

void PaintedButton::_onToggled(bool checked) {
    const qreal target = checked ? 1.0 : 0.0;
    _checkAnimation->stop();
    if (_animateNext && isVisible()) {
        // Starting from the drawn value avoids a jump when the state flips midway: unchecked again
        // at 0.6, it eases from 0.6 to 0.
        _checkAnimation->setStartValue(_checkedProgress);
        _checkAnimation->setEndValue(target);
        _checkAnimation->start();
    } else {
        _checkedProgress = target;
        update();
    }
}

void PaintedButton::paintFocusRing(QPainter& painter, const QPainterPath& shape,
                                   const TavrikTheme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so 1 of its 2 px falls outside the shape; a path along the
    // widget's very edge would lose that half.
    painter.setPen(QPen(theme.focusRing, kFocusRingWidth));
    painter.drawPath(shape);
    painter.restore();
}

QAccessible::Role PaintedButton::accessibleRole() const {
    if (!isCheckable()) {
        return QAccessible::Button;
    }
    // Qt keeps exclusivity in two places, the button's own flag and its group, and either makes
    // this one of a choice.
    const bool exclusive = autoExclusive() || (group() && group()->exclusive());
    return exclusive ? QAccessible::RadioButton : QAccessible::CheckBox;
}

QColor PaintedButton::stateLayer(const QColor& base) const {
    if (!isEnabled()) {
        return Qt::transparent;
    }
    // Tested before hover because a button held under the mouse is both, and the stronger tint has
    // to win.
    if (isDown()) {
        return TavrikTheme::withOpacity(base, 0.12);
    }
    if (_hovered) {
        return TavrikTheme::withOpacity(base, 0.08);
    }
    return Qt::transparent;
}

bool PaintedButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
        _hovered = true;
        update();
        break;
    case QEvent::HoverLeave:
        _hovered = false;
        update();
        break;
    case QEvent::FocusOut:
        _focusVisible = false;
        update();
        break;
    case QEvent::EnabledChange:
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void PaintedButton::focusInEvent(QFocusEvent* event) {
    // A click, or the window handing focus back when it is activated, rings nothing until a key
    // is pressed; Tab, a shortcut or code moving the focus does.
    const Qt::FocusReason reason = event->reason();
    _focusVisible = reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
                    reason != Qt::PopupFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PaintedButton::keyPressEvent(QKeyEvent* event) {
    if (!_focusVisible) {
        _focusVisible = true;
        update();
    }
    // Enter held down clicks once; its repeats stop here, so they do not go on to confirm what
    // holds the button (a dialog), as a push button's do not.
    if (ButtonKeys::isPlainEnter(event)) {
        if (!event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
