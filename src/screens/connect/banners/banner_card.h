#pragma once

#include "toolkit/painted_button.h"
#include "widgets/banner_surface.h"

#include <QImage>
#include <QVariantAnimation>

#include <optional>

// The card a banner of the connect screen is drawn on: an opaque colour (see bannerSurface) with
// rounded corners and an optional 1-wide border, inside the banners' outer margins (the card is the
// contents rectangle). A new colour fades in over kFadeMs while the card is shown. A clickable card
// is one tap target with hover, press and focus ring; a plain one lets presses pass to its parent.
//
// Its shadows fall outside the card, where the card's own widget would cut them off: the banner
// overlay draws them under every card it holds (paintShadows).
class BannerCard : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kFadeMs = 200;
    // Room around every banner's card: 16 at either side, 4 below.
    static inline const QMargins kOuterMargins{16, 0, 16, 4};
    // The raised look of the announcement, update and account banners: corners of 14 and the
    // shadows of elevation 3, cast in black at 30 % in either theme (a shadow darkens whatever
    // lies under it).
    static constexpr qreal kRaisedRadius = 14;
    static constexpr qreal kRaisedElevation = 3;
    static inline const QColor kRaisedShadow = QColor::fromRgbF(0, 0, 0, 0.3);

    explicit BannerCard(QWidget* parent = nullptr);

    QRect cardRect() const { return contentsRect(); }

    // Gives the card the raised look.
    void setRaised();
    void setRadius(qreal radius);
    qreal radius() const { return _radius; }
    // The colour drawn: the target of a fade while one runs.
    QColor color() const { return _target; }
    void setColor(const QColor& color);
    void setBorderColor(const std::optional<QColor>& color);
    const QList<BannerShadow>& shadows() const { return _shadows; }
    void setShadows(const QList<BannerShadow>& shadows);
    // The shadows of a card raised to `elevation`, cast in `color`.
    static QList<BannerShadow> elevationShadows(qreal elevation, const QColor& color);

    bool isClickable() const { return _clickable; }
    void setClickable(bool clickable);
    // A banner that does nothing on a press only groups its texts and buttons.
    QAccessible::Role accessibleRole() const override {
        return _clickable ? QAccessible::Button : QAccessible::Grouping;
    }

    // Draws the card's shadows with the card's own origin at `origin` of `painter`'s device.
    void paintShadows(QPainter& painter, const QPoint& origin);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct ShadowImage {
        QImage image;
        // Where the image's top left lies from the card's top left.
        QPointF offset;
    };

    qreal _radius = 12;
    QColor _drawn;
    QColor _target;
    std::optional<QColor> _border;
    QList<BannerShadow> _shadows;
    bool _clickable = false;
    // The blurred shapes of the last size and pixel ratio they were made for.
    QList<ShadowImage> _shadowImages;
    QSize _shadowSize;
    qreal _shadowRatio = 0;
    QVariantAnimation _fade{this};
};
