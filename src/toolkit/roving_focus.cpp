/*
 * Keeps a group of widgets behind one Tab stop by focus policy: the stop has StrongFocus, the
 * others ClickFocus. An event filter on the controls does the rest: a FocusIn makes its control
 * the stop, and a plain arrow, Home or End key goes to _move, which finds the target in _rows and
 * focuses it. The pointers are guarded, so a deleted control leaves an empty place until the next
 * setRows. The stop's row and column are kept apart from its pointer, so its place is still known
 * once the control is gone.
 */
#include "toolkit/roving_focus.h"

#include <QEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

RovingFocus::RovingFocus(QObject* parent)
    : QObject(parent) {}

void RovingFocus::setRows(const QList<QList<QWidget*>>& rows) {
    // Where the stop was: its control may be gone already (a list deletes its old tiles first).
    const int stopRow = _stopRow;
    const int stopColumn = _stopColumn;
    for (const QList<QPointer<QWidget>>& row : std::as_const(_rows)) {
        for (const QPointer<QWidget>& widget : row) {
            if (widget) {
                widget->removeEventFilter(this);
            }
        }
    }
    _rows.clear();
    QWidget* keep = nullptr;
    for (const QList<QWidget*>& row : rows) {
        QList<QPointer<QWidget>> guarded;
        for (QWidget* widget : row) {
            if (!widget) {
                continue;
            }
            guarded.append(widget);
            widget->installEventFilter(this);
            widget->setFocusPolicy(Qt::ClickFocus);
            if (widget == _stop) {
                keep = widget;
            }
        }
        // No empty row is stored, so code that clamps a column to a row's size always has a place
        // to land on.
        if (!guarded.isEmpty()) {
            _rows.append(guarded);
        }
    }
    if (!keep && !_rows.isEmpty()) {
        // With the stop at row 4 and three rows left, the stop goes to row 2. Before any stop was
        // made both numbers are 0, which gives the first control.
        const int row = std::min(stopRow, int(_rows.size()) - 1);
        keep = _rows[row][std::min(stopColumn, int(_rows[row].size()) - 1)];
    }
    // Cleared so that _makeStop does not return early for a kept control: the loop above has set
    // it to ClickFocus, and its place may have changed.
    _stop = nullptr;
    _makeStop(keep);
}

void RovingFocus::setColumn(const QList<QWidget*>& items) {
    QList<QList<QWidget*>> rows;
    rows.reserve(items.size());
    for (QWidget* item : items) {
        rows.append({item});
    }
    setRows(rows);
}

void RovingFocus::setStop(QWidget* widget) {
    int row = 0;
    int column = 0;
    // A widget outside the group is ignored.
    if (_locate(widget, row, column)) {
        _makeStop(widget);
    }
}

bool RovingFocus::contains(const QWidget* widget) const {
    int row = 0;
    int column = 0;
    return _locate(widget, row, column);
}

bool RovingFocus::containsFocus() const {
    for (const QList<QPointer<QWidget>>& row : _rows) {
        for (const QPointer<QWidget>& widget : row) {
            if (widget && widget->hasFocus()) {
                return true;
            }
        }
    }
    return false;
}

void RovingFocus::focusStop() {
    if (_stop) {
        _stop->setFocus(Qt::OtherFocusReason);
    }
}

void RovingFocus::_makeStop(QWidget* widget) {
    if (widget == _stop) {
        return;
    }
    if (_stop) {
        _stop->setFocusPolicy(Qt::ClickFocus);
    }
    _stop = widget;
    if (_stop) {
        _stop->setFocusPolicy(Qt::StrongFocus);
        _locate(_stop, _stopRow, _stopColumn);
    }
}

bool RovingFocus::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        return false;
    }
    // Not consumed, so the control still handles its own focus event.
    if (event->type() == QEvent::FocusIn) {
        _makeStop(widget);
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys can carry the keypad modifier, so it is ignored; with Shift, Ctrl or Alt the
        // key stays the control's own.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            _move(widget, key->key())) {
            return true;
        }
    }
    return false;
}

// When nothing is found, `row` and `column` are left past the end, so they may be used only after
// a true result.
bool RovingFocus::_locate(const QWidget* widget, int& row, int& column) const {
    for (row = 0; row < _rows.size(); ++row) {
        for (column = 0; column < _rows[row].size(); ++column) {
            if (_rows[row][column] == widget) {
                return true;
            }
        }
    }
    return false;
}

bool RovingFocus::_move(QWidget* from, int key) {
    int row = 0;
    int column = 0;
    if (!_locate(from, row, column)) {
        return false;
    }
    const bool rightToLeft = from->layoutDirection() == Qt::RightToLeft;
    const bool oneRow = _rows.size() == 1;
    int forward = 0;
    int down = 0;
    switch (key) {
    case Qt::Key_Left:
        forward = rightToLeft ? 1 : -1;
        break;
    case Qt::Key_Right:
        forward = rightToLeft ? -1 : 1;
        break;
    case Qt::Key_Up:
        (oneRow ? forward : down) = -1;
        break;
    case Qt::Key_Down:
        (oneRow ? forward : down) = 1;
        break;
    case Qt::Key_Home:
        row = 0;
        column = 0;
        break;
    case Qt::Key_End:
        row = int(_rows.size()) - 1;
        column = int(_rows[row].size()) - 1;
        break;
    default:
        return false;
    }
    if (down != 0) {
        // Up in the first row and Down in the last stay where they are. From column 3 into a row
        // of two controls the focus goes to column 1.
        row = std::clamp(row + down, 0, int(_rows.size()) - 1);
        column = std::min(column, int(_rows[row].size()) - 1);
    } else if (forward != 0) {
        if (!oneRow && _rows[row].size() == 1) {
            // Across a column Left and Right have nowhere to go; they stay the control's own.
            return false;
        }
        column = std::clamp(column + forward, 0, int(_rows[row].size()) - 1);
    }
    QWidget* target = _rows[row][column];
    if (target && target != from) {
        // Done before the focus moves, so the FocusIn that follows finds the stop already right.
        _makeStop(target);
        target->setFocus(Qt::TabFocusReason);
        // Only the nearest scroll area around the target is scrolled.
        for (QWidget* parent = target->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(parent)) {
                area->ensureWidgetVisible(target);
                break;
            }
        }
    }
    // True also at an edge, where nothing moved, so the key does not go on to scroll the
    // surroundings.
    return true;
}
