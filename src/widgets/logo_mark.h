#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;

// The brand's labyrinth: three concentric open rings and a centre dot, in one colour, in a space
// 1024 units across.
class LabyrinthPainter {
public:
    static void paint(QPainter& painter, const QRectF& square, const QColor& color);
};

// The labyrinth in the brand's colour on its dark rounded square.
class LogoMark : public QWidget {
    Q_OBJECT

public:
    explicit LogoMark(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
