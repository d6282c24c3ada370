/*
 * Paints a power button as a ring in the state's colour, with a power icon or a turning arc inside
 * it and a glow behind it. stateChanged matches the spinner to the state and asks for a repaint,
 * and paintEvent then reads the state afresh. The spinner animation supplies a phase from 0 to 1,
 * and its ticks trigger the repaints. The glow image is made on the first connected paint and
 * reused until the colour or the pixel ratio changes.
 */
#include "screens/connect/partner_power_button.h"

#include "screens/connect/glow_image.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"
#include "widgets/tunnel_state_style.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

// One turn of the spinner: its tail runs two turns while the arc grows and shrinks once.
constexpr int kSpinnerCycleMs = 1333;
constexpr qreal kSpinnerMinSweep = 12;
constexpr qreal kSpinnerMaxSweep = 280;

// The standard deviation of a shadow's blur radius.
qreal sigmaOfBlurRadius(qreal radius) {
    return radius * 0.57735 + 0.5;
}

} // namespace

PartnerPowerButton::PartnerPowerButton(TunnelState state, QWidget* parent)
    : AbstractPowerButton(state, kDiameter, parent) {
    setObjectName(QStringLiteral("partner-power-button"));
    _spinner.setObjectName(QStringLiteral("spinner-animation"));
    _spinner.setStartValue(0.0);
    _spinner.setEndValue(1.0);
    _spinner.setDuration(kSpinnerCycleMs);
    _spinner.setLoopCount(-1);
    connect(&_spinner, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The widget is not visible yet, so this leaves the spinner stopped even for a changing state;
    // showEvent starts it.
    _syncSpinner();
}

void PartnerPowerButton::stateChanged() {
    _syncSpinner();
    update();
}

bool PartnerPowerButton::_changing() const {
    return state() == TunnelState::connecting || state() == TunnelState::disconnecting;
}

bool PartnerPowerButton::isSpinning() const {
    return _spinner.state() == QAbstractAnimation::Running;
}

void PartnerPowerButton::_syncSpinner() {
    // The spinner turns only while it is seen.
    if (_changing() && isVisible()) {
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
    // isVisible() is already false when the hide event arrives, so this stops the spinner.
    _syncSpinner();
}

// Works out as ceil(4 + 2 * 20.13) = 45 logical pixels on each side of the ring.
int PartnerPowerButton::glowMargin() const {
    // Two standard deviations past the spread circle the glow is under 1 % of the window.
    return int(std::ceil(kGlowSpread + 2 * sigmaOfBlurRadius(kGlowBlurRadius)));
}

bool PartnerPowerButton::hitButton(const QPoint& pos) const {
    QPainterPath circle;
    circle.addEllipse(faceRect());
    return circle.contains(pos);
}

void PartnerPowerButton::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QColor color = tunnel_state_style::stateColor(state(), theme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    const QPointF center = QRectF(faceRect()).center();
    const qreal radius = kDiameter / 2.0;

    if (state() == TunnelState::connected) {
        const qreal dpr = devicePixelRatioF();
        // The image is made for one pixel ratio, so a window moved to a screen with another scale
        // needs a new one.
        if (_glow.isNull() || _glowColor != color.rgba() || _glow.devicePixelRatio() != dpr) {
            const qreal sigma = sigmaOfBlurRadius(kGlowBlurRadius);
            const qreal spread = radius + kGlowSpread;
            _glow = glowImage(spread + 3 * sigma, sigma, dpr, [&](QPainter& shape) {
                shape.setPen(Qt::NoPen);
                shape.setBrush(color);
                shape.drawEllipse(QPointF(), spread, spread);
            });
            _glowColor = color.rgba();
        }
        painter.save();
        // Multiplies the opacity rather than replacing it, so a disabled button's glow fades with
        // the rest.
        painter.setOpacity(painter.opacity() * kGlowOpacity);
        drawGlowImage(painter, center, _glow);
        painter.restore();
    }

    paintPressLayer(painter, color);

    // The border lies inside the circle.
    const qreal inset = kBorderWidth / 2;
    painter.setPen(QPen(color, kBorderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(center, radius - inset, radius - inset);

    if (_changing()) {
        const qreal phase = _spinner.currentValue().toReal();
        // Runs from 0 to 1 and back over a cycle. At phase 0.25 it is 0.5, so the sweep is 12 +
        // 268 * 0.5 = 146 degrees and the start 180. At phases 0 and 1 the sweep is 12 and the
        // starts lie two whole turns apart, so the loop joins without a jump.
        const qreal grown = (1 - std::cos(phase * 2 * std::numbers::pi)) / 2;
        const qreal sweep = kSpinnerMinSweep + (kSpinnerMaxSweep - kSpinnerMinSweep) * grown;
        const qreal start = 720 * phase;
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
    paintFaceFocusRing(painter, theme);
}
