#pragma once

#include <QComboBox>

// A drop-down drawn as the form's outlined fields are: the current entry at the start, an arrow
// at the end, the outline in the primary colour while it has the focus. Its list opens in the
// theme's colours.
class FormDropDown : public QComboBox {
    Q_OBJECT

public:
    explicit FormDropDown(QWidget* parent = nullptr);

    // Gives the open list the colours of the theme in force.
    void applyTheme();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
