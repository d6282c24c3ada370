#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Makes a group of controls one Tab stop, as a list is: Tab reaches only one of them (the last one
// that had the focus, at first the first one) and leaves the group from it; the arrow keys move the
// focus inside the group. Left and Right move along a row (they follow the screen, so they swap in
// right to left), Up and Down to the row above or below keeping the place in the row (in a group of
// one row they step like Left and Right in reading order), Home and End go to the first and the
// last control. A click still focuses the control clicked. A column (a long list, the choices of a
// picker) is a group of one control a row: Up and Down move in it, Left and Right are left alone.
class RovingFocus : public QObject {
    Q_OBJECT

public:
    explicit RovingFocus(QObject* parent = nullptr);

    // The controls in reading order, row by row; replaces the earlier ones. The stop stays on the
    // control that had it when that control is still in the group; else it takes the same place
    // (or the last one, when the group got shorter), so a list reloaded under the keyboard keeps
    // its place.
    void setRows(const QList<QList<QWidget*>>& rows);
    // One row.
    void setItems(const QList<QWidget*>& items) { setRows({items}); }
    // One column.
    void setColumn(const QList<QWidget*>& items);

    // The control that Tab reaches.
    QWidget* stop() const { return _stop; }
    // Makes `widget` (one of the group) the stop without moving the focus.
    void setStop(QWidget* widget);
    // `widget` is one of the group.
    bool contains(const QWidget* widget) const;
    // One of the controls has the keyboard focus.
    bool containsFocus() const;
    // Gives the focus to the stop.
    void focusStop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _makeStop(QWidget* widget);
    bool _move(QWidget* from, int key);
    // The row and the place in it of `widget`; false when it is not in the group.
    bool _locate(const QWidget* widget, int& row, int& column) const;

    QList<QList<QPointer<QWidget>>> _rows;
    QPointer<QWidget> _stop;
    int _stopRow = 0;
    int _stopColumn = 0;
};
