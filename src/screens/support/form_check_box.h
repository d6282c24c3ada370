#pragma once

#include <QCheckBox>

class QLabel;
class QVBoxLayout;

// A check box drawn in the theme's colours: a rounded box at the start of the row (filled with a
// check when ticked), a round hover and focus layer around it, the title after it. The whole
// row takes the click.
class FormCheckBox : public QCheckBox {
    Q_OBJECT

public:
    static constexpr int kHoverRadius = 17;
    static constexpr int kBoxGap = 12;
    // From the row's start to its title: the hover layer and the gap after it.
    static constexpr int kTitleIndent = 2 * kHoverRadius + kBoxGap;

    explicit FormCheckBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
};

// Adds `box` to `column` with its explanation under it, from the title's start; returns the
// explanation's label (its text is the caller's).
QLabel* addCheckRow(QVBoxLayout* column, FormCheckBox* box, QWidget* parent);
