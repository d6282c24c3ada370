#pragma once

#include "toolkit/navigation_destination.h"
#include "toolkit/navigation_item.h"

#include <QList>
#include <QWidget>

class QBoxLayout;

// What a navigation rail and a bottom bar share: destinations with one selected, a badge per
// destination, the arrow keys and one Tab stop (the selected destination). A click or an arrow
// key selects a destination and emits destinationSelected, also for the one already selected;
// setCurrentIndex selects without a signal.
class NavigationGroup : public QWidget {
    Q_OBJECT

public:
    // Each destination's objectName is this widget's objectName followed by "-" and its index.
    void setDestinations(const QList<NavigationDestination>& destinations);
    // Changes a label in place (a new language).
    void setDestinationLabel(int index, const QString& label);
    // A count badge on the destination's icon; an empty text removes it.
    void setBadge(int index, const QString& text);

    int count() const { return int(_items.size()); }
    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);

    // The destination at `index` (for tests and anchors), and its icon in this widget's
    // coordinates.
    NavigationItem* destination(int index) const;
    QRect iconRect(int index) const;

signals:
    void destinationSelected(int index);

protected:
    NavigationGroup(NavigationItem::Kind kind, QWidget* parent);
    // Where the subclass wants the destinations; set once before the first setDestinations.
    void setItemsLayout(QBoxLayout* layout) { _itemsLayout = layout; }

private:
    void _choose(int index);
    void _nameItems();

    NavigationItem::Kind _kind;
    QBoxLayout* _itemsLayout = nullptr;
    QList<NavigationItem*> _items;
    int _current = -1;
};
