/*
 * Lays out, paints and drives a column of rows that exist as numbers, not widgets; a derived class
 * measures, draws and activates them. reloadRows turns the measured heights into running offsets
 * in _tops, from which geometry, hit tests and painting are worked out, so it has to run again
 * when the rows or their heights change. Mouse, keyboard and screen reader meet in setCurrentRow,
 * which moves the current row, and activate, which runs it. Screen readers get an interface object
 * per row, cached by number and dropped at each reload.
 */
#include "toolkit/painted_list.h"

#include "l10n/app_localizations.h"
#include "l10n/word_wrap.h"
#include "toolkit/accessible_controls.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>

namespace {

// Letters typed within this time search together ("ge" finds Germany); a longer pause starts over.
constexpr qint64 kTypeAheadMs = 1000;
// Room kept above and below a row scrolled into view.
constexpr int kVisibleMargin = 8;

// One row, as a screen reader sees it: an item of the list and its one cell in a column.
class PaintedListRowAccessible : public QAccessibleInterface,
                                 public QAccessibleActionInterface,
                                 public QAccessibleTableCellInterface {
public:
    PaintedListRowAccessible(PaintedList* list, int row)
        : _list(list)
        , _row(row) {}

    // False once the list is destroyed or the number is past its last row; text, rect, state and
    // the actions test it before they ask the list about the row.
    bool isValid() const override { return _list && _row < _list->rowCount(); }
    // A row has no QObject of its own whose end could take this object with it; the list deletes
    // it in _dropAccessibleRows.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _list ? _list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return _list ? QAccessible::queryAccessibleInterface(_list.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text which) const override {
        if (!isValid()) {
            return {};
        }
        switch (which) {
        case QAccessible::Name:
            return spokenText(_list->accessibleRowName(_row));
        case QAccessible::Description:
            return spokenText(_list->accessibleRowDescription(_row));
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect row = _list->rowRect(_row);
        return QRect(_list->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        return isValid() ? _list->accessibleRowState(_row) : QAccessible::State();
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        switch (type) {
        case QAccessible::ActionInterface:
            return static_cast<QAccessibleActionInterface*>(this);
        case QAccessible::TableCellInterface:
            return static_cast<QAccessibleTableCellInterface*>(this);
        default:
            return nullptr;
        }
    }

    // The actions: what Enter does on the row, opening or closing it, taking the focus.
    QStringList actionNames() const override {
        if (!isValid() || !_list->isEnabled()) {
            return {};
        }
        // Press needs a row that is selectable and not disabled, opening or closing just an
        // expandable one, taking the focus a selectable one. A closed, selectable, enabled row
        // thus offers press, expand and focus, then the actions of its own.
        const QAccessible::State state = _list->accessibleRowState(_row);
        QStringList names;
        if (state.focusable && !state.disabled) {
            names << pressAction();
        }
        if (state.expandable) {
            names << (state.expanded ? collapseAction() : expandAction());
        }
        if (state.focusable) {
            names << setFocusAction();
        }
        if (!state.disabled) {
            names << _list->accessibleRowActions(_row);
        }
        return names;
    }
    QString localizedActionName(const QString& name) const override {
        const AppLocalizations* t = _list ? AppLocalizations::of(_list.data()) : nullptr;
        if (t && name == expandAction()) {
            return t->a11yExpand();
        }
        if (t && name == collapseAction()) {
            return t->a11yCollapse();
        }
        return QAccessibleActionInterface::localizedActionName(name);
    }
    void doAction(const QString& name) override {
        // The names are worked out afresh, so a request the row no longer offers does nothing.
        // Built-in names are compared first below: a row action that is spoken like one of them
        // would run the built-in.
        if (!actionNames().contains(name) || !isReachable(_list.data())) {
            return;
        }
        if (name == pressAction()) {
            _list->accessibleActivateRow(_row);
        } else if (name == expandAction() || name == collapseAction()) {
            _list->accessibleExpandRow(_row, name == expandAction());
        } else if (name == setFocusAction()) {
            _list->accessibleFocusRow(_row);
        } else {
            _list->accessibleRunRowAction(_row, name);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return _row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    int row() const { return _row; }

    static QString expandAction() { return QStringLiteral("Expand"); }
    static QString collapseAction() { return QStringLiteral("Collapse"); }

private:
    QPointer<PaintedList> _list;
    int _row;
};

// The list: one child per row, made when a screen reader first asks for it, seen as a table of
// one column so that the selected rows are the list's selection.
class PaintedListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit PaintedListAccessible(PaintedList* list)
        : QAccessibleWidget(list, QAccessible::List) {}

    QString text(QAccessible::Text which) const override {
        return spokenText(QAccessibleWidget::text(which));
    }
    int childCount() const override { return _list()->rowCount(); }
    QAccessibleInterface* child(int index) const override { return _list()->accessibleRow(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const PaintedListRowAccessible*>(child);
        return row && row->parent() == this ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = _list()->mapFromGlobal(QPoint(x, y));
        const int row = _list()->rowAt(local.y());
        return row >= 0 && _list()->rect().contains(local) ? _list()->accessibleRow(row) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const int row = _list()->currentRow();
        return _list()->hasFocus() && row >= 0 ? _list()->accessibleRow(row) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return column == 0 ? _list()->accessibleRow(row) : nullptr;
    }
    int selectedCellCount() const override { return int(selectedRows().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const int row : selectedRows()) {
            cells.append(_list()->accessibleRow(row));
        }
        return cells;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int row) const override {
        return _list()->accessibleRowDescription(row);
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return 1; }
    int rowCount() const override { return _list()->rowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (int row = 0; row < _list()->rowCount(); ++row) {
            if (_list()->accessibleRowSelected(row)) {
                rows.append(row);
            }
        }
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return row >= 0 && row < _list()->rowCount() && _list()->accessibleRowSelected(row);
    }
    // Selecting a row is choosing it, as a click on it does.
    bool selectRow(int row) override {
        QAccessibleInterface* item = _list()->accessibleRow(row);
        QAccessibleActionInterface* actions = item ? item->actionInterface() : nullptr;
        if (!actions ||
            !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) {
            return false;
        }
        actions->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    PaintedList* _list() const { return static_cast<PaintedList*>(widget()); }
};

QAccessibleInterface* paintedListFactory(const QString&, QObject* object) {
    // Qt offers the factory objects of all kinds. The cast decides, not the class name, so derived
    // lists match too, and null leaves the rest to other factories.
    if (auto* list = qobject_cast<PaintedList*>(object)) {
        return new PaintedListAccessible(list);
    }
    return nullptr;
}

} // namespace

PaintedList::PaintedList(QWidget* parent)
    : QWidget(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(paintedListFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

PaintedList::~PaintedList() {
    _dropAccessibleRows();
}

QRect PaintedList::rowRect(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    // _tops has one entry more than there are rows, so row + 1 is valid for the last row too and
    // gives its lower edge. Heights 40, 0 and 30 are stored as 0, 40, 40, 70.
    return QRect(0, _tops[size_t(row)], width(), _tops[size_t(row) + 1] - _tops[size_t(row)]);
}

int PaintedList::rowAt(int y) const {
    if (y < 0 || y >= _tops.back()) {
        return -1;
    }
    // The first offset beyond y is the lower edge of the wanted row, hence the minus one. With
    // offsets 0, 40, 40, 70, y = 39 finds entry 1, so row 0, and y = 40 finds entry 3, so row 2: a
    // row without height cannot be hit. y = 70 was turned away above.
    return int(std::upper_bound(_tops.begin(), _tops.end(), y) - _tops.begin()) - 1;
}

void PaintedList::setCurrentRow(int row) {
    if (row < -1 || row >= rowCount() || row == _current) {
        return;
    }
    const int before = _current;
    _current = row;
    updateRow(before);
    updateRow(row);
    // The focus stays on the list widget while the row changes, so the move has to be reported
    // here. The event carries the row as a child number, which PaintedListAccessible::child turns
    // into its interface.
    if (row >= 0 && hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(row);
        QAccessible::updateAccessibility(&event);
    }
    emit currentRowChanged(row);
}

QAccessible::State PaintedList::accessibleRowState(int row) const {
    QAccessible::State state = rowState(row);
    // These three are set over whatever rowState returned. The visible region is clipped by the
    // list's ancestors, so a row scrolled out of the area counts as invisible.
    state.focusable = isRowSelectable(row);
    state.focused = hasFocus() && row == _current;
    const QRect visible = visibleRegion().boundingRect();
    state.invisible = !visible.intersects(rowRect(row));
    return state;
}

QAccessibleInterface* PaintedList::accessibleRow(int row) const {
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    // A row asked for twice gives the same object. Registering puts it in Qt's cache under an id,
    // and that id is what is stored here and what _dropAccessibleRows deletes by.
    const auto known = _accessibleRows.constFind(row);
    if (known != _accessibleRows.constEnd()) {
        return QAccessible::accessibleInterface(*known);
    }
    auto* made = new PaintedListRowAccessible(const_cast<PaintedList*>(this), row);
    _accessibleRows.insert(row, QAccessible::registerAccessibleInterface(made));
    return made;
}

void PaintedList::accessibleActivateRow(int row) {
    if (row < 0 || row >= rowCount() || !isRowSelectable(row)) {
        return;
    }
    setCurrentRow(row);
    // Part 0 is what Enter and Space pass as well, so a press from a screen reader does the same
    // as the keyboard.
    activate(row, 0);
}

void PaintedList::accessibleExpandRow(int row, bool expand) {
    if (row >= 0 && row < rowCount()) {
        setRowExpanded(row, expand);
    }
}

void PaintedList::accessibleFocusRow(int row) {
    if (row < 0 || row >= rowCount() || !isRowSelectable(row)) {
        return;
    }
    setCurrentRow(row);
    ensureRowVisible(row);
    setFocus(Qt::OtherFocusReason);
}

QStringList PaintedList::accessibleRowActions(int row) const {
    QStringList names;
    for (const QString& name : rowActionNames(row)) {
        names.append(spokenText(name));
    }
    return names;
}

void PaintedList::accessibleRunRowAction(int row, const QString& name) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    // The caller holds the spoken form from accessibleRowActions while runRowAction gets the
    // original, so each name goes through spokenText again to find it. If two are spoken alike,
    // the first one runs.
    for (const QString& action : rowActionNames(row)) {
        if (spokenText(action) == name) {
            runRowAction(row, action);
            return;
        }
    }
}

void PaintedList::_dropAccessibleRows() {
    // The interfaces know a row by number alone, and after a reload that number may stand for
    // something else, so they are removed rather than reused.
    for (const QAccessible::Id id : std::as_const(_accessibleRows)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    _accessibleRows.clear();
}

void PaintedList::ensureRowVisible(int row) {
    const QRect rect = rowRect(row);
    QScrollArea* area = _scrollArea();
    if (rect.isEmpty() || !area || !area->widget()) {
        return;
    }
    // The list may sit deeper inside the area's content widget, so the point is mapped to that
    // widget. The margin counts from the row's centre: a 40 px row asks for 20 + 8 = 28 px each
    // way, which leaves 8 px beyond its edges.
    const QPoint centre = mapTo(area->widget(), rect.center());
    area->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + kVisibleMargin);
}

QSize PaintedList::sizeHint() const {
    // The height of all rows together: scrolling is left to a surrounding QScrollArea, and the
    // fixed vertical size policy holds the list to this height.
    return {0, _tops.back()};
}

QSize PaintedList::minimumSizeHint() const {
    return sizeHint();
}

void PaintedList::reloadRows() {
    _dropAccessibleRows();
    const int count = std::max(0, measureRowCount());
    _tops.assign(size_t(count) + 1, 0);
    for (int row = 0; row < count; ++row) {
        // Negative heights count as 0, so the offsets do not decrease; the binary search in rowAt
        // needs them sorted.
        _tops[size_t(row) + 1] = _tops[size_t(row)] + std::max(0, measureRowHeight(row));
    }
    if (_current >= count) {
        // Steps up from the new last row to the nearest selectable one, or ends at -1: with row 9
        // current and 5 rows left, the search starts at 4. The value is assigned directly, so
        // currentRowChanged is not emitted. A number still in range is kept, even if its row now
        // shows something else.
        _current = _selectableFrom(count - 1, -1);
    }
    // A press begun on the old rows is forgotten, so its release cannot activate whichever row has
    // that number now.
    _hoveredRow = -1;
    _hoveredPart = -1;
    _pressedRow = -1;
    _pressedPart = -1;
    updateGeometry();
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void PaintedList::updateRow(int row) {
    const QRect rect = rowRect(row);
    if (!rect.isEmpty()) {
        update(rect);
    }
}

void PaintedList::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    const int first = std::max(0, rowAt(area.top()));
    int last = rowAt(area.bottom());
    // No row lies at the bottom of the area, for example when a layout made the list taller than
    // its rows, so painting runs to the last one. In an empty list last stays -1 and the loop does
    // not start.
    if (last < 0) {
        last = rowCount() - 1;
    }
    for (int row = first; row <= last; ++row) {
        const QRect rect = rowRect(row);
        painter.save();
        painter.setClipRect(rect);
        paintRow(painter, row, rect);
        painter.restore();
    }
}

void PaintedList::_setHover(int row, int part) {
    if (row == _hoveredRow && part == _hoveredPart) {
        return;
    }
    updateRow(_hoveredRow);
    _hoveredRow = row;
    _hoveredPart = part;
    updateRow(row);
    setCursor(part >= 0 && row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PaintedList::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    _setHover(row, row >= 0 ? partAt(row, pos) : -1);
}

void PaintedList::leaveEvent(QEvent* event) {
    _setHover(-1, -1);
    QWidget::leaveEvent(event);
}

void PaintedList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _focusVisible = false;
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    // A selectable row becomes current at once, but activation waits for the release, which
    // compares with the row and part noted here. Where partAt gives -1 the press selects without
    // activating.
    _pressedRow = row;
    _pressedPart = row >= 0 ? partAt(row, pos) : -1;
    if (row >= 0 && isRowSelectable(row)) {
        setCurrentRow(row);
    }
    updateRow(row);
}

void PaintedList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int row = _pressedRow;
    const int part = _pressedPart;
    _pressedRow = -1;
    _pressedPart = -1;
    updateRow(row);
    const QPoint pos = event->position().toPoint();
    // Dragging off cancels: after a press on part 1 of row 3, a release on part 0 or on another
    // row runs nothing. The pressed state is cleared earlier, so the list is at rest when activate
    // calls into the derived class.
    if (row >= 0 && part >= 0 && rowAt(pos.y()) == row && partAt(row, pos) == part) {
        activate(row, part);
    }
}

void PaintedList::keyPressEvent(QKeyEvent* event) {
    if (!_focusVisible) {
        _focusVisible = true;
        updateRow(_current);
    }
    // Keys on the number pad carry KeypadModifier; unless it is masked out, its arrows and Enter
    // would not count as unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // -2 means the key does not move the current row, -1 that it does but no selectable row lies
    // that way. The second case is still consumed, so Down on the last row is not passed on to the
    // parent.
    int target = -2;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Up:
            target = _current < 0 ? _selectableFrom(0, 1) : _selectableFrom(_current - 1, -1);
            break;
        case Qt::Key_Down:
            target = _selectableFrom(_current + 1, 1);
            break;
        case Qt::Key_Home:
            target = _selectableFrom(0, 1);
            break;
        case Qt::Key_End:
            target = _selectableFrom(rowCount() - 1, -1);
            break;
        case Qt::Key_PageUp:
            _pageBy(-1);
            return;
        case Qt::Key_PageDown:
            _pageBy(1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (_current >= 0 && !event->isAutoRepeat()) {
                activate(_current, 0);
            }
            return;
        default:
            break;
        }
    }
    if (target != -2) {
        if (target >= 0) {
            setCurrentRow(target);
            ensureRowVisible(target);
        }
        return;
    }
    // The derived class sees the key before type-ahead does, and the row it is given is -1 when
    // none is current.
    if (rowKeyPress(_current, event)) {
        return;
    }
    if ((modifiers & ~Qt::ShiftModifier) == Qt::NoModifier && !event->text().isEmpty() &&
        event->text().at(0).isPrint() && _typeAhead(event->text())) {
        return;
    }
    QWidget::keyPressEvent(event);
}

void PaintedList::_pageBy(int direction) {
    QScrollArea* area = _scrollArea();
    const int page = area ? area->viewport()->height() : height();
    const QRect from = rowRect(_current);
    // A page is the viewport less two rows, so some rows stay in sight. With 400 px shown and rows
    // of 40, row 5 has its centre at 219; 219 + 320 = 539 lands on row 13. Where two rows fill the
    // viewport or more, the step is 1 px.
    const int y =
        from.isEmpty() ? 0 : from.center().y() + direction * std::max(1, page - 2 * from.height());
    int row = rowAt(std::clamp(y, 0, std::max(0, _tops.back() - 1)));
    // If the landing row cannot be selected, the search turns back towards the start of the move.
    // When that finds none either, Page Down takes the last selectable row of the list and Page Up
    // the first.
    row = _selectableFrom(row, direction > 0 ? -1 : 1);
    if (row < 0) {
        row = _selectableFrom(direction > 0 ? rowCount() - 1 : 0, -direction);
    }
    if (row >= 0) {
        setCurrentRow(row);
        ensureRowVisible(row);
    }
}

bool PaintedList::_typeAhead(const QString& text) {
    // The clock restarts at each key, so the limit applies to the pause between two letters, not
    // to the whole word.
    if (!_searchClock.isValid() || _searchClock.elapsed() > kTypeAheadMs) {
        _search.clear();
    }
    _searchClock.start();
    // The same letter again steps through the rows that start with it.
    const bool repeat = _search.size() == 1 && text.compare(_search, Qt::CaseInsensitive) == 0;
    if (!repeat) {
        _search += text;
    }
    const int count = rowCount();
    // A first or repeated letter starts after the current row, to move on; a further letter starts
    // at it, so a row that still matches stays. With Ghana, Germany, Greece and no current row, g
    // finds Ghana and then e, making "ge", moves to Germany; g pressed twice gets there as well.
    const int start = _current < 0 ? 0 : _current + (repeat || _search.size() == 1 ? 1 : 0);
    for (int offset = 0; offset < count; ++offset) {
        // Wraps past the end and meets each row once; when the search starts after the current
        // row, that row comes last.
        const int row = (start + offset) % count;
        // Typed letters meet the row's words, not the joiners that keep them whole on a line.
        if (isRowSelectable(row) &&
            withoutWordJoiners(rowText(row)).startsWith(_search, Qt::CaseInsensitive)) {
            setCurrentRow(row);
            ensureRowVisible(row);
            return true;
        }
    }
    return false;
}

void PaintedList::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    _focusVisible = reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
                    reason != Qt::PopupFocusReason;
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
        const QRect visible = visibleRegion().boundingRect();
        // Tabbing in keeps the current row if part of it is in sight and otherwise takes the first
        // visible selectable one, so the view does not leap to a distant row.
        if (_current < 0 || !visible.intersects(rowRect(_current))) {
            const int first = _firstVisibleRow();
            setCurrentRow(first >= 0 ? first : _selectableFrom(0, 1));
        }
        // The scroll area brings the whole list's top into view after the focus arrives; the
        // current row is what must be in view, so it is scrolled to once that has happened.
        QMetaObject::invokeMethod(
            this, [this] { ensureRowVisible(_current); }, Qt::QueuedConnection);
    }
    updateRow(_current);
    QWidget::focusInEvent(event);
}

void PaintedList::focusOutEvent(QFocusEvent* event) {
    _focusVisible = false;
    updateRow(_current);
    QWidget::focusOutEvent(event);
}

void PaintedList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::LanguageChange) {
        update();
    }
    QWidget::changeEvent(event);
}

QScrollArea* PaintedList::_scrollArea() const {
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            return area;
        }
    }
    return nullptr;
}

int PaintedList::_selectableFrom(int row, int step) const {
    // A start outside the list gives -1 straight away; callers count on this when they step off an
    // end, as Up does from row 0.
    for (; row >= 0 && row < rowCount(); row += step) {
        if (isRowSelectable(row)) {
            return row;
        }
    }
    return -1;
}

int PaintedList::_firstVisibleRow() const {
    const QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty()) {
        return -1;
    }
    // A row cut by the upper edge still counts. The search may run on below the visible part, so
    // its result is checked: with 100 to 299 in view, a first selectable row that begins at 320
    // gives -1.
    const int row = _selectableFrom(std::max(0, rowAt(visible.top())), 1);
    return row >= 0 && rowRect(row).top() <= visible.bottom() ? row : -1;
}
