#pragma once

#include "toolkit/sheet.h"

#include <QList>

#include <functional>

class ListRow;
class QVBoxLayout;
class RovingFocus;

// A picker in a bottom sheet: a title and one radio row per choice. Choosing a row runs its
// action and closes the sheet; Up and Down move between the rows, the current choice first. The
// sheet is as tall as its rows want, up to its limit, and scrolls beyond it.
class PickerSheet : public Sheet {
    Q_OBJECT

public:
    PickerSheet(const QString& objectName, const QString& title);

    // `end` (an icon or a flag, the sheet takes it) sits at the row's end.
    ListRow* addChoice(const QString& objectName, const QString& title, bool selected, QWidget* end,
                       std::function<void()> choose);

private:
    QVBoxLayout* _rows;
    RovingFocus* _keys;
    QList<QWidget*> _choices;
};
