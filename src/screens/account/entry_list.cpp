/*
 * Lays out the tiles in a column and hands their action buttons to the shared keyboard stop.
 */
#include "screens/account/entry_list.h"

#include "screens/account/entry_tile.h"
#include "toolkit/icon_button.h"
#include "toolkit/roving_focus.h"

#include <QVBoxLayout>

namespace {

// The list's margins of 8 (32 at the bottom) and each tile's own of 8 across and 4 down.
constexpr int kGap = 8;

} // namespace

EntryList::EntryList(QWidget* parent)
    : QWidget(parent)
    , _column(new QVBoxLayout(this))
    , _keys(new RovingFocus(this)) {
    setObjectName(QStringLiteral("entry-list"));
    // Sums of both margins: 8+8 across, 8+4 on top, 32+4 below.
    _column->setContentsMargins(16, 12, 16, 36);
    _column->setSpacing(kGap);
    _column->addStretch(1);
}

void EntryList::setTiles(const QList<EntryTile*>& tiles) {
    qDeleteAll(_tiles);
    _tiles = tiles;
    QList<QWidget*> actions;
    for (EntryTile* tile : tiles) {
        // Inserts before the closing stretch, which keeps the order received.
        _column->insertWidget(_column->count() - 1, tile);
        actions.append(tile->actionButton());
    }
    // The former buttons were deleted with their tiles.
    _keys->setColumn(actions);
}

bool EntryList::containsFocus() const {
    return _keys->containsFocus();
}

void EntryList::focusCurrent() {
    _keys->focusStop();
}
