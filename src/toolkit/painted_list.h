#pragma once

#include <QAccessible>
#include <QElapsedTimer>
#include <QHash>
#include <QWidget>

#include <vector>

class QScrollArea;

// A long list that its owner draws row by row, for lists of hundreds or tens of thousands of rows:
// only the rows inside the area being painted are drawn, and a change of one row repaints that
// row alone. The list is as tall as its rows and is scrolled by the scroll area it stands in (its
// nearest QScrollArea ancestor), so it can follow other content of that area.
//
// One Tab stop: the list takes the focus once; Up, Down, Page Up, Page Down, Home and End move the
// current row and keep it in view, Enter and Space activate it, typed letters jump to the next row
// whose text starts with them, and Tab leaves the list. The current row is ringed while the focus
// came from the keyboard. Screen readers see a list with one item per row and the selected rows
// as its selection; a row's actions are what a click or Enter on it does (press), its keys'
// opening and closing (expand, collapse) and taking the focus.
//
// A row may have parts (a button inside it): `partAt` tells which part a point hits, and the
// hovered and pressed part are kept for painting. Part 0 is the row itself, -1 nothing that reacts.
class PaintedList : public QWidget {
    Q_OBJECT

public:
    explicit PaintedList(QWidget* parent = nullptr);
    ~PaintedList() override;

    int rowCount() const { return int(_tops.size()) - 1; }
    // In this widget's coordinates; empty for a row outside the list.
    QRect rowRect(int row) const;
    // The row under `y`, or -1.
    int rowAt(int y) const;

    // -1 while there is none.
    int currentRow() const { return _current; }
    void setCurrentRow(int row);

    int hoveredRow() const { return _hoveredRow; }
    int hoveredPart() const { return _hoveredPart; }
    int pressedRow() const { return _pressedRow; }
    int pressedPart() const { return _pressedPart; }
    // The list has the focus and it came from the keyboard: the current row shows its ring.
    bool isFocusVisible() const { return _focusVisible && hasFocus(); }

    // Scrolls the surrounding scroll area so that `row` is in view.
    void ensureRowVisible(int row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The accessible names of rows and their parent, for the accessibility layer.
    QString accessibleRowName(int row) const { return rowText(row); }
    QString accessibleRowDescription(int row) const { return rowDescription(row); }
    QAccessible::State accessibleRowState(int row) const;
    QAccessibleInterface* accessibleRow(int row) const;
    // What the row's accessible actions do: the current row's Enter, opening or closing it, and
    // making it current with the keyboard focus on the list.
    void accessibleActivateRow(int row);
    void accessibleExpandRow(int row, bool expand);
    void accessibleFocusRow(int row);
    // Whether the row is one of the list's selection; asks nothing of the window, so a screen
    // reader reading the selection of a long list does not measure every row's place.
    bool accessibleRowSelected(int row) const { return rowState(row).selected; }
    // A row's actions beyond press, expand and focus (the button at its end), each named as a
    // screen reader reads it ("Remove Pixel 8").
    QStringList accessibleRowActions(int row) const;
    void accessibleRunRowAction(int row, const QString& name);

signals:
    void currentRowChanged(int row);

protected:
    // Reads the rows again (their number and heights) and repaints; the current row stays when it
    // is still a row. Call it whenever rows come, go or change height.
    void reloadRows();
    // Repaints one row.
    void updateRow(int row);
    // Repaints every row in view.
    void updateAll() { update(); }

    virtual int measureRowCount() const = 0;
    virtual int measureRowHeight(int row) const = 0;
    // Draws `row` into `rect`; the painter is clipped to the row.
    virtual void paintRow(QPainter& painter, int row, const QRect& rect) const = 0;
    // The row's accessible name, also what typed letters search.
    virtual QString rowText(int row) const = 0;
    virtual QString rowDescription(int) const { return {}; }
    // States beyond focus that a screen reader is told (expanded, checked).
    virtual QAccessible::State rowState(int) const { return {}; }
    // Rows the keyboard skips and clicks do not make current.
    virtual bool isRowSelectable(int) const { return true; }
    // Opens or closes a row whose state says it can (expandable).
    virtual void setRowExpanded(int, bool) {}
    // The part of `row` at `pos` (this widget's coordinates).
    virtual int partAt(int, const QPoint&) const { return 0; }
    // A click on a part of a row, or Enter or Space on the current row (part 0).
    virtual void activate(int row, int part) = 0;
    // Actions of a row beyond its press, named for a screen reader, and what each does.
    virtual QStringList rowActionNames(int) const { return {}; }
    virtual void runRowAction(int, const QString&) {}
    // A key the list does not handle itself, for the current row (-1 when none); true when used.
    virtual bool rowKeyPress(int, QKeyEvent*) { return false; }

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QScrollArea* _scrollArea() const;
    // The next selectable row from `row` in steps of `step`, `row` itself first; -1 when none.
    int _selectableFrom(int row, int step) const;
    int _firstVisibleRow() const;
    void _setHover(int row, int part);
    void _pageBy(int direction);
    bool _typeAhead(const QString& text);
    void _dropAccessibleRows();

    // _tops[i] is the top of row i; the last entry is the list's height.
    std::vector<int> _tops{0};
    int _current = -1;
    int _hoveredRow = -1;
    int _hoveredPart = -1;
    int _pressedRow = -1;
    int _pressedPart = -1;
    bool _focusVisible = false;
    QString _search;
    QElapsedTimer _searchClock;
    mutable QHash<int, QAccessible::Id> _accessibleRows;
};
