#pragma once

// Shared by the main screen's header, the connect tab and the login screen's hero.

#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;

// The brand's mark: a labyrinth of three open rings around a dot, in the theme's primary colour
// on a dark rounded square. A picture of the brand, so it is never mirrored.
class LogoMark : public QWidget {
    Q_OBJECT

public:
    // The mark's own dark square, in either theme.
    static inline const QColor kBackground = QColor::fromRgba(0xFF1A1A2E);

    explicit LogoMark(int size, QWidget* parent = nullptr);

    // The labyrinth alone, in `color`, filling `square`.
    static void paintLabyrinth(QPainter& painter, const QRectF& square, const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
};
