/*
 * Gives its base class a horizontal layout for the navigation items and paints the theme's
 * background behind them.
 */
#include "toolkit/bottom_navigation_bar.h"

#include "theme/tavrik_theme.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

BottomNavigationBar::BottomNavigationBar(QWidget* parent)
    : NavigationGroup(NavigationItem::Kind::bar, parent) {
    setObjectName(u"bottom-navigation-bar"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    setItemsLayout(layout);
}

void BottomNavigationBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Looked up at each paint, so no stored colour can outlast a theme change.
    painter.fillRect(rect(), TavrikTheme::of(this).background);
}
