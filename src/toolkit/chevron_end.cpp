/*
 * Sets a given widget and a chevron side by side, and swaps the chevron's icon when the layout
 * direction flips.
 */
#include "toolkit/chevron_end.h"

#include "toolkit/icon_view.h"
#include "toolkit/list_row.h"

#include <QEvent>
#include <QHBoxLayout>

namespace {

constexpr int kChevronSize = 20;

Icon chevronFor(Qt::LayoutDirection direction) {
    return Icon(ListRow::chevronIconName(direction), IconStyle::filled);
}

} // namespace

ChevronEnd::ChevronEnd(QWidget* lead, int gap, QWidget* parent)
    : QWidget(parent)
    , _chevron(new IconView(chevronFor(layoutDirection()), kChevronSize)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    lead->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    // Both widgets become children of this one through the layout, which is why the chevron was
    // created without a parent.
    row->addWidget(lead, 0, Qt::AlignVCenter);
    row->addWidget(_chevron, 0, Qt::AlignVCenter);
}

void ChevronEnd::changeEvent(QEvent* event) {
    // The icon is picked for one direction, so the one chosen at construction would point the
    // wrong way after a flip.
    if (event->type() == QEvent::LayoutDirectionChange) {
        _chevron->setIcon(chevronFor(layoutDirection()));
    }
    QWidget::changeEvent(event);
}
