#pragma once

#include "screens/connect/abstract_power_button.h"

#include <QImage>
#include <QVariantAnimation>

// The power button under a partner's brand: a ring in the state's colour around a power icon, a
// spinner in place of the icon while the tunnel is changing, and a glow around the ring while
// connected. The ring is the face; the widget keeps room around it for the glow.
class PartnerPowerButton : public AbstractPowerButton {
    Q_OBJECT

public:
    static constexpr int kDiameter = 132;
    static constexpr qreal kBorderWidth = 3;
    static constexpr int kIconSize = 52;
    static constexpr qreal kSpinnerInset = 38;
    static constexpr qreal kSpinnerStroke = 3;
    // The glow: the state colour at kGlowOpacity around a circle kGlowSpread wider than the ring,
    // blurred with blur radius kGlowBlurRadius.
    static constexpr qreal kGlowOpacity = 0.3;
    static constexpr qreal kGlowBlurRadius = 34;
    static constexpr qreal kGlowSpread = 4;

    explicit PartnerPowerButton(TunnelState state, QWidget* parent = nullptr);

    int glowMargin() const override;
    bool isSpinning() const;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent* event) override;
    // The ring's circle, not its square's corners.
    bool hitButton(const QPoint& pos) const override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool _changing() const;
    void _syncSpinner();

    // The glow of the last colour and pixel ratio it was drawn at.
    QImage _glow;
    QRgb _glowColor = 0;
    // Declared last so that it goes first.
    QVariantAnimation _spinner{this};
};
