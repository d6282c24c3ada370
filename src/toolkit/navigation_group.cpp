/*
 * Keeps a row or column of navigation items of which one is current. A click or a step from an
 * item goes through _choose, which moves the selection and emits destinationSelected;
 * setCurrentIndex called directly moves it silently. Items are known by their position in _items,
 * which their signal handlers capture.
 */
#include "toolkit/navigation_group.h"

#include "toolkit/accessible_controls.h"

#include <QBoxLayout>

using namespace Qt::StringLiterals;

NavigationGroup::NavigationGroup(NavigationItem::Kind kind, QWidget* parent)
    : QWidget(parent)
    , _kind(kind) {
    installAccessibleControls();
    // The items' names derive from the group's: a group named "rail" has "rail-0", "rail-1" and so
    // on.
    connect(this, &QObject::objectNameChanged, this, &NavigationGroup::_nameItems);
}

void NavigationGroup::setDestinations(const QList<NavigationDestination>& destinations) {
    qDeleteAll(_items);
    _items.clear();
    for (const NavigationDestination& destination : destinations) {
        auto* item = new NavigationItem(_kind, destination, this);
        const int index = int(_items.size());
        connect(item, &QAbstractButton::clicked, this, [this, index] { _choose(index); });
        connect(item, &NavigationItem::stepRequested, this, [this, index](int delta) {
            const int to = index + delta;
            // Steps do not wrap: with three items, +1 from index 2 gives 3 and is dropped.
            if (to >= 0 && to < count()) {
                _choose(to);
                _items.at(to)->setFocus(Qt::TabFocusReason);
            }
        });
        _itemsLayout->addWidget(item);
        _items.append(item);
    }
    _nameItems();
    // The position is kept if it still exists: with index 4 current, a new list of three falls
    // back to 0. An empty list leaves -1.
    const int keep = _current >= 0 && _current < count() ? _current : 0;
    _current = -1;
    setCurrentIndex(keep);
}

void NavigationGroup::setDestinationLabel(int index, const QString& label) {
    if (NavigationItem* item = destination(index)) {
        item->setText(label);
        item->updateGeometry();
    }
}

void NavigationGroup::setBadge(int index, const QString& text) {
    if (NavigationItem* item = destination(index)) {
        item->setBadge(text);
    }
}

void NavigationGroup::setCurrentIndex(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    _current = index;
    for (int i = 0; i < count(); ++i) {
        NavigationItem* item = _items.at(i);
        item->setChecked(i == index);
        // Tab reaches only the current item, so the group is a single tab stop.
        item->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
        item->update();
    }
}

NavigationItem* NavigationGroup::destination(int index) const {
    return index >= 0 && index < count() ? _items.at(index) : nullptr;
}

QRect NavigationGroup::iconRect(int index) const {
    NavigationItem* item = destination(index);
    return item ? item->iconRect().translated(item->mapTo(this, QPoint(0, 0))) : QRect();
}

void NavigationGroup::_choose(int index) {
    setCurrentIndex(index);
    emit destinationSelected(index);
}

void NavigationGroup::_nameItems() {
    for (int i = 0; i < count(); ++i) {
        _items.at(i)->setObjectName(objectName() + u"-"_s + QString::number(i));
    }
}
