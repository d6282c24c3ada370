/*
 * Paints a round power button in the colour of the tunnel's state: a border with an icon, a glow
 * when connected, and a turning arc in place of the icon while the state changes. setState()
 * stores the state, and _syncSpinner() starts or stops the endless animation from the state and
 * the visibility together. The animation only asks for repaints; paintEvent() reads its phase and
 * works out the arc. The widget is larger than the circle to leave room for the glow, and presses
 * and hover count inside the circle only.
 */
#include "widgets/partner_power_button.h"

#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"
#include "widgets/glow_image.h"

#include <QHoverEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

// One turn of the spinner: its tail runs two turns while the arc grows and shrinks once.
constexpr int kSpinnerCycleMs = 1333;
// Both sweeps are in degrees.
constexpr qreal kSpinnerMinSweep = 12;
constexpr qreal kSpinnerMaxSweep = 280;

// The standard deviation of a shadow's blur radius.
qreal sigmaOfBlurRadius(qreal radius) {
    // A blur radius of 10, for example, gives about 6.27.
    return radius * 0.57735 + 0.5;
}

} // namespace

PartnerPowerButton::PartnerPowerButton(TunnelState state, QWidget* parent)
    : PaintedButton(parent)
    , _state(state) {
    setObjectName(QStringLiteral("partner-power-button"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _spinner.setObjectName(QStringLiteral("spinner-animation"));
    _spinner.setStartValue(0.0);
    _spinner.setEndValue(1.0);
    _spinner.setDuration(kSpinnerCycleMs);
    // Loops without end; only _syncSpinner() stops it.
    _spinner.setLoopCount(-1);
    connect(&_spinner, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // A new widget is not visible yet, so nothing turns until showEvent() calls this again.
    _syncSpinner();
}

void PartnerPowerButton::setState(TunnelState state) {
    if (state == _state) {
        return;
    }
    _state = state;
    _syncSpinner();
    update();
}

QColor PartnerPowerButton::stateColor(TunnelState state, const TavrikTheme& theme) {
    switch (state) {
    case TunnelState::disconnected:
        return theme.colors.onSurfaceVariant;
    case TunnelState::connecting:
    case TunnelState::disconnecting:
        return status_colors::amber;
    case TunnelState::connected:
        return status_colors::green;
    case TunnelState::error:
        return theme.colors.error;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new state is left out.
    return theme.colors.onSurfaceVariant;
}

bool PartnerPowerButton::_changing() const {
    return _state == TunnelState::connecting || _state == TunnelState::disconnecting;
}

bool PartnerPowerButton::isSpinning() const {
    return _spinner.state() == QAbstractAnimation::Running;
}

void PartnerPowerButton::_syncSpinner() {
    // The spinner turns only while it is seen.
    if (_changing() && isVisible()) {
        // Going straight from connecting to disconnecting keeps the arc turning where it is.
        if (!isSpinning()) {
            _spinner.start();
        }
    } else {
        _spinner.stop();
    }
}

void PartnerPowerButton::showEvent(QShowEvent* event) {
    PaintedButton::showEvent(event);
    _syncSpinner();
}

void PartnerPowerButton::hideEvent(QHideEvent* event) {
    PaintedButton::hideEvent(event);
    // Qt has marked the widget as hidden before this event, so the call stops the animation, and a
    // hidden button causes no more repaints.
    _syncSpinner();
}

int PartnerPowerButton::glowMargin() {
    // Two standard deviations past the spread circle the glow is under 1 % of the window.
    return int(std::ceil(kGlowSpread + 2 * sigmaOfBlurRadius(kGlowBlurRadius)));
}

QRect PartnerPowerButton::ringRect() const {
    return {glowMargin(), glowMargin(), kDiameter, kDiameter};
}

QSize PartnerPowerButton::sizeHint() const {
    // The circle with the glow's margin on both sides. ringRect() is placed from the top left, so
    // the fixed size policy is what keeps the circle centred.
    const int side = kDiameter + 2 * glowMargin();
    return {side, side};
}

QSize PartnerPowerButton::minimumSizeHint() const {
    return sizeHint();
}

bool PartnerPowerButton::event(QEvent* event) {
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

void PartnerPowerButton::_setPointerOver(bool over) {
    // A disabled button keeps the arrow even inside the circle.
    setCursor(over && isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (over != _pointerOver) {
        _pointerOver = over;
        update();
    }
}

// Tests the circle and not its box: a corner of the box lies about 0.71 diameters from the centre,
// well past the 0.5 of the edge, so a press there is not taken.
bool PartnerPowerButton::hitButton(const QPoint& pos) const {
    QPainterPath circle;
    circle.addEllipse(ringRect());
    return circle.contains(pos);
}

void PartnerPowerButton::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QColor color = stateColor(_state, theme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    const QRectF ring = ringRect();
    const QPointF center = ring.center();
    const qreal radius = kDiameter / 2.0;

    if (_state == TunnelState::connected) {
        const qreal dpr = devicePixelRatioF();
        // The blurred image is kept between paints and made again only when there is none, when
        // the colour differs, as after a change of theme, or when the window moves to a screen of
        // another pixel ratio.
        if (_glow.isNull() || _glowColor != color.rgba() || _glow.devicePixelRatio() != dpr) {
            const qreal sigma = sigmaOfBlurRadius(kGlowBlurRadius);
            const qreal spread = radius + kGlowSpread;
            // Leaves three standard deviations around the spread circle, while glowMargin() keeps
            // room for two; the faint rest is clipped at the widget's edge.
            _glow = glowImage(spread + 3 * sigma, sigma, dpr, [&](QPainter& shape) {
                shape.setPen(Qt::NoPen);
                shape.setBrush(color);
                // The circle is drawn around the origin; drawGlowImage() is given the button's
                // centre later.
                shape.drawEllipse(QPointF(), spread, spread);
            });
            _glowColor = color.rgba();
        }
        painter.save();
        // setOpacity() replaces the value, so it is multiplied by the one in force; otherwise the
        // glow of a disabled button would not be dimmed.
        painter.setOpacity(painter.opacity() * kGlowOpacity);
        drawGlowImage(painter, center, _glow);
        painter.restore();
    }

    const QColor layer = _pointerOver || isDown() ? stateLayer(color) : QColor(Qt::transparent);
    if (layer.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawEllipse(center, radius, radius);
    }

    // The border lies inside the circle.
    const qreal inset = kBorderWidth / 2;
    painter.setPen(QPen(color, kBorderWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its line, so half the border's width comes off the radius to keep the
    // outer edge on the circle.
    painter.drawEllipse(center, radius - inset, radius - inset);

    if (_changing()) {
        const qreal phase = _spinner.currentValue().toReal();
        // Goes from 0 up to 1 and back over one cycle. The sweep is 12 degrees at phase 0, 146 at
        // 0.25, 280 at 0.5 and 12 again at 1, so the loop has no visible seam.
        const qreal grown = (1 - std::cos(phase * 2 * std::numbers::pi)) / 2;
        const qreal sweep = kSpinnerMinSweep + (kSpinnerMaxSweep - kSpinnerMinSweep) * grown;
        // Two full turns per cycle: 180 degrees at phase 0.25, and 720 at the end, the same place
        // as 0.
        const qreal start = 720 * phase;
        // Half the stroke comes off as well, so the arc's outer edge lies kSpinnerInset inside the
        // circle.
        const qreal arcRadius = radius - kSpinnerInset - kSpinnerStroke / 2;
        QPen pen(color, kSpinnerStroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF box(center.x() - arcRadius, center.y() - arcRadius, 2 * arcRadius,
                         2 * arcRadius);
        // Qt counts angles anticlockwise in sixteenths of a degree; the arc runs clockwise.
        painter.drawArc(box, int(std::lround(-start * 16)), int(std::lround(-sweep * 16)));
    } else {
        const QRectF icon(center.x() - kIconSize / 2.0, center.y() - kIconSize / 2.0, kIconSize,
                          kIconSize);
        Icon(QStringLiteral("power_settings_new"), IconStyle::filled).paint(painter, icon, color);
    }

    if (isFocusVisible()) {
        QPainterPath focus;
        // The ring lies outside the border, in the margin kept for the glow.
        focus.addEllipse(center, radius + kFocusRingWidth, radius + kFocusRingWidth);
        paintFocusRing(painter, focus, theme);
    }
}
