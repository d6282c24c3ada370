#pragma once

#include "screens/routes/rule_list_model.h"
#include "toolkit/painted_list.h"

// The personal rules of the policies view, drawn from a RuleListModel: per rule an outlined card
// with a network icon for an address range (a globe for a domain), the rule's value, what it does
// (or that its last change did not reach the account, in the error colour), its verdict chip and
// two buttons at the end, edit (pencil) and delete (cross).
//
// It is one PaintedList, so a hundred thousand rules cost only the rows in view, and a change the
// rows that changed. Besides the list's keys, Left and Right move between a row's two buttons
// (swapped in right to left), Enter or Space presses the one chosen (edit at first) and Delete
// deletes the rule. A tap on a button presses it. To a screen reader each row is an item named by
// the rule's value, described by what it does and its verdict, with "Edit rule …" and
// "Delete …" among its actions.
class RuleListView : public PaintedList {
    Q_OBJECT

public:
    enum Part { rowPart = 0, editPart = 1, deletePart = 2 };

    static constexpr int kCardHeight = 60;
    static constexpr int kGap = 8;
    static constexpr qreal kCardRadius = 12;
    static constexpr int kButtonSize = 40;

    // `model` must outlive the view.
    explicit RuleListView(RuleListModel& model, QWidget* parent = nullptr);

    RuleListModel& model() const { return _model; }

    // The button `part` of `row` (edit or delete), in this widget's coordinates.
    QRect buttonRect(int row, Part part) const;
    // The button that Enter presses on the current row.
    Part keyPart() const { return _keyPart; }
    // Makes `row` current and scrolls it into view.
    void reveal(int row);

    // What a row's subtitle says, and the names of its buttons, in the window's language.
    QString subtitleOf(int row) const;
    QString editLabel(int row) const;
    QString deleteLabel(int row) const;

signals:
    void editRequested(int row);
    void deleteRequested(int row);

protected:
    int measureRowCount() const override { return _model.count(); }
    int measureRowHeight(int) const override { return kCardHeight + kGap; }
    void paintRow(QPainter& painter, int row, const QRect& rect) const override;
    QString rowText(int row) const override;
    QString rowDescription(int row) const override;
    int partAt(int row, const QPoint& pos) const override;
    void activate(int row, int part) override;
    bool rowKeyPress(int row, QKeyEvent* event) override;
    QStringList rowActionNames(int row) const override;
    void runRowAction(int row, const QString& name) override;
    bool event(QEvent* event) override;

private:
    void _onRowsReset();
    void _onRowsChanged(int first, int last);
    QRect _card(const QRect& row) const;
    QRect _visual(const QRect& row, const QRect& box) const;

    RuleListModel& _model;
    Part _keyPart = editPart;
    // The current row's rule, so it stays current while rows come and go above it.
    QString _currentDomain;
};
