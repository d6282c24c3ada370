#pragma once

#include <QComboBox>

class TavrikTheme;

// A drop-down drawn as the form's outlined fields are: the current entry at the start, an arrow
// at the end, the outline in the primary colour while it has the focus. Its list opens in the
// theme's colours.
class FormDropDown : public QComboBox {
    Q_OBJECT

public:
    explicit FormDropDown(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Folds the closed list to nothing, since a screen reader takes a list entry as showing
    // whenever it lies inside the list's own frame, hidden or not. Its window lays it out anew
    // when it opens.
    void _foldClosedList();
    // Gives the open list the colours of the theme in force.
    void _applyTheme(const TavrikTheme& theme);
};
