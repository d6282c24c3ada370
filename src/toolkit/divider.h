#pragma once

#include <QWidget>

// The thin line between the rows of a card: 1 high, across the whole width, in the theme's
// outline-variant colour.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
