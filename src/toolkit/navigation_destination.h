#pragma once

#include <QString>

// One destination of a navigation rail or bar: its label and its icon, drawn outlined while not
// selected and filled while selected (the icon list must hold both styles).
struct NavigationDestination {
    QString label;
    QString iconName;
};
