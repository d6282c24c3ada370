#include "services/http/network_lanes.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <algorithm>

NetworkLanes::NetworkLanes(QNetworkAccessManager& primary)
    : QObject(&primary)
    , _primary(primary) {
    _lanes.append(Lane{&primary});
}

NetworkLanes& NetworkLanes::of(QNetworkAccessManager& primary) {
    auto* lanes = primary.findChild<NetworkLanes*>(QString(), Qt::FindDirectChildrenOnly);
    return lanes ? *lanes : *new NetworkLanes(primary);
}

QNetworkAccessManager& NetworkLanes::take() {
    const auto free = std::find_if(_lanes.begin(), _lanes.end(), [](const Lane& lane) {
        return lane.manager && lane.heads == 0 && !lane.stuck;
    });
    Lane* chosen = nullptr;
    if (free != _lanes.end()) {
        chosen = &*free;
    } else if (_lanes.size() < kMaxLanes) {
        auto* manager = new QNetworkAccessManager(this);
        manager->setProxy(_primary.proxy());
        manager->setTransferTimeout(_primary.transferTimeout());
        manager->setRedirectPolicy(_primary.redirectPolicy());
        _lanes.append(Lane{manager});
        chosen = &_lanes.last();
    } else {
        // The least busy, a stuck one only when every one is.
        const auto rank = [](const Lane& lane) {
            return std::pair{lane.stuck || !lane.manager, lane.heads};
        };
        chosen =
            &*std::min_element(_lanes.begin(), _lanes.end(),
                               [&](const Lane& a, const Lane& b) { return rank(a) < rank(b); });
    }
    ++chosen->heads;
    return chosen->manager ? *chosen->manager : _primary;
}

void NetworkLanes::release(QNetworkAccessManager* lane, bool stuck) {
    for (Lane& each : _lanes) {
        if (each.manager == lane) {
            each.heads = std::max(0, each.heads - 1);
            each.stuck = each.stuck || stuck;
            return;
        }
    }
}
