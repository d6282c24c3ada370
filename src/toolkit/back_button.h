#pragma once

#include <QAbstractButton>

// The top bar's back action: an arrow pointing to the reading direction's start (left, or right
// in a right-to-left layout), on a round hover and press highlight.
class BackButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit BackButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
