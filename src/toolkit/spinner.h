#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QPainter;

// A circular progress indicator of unknown length: an arc that grows, shrinks and turns, in the
// theme's primary colour unless told otherwise. It animates only while it is visible.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(QWidget* parent = nullptr, int diameter = 36, qreal strokeWidth = 4);

    void setDiameter(int diameter);
    void setStrokeWidth(qreal width);
    // A fixed colour in place of the theme's primary (a white spinner on a filled button).
    void setColor(std::optional<QColor> color);

    bool isAnimating() const { return _frames.isActive(); }

    // Draws the arc as it stands `elapsedMs` into its animation, fitted into `bounds`; without
    // motion the still ring. For a spinner drawn inside another control's painting.
    static void paintArc(QPainter& painter, const QRectF& bounds, const QColor& color,
                         qreal strokeWidth, qint64 elapsedMs);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    qreal _strokeWidth;
    std::optional<QColor> _color;
    QTimer _frames;
    QElapsedTimer _clock;
};
