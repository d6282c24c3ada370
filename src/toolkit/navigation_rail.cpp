/*
 * Stacks an optional header over the column that the base class fills with destinations, and
 * paints the theme's background behind both.
 */
#include "toolkit/navigation_rail.h"

#include "theme/tavrik_theme.h"

#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

NavigationRail::NavigationRail(QWidget* parent)
    : NavigationGroup(NavigationItem::Kind::rail, parent)
    , _layout(new QVBoxLayout(this))
    , _items(new QVBoxLayout) {
    setObjectName(u"navigation-rail"_s);
    setMinimumWidth(kMinimumWidth);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    _layout->setContentsMargins(0, 16, 0, 16);
    _layout->setSpacing(16);
    _items->setContentsMargins(0, 0, 0, 0);
    _items->setSpacing(4);
    _layout->addLayout(_items);
    // Takes the spare height, so the destinations stay together at the top.
    _layout->addStretch(1);
    setItemsLayout(_items);
}

void NavigationRail::setHeader(QWidget* header) {
    // Deleting a widget also takes it out of its layout; a null header just removes the earlier
    // one.
    delete _header;
    _header = header;
    if (header) {
        header->setContentsMargins(20, 0, 20, 8);
        _layout->insertWidget(0, header);
    }
}

void NavigationRail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TavrikTheme::of(this).background);
}
