#pragma once

#include <QWidget>

// A thin horizontal rule between the rows of a card, a sheet or a list: 1 high, in the theme's
// outline-variant colour, optionally indented from both ends.
class DividerLine : public QWidget {
    Q_OBJECT

public:
    explicit DividerLine(int indent = 0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _indent;
};
