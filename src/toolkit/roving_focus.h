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
// last control. A click still focuses the control clicked.
class RovingFocus : public QObject {
    Q_OBJECT

public:
    explicit RovingFocus(QObject* parent = nullptr);

    // The controls in reading order, row by row; replaces the earlier ones. The stop stays on the
    // control that had it when that control is still in the group.
    void setRows(const QList<QList<QWidget*>>& rows);
    // One row.
    void setItems(const QList<QWidget*>& items) { setRows({items}); }

    // The control that Tab reaches.
    QWidget* stop() const { return _stop; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _makeStop(QWidget* widget);
    bool _move(QWidget* from, int key);
    // The row and the place in it of `widget`; false when it is not in the group.
    bool _locate(const QWidget* widget, int& row, int& column) const;

    QList<QList<QPointer<QWidget>>> _rows;
    QPointer<QWidget> _stop;
};
