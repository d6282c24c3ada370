/*
 * Builds a sheet whose title and choices scroll together in one column. The constructor lays out
 * the title and an empty row layout; each addChoice call then appends a row, hands the grown list
 * to the key navigation and, for the selected choice, directs the focus there. A click runs the
 * caller's action first and closes the sheet after it.
 */
#include "screens/settings/picker_sheet.h"

#include "toolkit/icon_view.h"
#include "toolkit/list_row.h"
#include "toolkit/roving_focus.h"
#include "toolkit/themed_label.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A scroll area as tall as its content wants: a picker's sheet takes the height it needs, up to
// the sheet's limit, and scrolls beyond it.
class FittedScrollArea : public QScrollArea {
public:
    FittedScrollArea() {
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    // QScrollArea limits its own hint to a size derived from the font height, which would cut a
    // long list short, so the content's hint is passed on whole.
    QSize sizeHint() const override {
        return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
};

} // namespace

PickerSheet::PickerSheet(const QString& objectName, const QString& title)
    : _rows(new QVBoxLayout)
    , _keys(new RovingFocus(this)) {
    setObjectName(objectName);
    setDragHandleVisible(true);
    auto* scroll = new FittedScrollArea;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 8, 0, 12);
    layout->setSpacing(0);
    auto* heading = new ThemedLabel(title, TextStyle::titleMedium);
    heading->setObjectName(u"picker-title"_s);
    heading->setContentsMargins(24, 0, 24, 8);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    layout->addLayout(_rows);
    scroll->setWidget(column);
    setContent(scroll);
}

// Rows appear in the order of the calls. If several are added as selected, the last one gets the
// focus.
ListRow* PickerSheet::addChoice(const QString& objectName, const QString& title, bool selected,
                                QWidget* end, std::function<void()> choose) {
    auto* row = new ListRow(title);
    row->setObjectName(objectName);
    row->setCheckable(true);
    row->setChecked(selected);
    auto* mark = new IconView(
        Icon(selected ? u"radio_button_checked"_s : u"radio_button_unchecked"_s, IconStyle::filled),
        24);
    mark->setColorRole(selected ? theme_color::primary : theme_color::muted);
    row->setLeadingWidget(mark);
    if (end) {
        row->setTrailingWidget(end);
    }
    connect(row, &QAbstractButton::clicked, this, [this, choose] {
        // The choice stays as it was drawn until the sheet has closed.
        QPointer<PickerSheet> self(this);
        choose();
        // The action may itself close or even destroy the sheet. The guarded pointer is tested
        // first, because isLeaving() needs a living sheet; isLeaving() then prevents a second pop.
        if (self && !isLeaving()) {
            pop();
        }
    });
    _rows->addWidget(row);
    _choices.append(row);
    _keys->setColumn(_choices);
    if (selected) {
        _keys->setStop(row);
        setInitialFocus(row);
    }
    return row;
}
