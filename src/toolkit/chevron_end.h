#pragma once

#include <QWidget>

class IconView;

// The end of a navigating ListRow that shows something before its chevron (a count badge, the
// current value of a setting): the caller's widget, a gap, and the chevron pointing to the end
// edge. Clicks pass through to the row.
class ChevronEnd : public QWidget {
    Q_OBJECT

public:
    // Takes `lead`.
    explicit ChevronEnd(QWidget* lead, int gap = 8, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    IconView* _chevron;
};
