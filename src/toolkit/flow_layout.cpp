/*
 * Arranges child items in rows that wrap at the available width. One pass, `_arrange`, both
 * measures for `heightForWidth` and places for `setGeometry`, so the height reported and the rows
 * drawn break at the same items. The two size hints do not run it: they work from the items' own
 * sizes. The layout owns what is in `_items` until `takeAt` hands an item to its caller.
 */
#include "toolkit/flow_layout.h"

#include <QGuiApplication>
#include <QStyle>
#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , _horizontalSpacing(horizontalSpacing)
    , _verticalSpacing(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // `takeAt` returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    _items.append(item);
}

int FlowLayout::count() const {
    return int(_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return _arrange(QRect(0, 0, width, 0), false);
}

// The widest and the tallest single item, since at its narrowest the layout gives each item a row
// of its own.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row of everything: what the layout would like when nothing forces a wrap.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // Spacing goes in only between items: hints 50 and 30 wide with a spacing of 8 give 88.
        width += (width > 0 ? _horizontalSpacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : QGuiApplication::layoutDirection();
    int x = area.left();
    int y = area.top();
    int rowHeight = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        // `right()` is the last pixel inside, hence the + 1. In an area 100 wide with a spacing of
        // 8, an item of 40 after one of 60 would end at 108, so it wraps. The first test keeps a
        // row's first item from wrapping and leaving an empty row above it.
        if (x > area.left() && x + hint.width() > area.right() + 1) {
            x = area.left();
            y += rowHeight + _verticalSpacing;
            rowHeight = 0;
        }
        if (apply) {
            // Laid out from the left, then mirrored inside the area for right to left.
            item->setGeometry(QStyle::visualRect(direction, area, QRect(QPoint(x, y), hint)));
        }
        x += hint.width() + _horizontalSpacing;
        rowHeight = std::max(rowHeight, hint.height());
    }
    // `y` already includes the top margin, so only the bottom one is added.
    return y + rowHeight - rect.top() + margins.bottom();
}
