/*
 * Paints a switch and maps its progress value to the knob's place. A repaint reads
 * checkedProgress() once and derives the track colour, the knob colour and the knob's centre from
 * it, so the three move in step. Coordinates are those of a kSize box, which paintEvent first
 * shifts into the widget.
 */
#include "toolkit/toggle_switch.h"

#include "theme/tavrik_theme.h"

#include <QPainter>
#include <QPainterPath>

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : PaintedButton(parent) {
    setCheckable(true);
    setObjectName(QStringLiteral("toggle-switch"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return kSize;
}

QSize ToggleSwitch::minimumSizeHint() const {
    return kSize;
}

// The centre stays half a track height from either end, so x runs from 4 + 12 = 16 to 48 - 12 =
// 36. A position of 0.25 gives 21 left to right and 31 right to left; y is 16 in both.
QPointF ToggleSwitch::knobCenter(qreal position, Qt::LayoutDirection direction) {
    const qreal start = kTrack.left() + kTrack.height() / 2;
    const qreal end = kTrack.right() - kTrack.height() / 2;
    const qreal x = direction == Qt::RightToLeft ? end - (end - start) * position
                                                 : start + (end - start) * position;
    return {x, kTrack.center().y()};
}

// The whole widget takes clicks, including the margin around the track.
bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const ColorScheme& c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Set before anything is drawn, so it fades track, halo and knob alike.
        painter.setOpacity(kDisabledOpacity);
    }
    // The widget is drawn at its fixed size at the start of whatever room it is given.
    const QPointF offset(isRightToLeft() ? width() - kSize.width() : 0,
                         (height() - kSize.height()) / 2.0);
    // Right to left, a widget 60 wide and 40 high shifts the drawing by 8 across and 4 down.
    painter.translate(offset);

    const qreal position = checkedProgress();
    const qreal radius = kTrack.height() / 2;
    const QColor track =
        TavrikTheme::blend(c.outlineVariant, TavrikTheme::withOpacity(c.primary, 0.3), position);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(kTrack, radius, radius);

    const QColor knob = TavrikTheme::blend(c.onSurfaceVariant, c.primary, position);
    const QPointF center = knobCenter(position, layoutDirection());
    const QColor halo = stateLayer(knob);
    // The halo goes under the knob: its radius of 14 leaves a rim 5 wide around the knob's 9.
    if (halo.alpha() > 0) {
        painter.setBrush(halo);
        painter.drawEllipse(center, radius + 2, radius + 2);
    }
    painter.setBrush(knob);
    painter.drawEllipse(center, kKnobRadius, kKnobRadius);

    if (isFocusVisible()) {
        QPainterPath ring;
        // The ring's path lies 2.5 outside the track, which leaves 1.5 to the edge of the kSize
        // box for the stroke.
        const QRectF around = kTrack.adjusted(-2.5, -2.5, 2.5, 2.5);
        ring.addRoundedRect(around, around.height() / 2, around.height() / 2);
        paintFocusRing(painter, ring, theme);
    }
}
