/*
 * Passes the container to a view's attach at most once; raising the flag beforehand turns away
 * nested calls too.
 */
#include "toolkit/needs_providers.h"

#include <QWidget>

void NeedsProviders::attachProviders(Providers& providers) {
    if (_attached) {
        return;
    }
    _attached = true;
    attach(providers);
}

void attachProviders(QWidget* view, Providers& providers) {
    if (auto* needs = dynamic_cast<NeedsProviders*>(view)) {
        needs->attachProviders(providers);
    }
}
