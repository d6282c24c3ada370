#pragma once

#include "toolkit/entry_list_model.h"
#include "toolkit/painted_list.h"

#include <QPointer>

// A long list of entries drawn from an EntryListModel, each a card: its icon or badge, a
// semi-bold title, muted lines, a status chip, a short text at the end and an optional button
// after it (remove the device, end the session). Only the rows in view are drawn and read, so
// tens of thousands of entries cost what a screenful does.
//
// Besides the list's keys, Delete runs the current row's button. A row that opens (a ticket)
// does so on a tap or Enter; a row that does not runs its button on Enter. To a screen reader
// each row is an item named by its title, described by its other texts, with the button's name
// among its actions.
class EntryListView : public PaintedList {
    Q_OBJECT

public:
    enum Part { rowPart = 0, actionPart = 1 };

    static constexpr int kCardGap = 8;
    // Between rows without frames.
    static constexpr int kRowGap = 10;
    static constexpr qreal kCardRadius = 12;
    static constexpr int kActionSize = 40;

    // `model` must outlive the view.
    explicit EntryListView(EntryListModel& model, QWidget* parent = nullptr);

    EntryListModel& model() const { return _model; }

    // The button at each row's end, or none.
    void setActionIcon(std::optional<Icon> icon);
    // Rows that open on a tap or Enter (opened); otherwise only their button acts.
    void setRowsOpen(bool open);
    bool rowsOpen() const { return _rowsOpen; }
    // Rows drawn without a card of their own, for a list that stands inside one.
    void setFramed(bool framed);
    // Rows that are only read: the keyboard passes the list by, a screen reader still reads them.
    void setRowsSelectable(bool selectable);

    // What `row` shows now, in the window's language.
    EntryLook lookOf(int row) const;
    // The end button of `row`, in this widget's coordinates; empty without one.
    QRect actionRect(int row) const;
    // Where the title's lines and the muted line `line` of `row` are drawn.
    QRect titleRect(int row) const;
    QRect lineRect(int row, int line) const;
    // The title's lines as drawn: what does not fit ends the last with an ellipsis.
    QStringList shownTitle(int row) const;
    // The text at the end and the chip's label as drawn, cut with an ellipsis where their room
    // is too narrow.
    QString shownTrailing(int row) const;
    QString shownChip(int row) const;

    QSize sizeHint() const override;

signals:
    void opened(int row);
    void actionTriggered(int row);

protected:
    int measureRowCount() const override { return _model.count(); }
    int measureRowHeight(int row) const override;
    void paintRow(QPainter& painter, int row, const QRect& rect) const override;
    QString rowText(int row) const override;
    QString rowDescription(int row) const override;
    int partAt(int row, const QPoint& pos) const override;
    bool isRowSelectable(int) const override { return _rowsSelectable; }
    void activate(int row, int part) override;
    bool rowKeyPress(int row, QKeyEvent* event) override;
    QStringList rowActionNames(int row) const override;
    void runRowAction(int row, const QString& name) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Metrics {
        int title = 0;
        int line = 0;
        int chip = 0;
    };
    void _measure();
    QRect _card(const QRect& row) const;
    // `box`, laid out left to right, placed for the widget's direction within `row`.
    QRect _visual(const QRect& row, const QRect& box) const;
    // Where a row's parts stand, in this widget's coordinates.
    struct Boxes {
        QRect lead;
        QRect trailing;
        QRect trailingIcon;
        QList<QRect> title;
        QRect chip;
        QList<QRect> lines;
    };
    Boxes _boxes(int row, const EntryLook& look, const EntryShape& shape) const;
    const AppLocalizations* _t() const;
    int _paddingStart() const;

    EntryListModel& _model;
    std::optional<Icon> _action;
    bool _rowsOpen = false;
    bool _framed = true;
    bool _rowsSelectable = true;
    Metrics _metrics;
};
