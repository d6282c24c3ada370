#pragma once

#include "services/engine/tunnel_state.h"
#include "toolkit/painted_button.h"

#include <QImage>
#include <QVariantAnimation>

class TavrikTheme;

// The power button under a partner's brand: a ring in the state's colour around a power icon, a
// spinner in place of the icon while the tunnel is changing, and a glow around the ring while
// connected. clicked() is the press; the host gives the accessible name and description. The
// widget keeps room for the glow around the ring (glowMargin).
class PartnerPowerButton : public PaintedButton {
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

    TunnelState state() const { return _state; }
    void setState(TunnelState state);

    // The colour that tells the state: muted, amber while changing, green when up, the error
    // colour on failure.
    static QColor stateColor(TunnelState state, const TavrikTheme& theme);

    static int glowMargin();
    // The ring's square in widget coordinates: what a press hits.
    QRect ringRect() const;
    bool isSpinning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool _changing() const;
    void _syncSpinner();
    void _setPointerOver(bool over);

    TunnelState _state;
    // The pointer is over the ring (not the room around it).
    bool _pointerOver = false;
    // The glow of the last colour and pixel ratio it was drawn at.
    QImage _glow;
    QRgb _glowColor = 0;
    // Declared last so that it goes first.
    QVariantAnimation _spinner{this};
};
