#pragma once

#include <QGraphicsEffect>
#include <QPointF>

// Draws a widget (with its children) faded, scaled about its centre and shifted, from one
// snapshot per frame: a transition moves and scales what is on screen without laying the widget
// out again, so text never re-wraps mid-animation and focus stays where it is.
class MotionEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit MotionEffect(QObject* parent = nullptr);

    void setOpacity(qreal opacity);
    void setScale(qreal scale);
    void setOffset(QPointF offset);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    qreal _opacity = 1.0;
    qreal _scale = 1.0;
    QPointF _offset;
};
