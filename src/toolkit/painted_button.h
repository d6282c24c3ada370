#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QColor>

class QPainter;
class QPainterPath;
class QVariantAnimation;
class TavrikTheme;

// The base of the toolkit's painted, clickable controls: QAbstractButton's clicks and Space, plus
// Enter/Return activation, hover tracking and a focus ring that shows only for keyboard focus (a
// mouse click does not ring the control until a key is pressed). A checkable one eases between
// its states: checkedProgress() runs from 0 (unchecked) to 1 over 150 ms after each change while
// the control is shown. Assistive technology's actions on it (press, toggle, the default action)
// are a click, so they run what a click runs and show only the state that click applied.
class PaintedButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PaintedButton(QWidget* parent = nullptr);

    using QAbstractButton::setChecked;
    // Without `animated` the control jumps to the state (restored when a screen is built).
    void setChecked(bool checked, bool animated);
    // The drawn state, 0 unchecked .. 1 checked.
    qreal checkedProgress() const { return _checkedProgress; }

    bool isHovered() const { return _hovered; }
    // A control that hands its focus to another (a row to its switch) leaves the ring to it.
    bool isFocusVisible() const { return _focusVisible && hasFocus() && !focusProxy(); }

    // Opacity that disabled controls are drawn at.
    static constexpr qreal kDisabledOpacity = 0.38;
    static constexpr qreal kFocusRingWidth = 2;

    // The ring around `shape` (a path in widget coordinates) in the toolkit's focus colour.
    static void paintFocusRing(QPainter& painter, const QPainterPath& shape,
                               const TavrikTheme& theme);

    // What assistive technology is told the control is: a push button, a check box when
    // checkable, a radio button when it is one of an exclusive choice. A control that does
    // nothing on a press says what it is instead (a grouping).
    virtual QAccessible::Role accessibleRole() const;
    // States beyond enabled, focus and checked that assistive technology is told (selected).
    virtual void addAccessibleStates(QAccessible::State&) const {}
    // The value the control shows, when it shows one beside its name (a setting's choice).
    virtual QString accessibleValue() const { return {}; }

protected:
    // `base` at the hover (8 %) or pressed (12 %) strength of the current state; transparent
    // when neither.
    QColor stateLayer(const QColor& base) const;

    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _onToggled(bool checked);

    QVariantAnimation* _checkAnimation;
    qreal _checkedProgress = 0;
    bool _animateNext = true;
    bool _hovered = false;
    bool _focusVisible = false;
};
