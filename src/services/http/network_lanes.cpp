#include "services/http/network_lanes.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <algorithm>
#include <utility>

struct NetworkLanes::Lease::Lane {
    QPointer<QNetworkAccessManager> manager;
    int answers = 0;
    int heads = 0;
    bool retired = false;
};

namespace {

// Managers left behind at the end of their lanes (see NetworkLanes): never deleted, so nothing
// waits on their threads, and still reachable, so a leak check does not count them.
std::vector<QPointer<QNetworkAccessManager>>& leftBehind() {
    static auto* managers = new std::vector<QPointer<QNetworkAccessManager>>();
    return *managers;
}

} // namespace

// NetworkLanes::Lease

NetworkLanes::Lease::Lease(std::shared_ptr<Lane> lane)
    : _lane(std::move(lane)) {
    ++_lane->answers;
    ++_lane->heads;
}

NetworkLanes::Lease::Lease(Lease&& other) noexcept
    : _lane(std::exchange(other._lane, nullptr))
    , _awaitingHead(std::exchange(other._awaitingHead, false)) {}

NetworkLanes::Lease& NetworkLanes::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        _release();
        _lane = std::exchange(other._lane, nullptr);
        _awaitingHead = std::exchange(other._awaitingHead, false);
    }
    return *this;
}

NetworkLanes::Lease::~Lease() {
    _release();
}

QNetworkAccessManager* NetworkLanes::Lease::manager() const {
    return _lane ? _lane->manager.data() : nullptr;
}

void NetworkLanes::Lease::endHeadWait(bool late) {
    if (!_lane || !std::exchange(_awaitingHead, false)) {
        return;
    }
    --_lane->heads;
    _lane->retired = _lane->retired || late;
}

void NetworkLanes::Lease::_release() {
    if (!_lane) {
        return;
    }
    // Dropped while the head was still awaited (its owner went, or the lanes did): the manager
    // may be taking it in still.
    endHeadWait(true);
    --_lane->answers;
    _lane.reset();
}

// NetworkLanes

NetworkLanes::NetworkLanes(QNetworkAccessManager& primary)
    : QObject(&primary)
    , _primary(primary) {}

NetworkLanes::~NetworkLanes() {
    std::vector<QNetworkAccessManager*> suspect;
    for (const std::shared_ptr<Lease::Lane>& lane : _lanes) {
        QNetworkAccessManager* manager = lane->manager.data();
        if (!manager) {
            continue;
        }
        // Every answer still open ends now, whatever its manager's thread does: the requests
        // that await them fail as cancelled.
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
            reply->abort();
        }
        if (lane->heads > 0 || lane->retired) {
            suspect.push_back(manager);
        }
    }
    // Deleting a manager waits for its thread to take the quit, up to 5 s for one that a head
    // holds: such a manager is left to the end of the process instead.
    for (QNetworkAccessManager* manager : suspect) {
        manager->setParent(nullptr);
        leftBehind().emplace_back(manager);
    }
}

NetworkLanes& NetworkLanes::of(QNetworkAccessManager& primary) {
    auto* lanes = primary.findChild<NetworkLanes*>(QString(), Qt::FindDirectChildrenOnly);
    return lanes ? *lanes : *new NetworkLanes(primary);
}

NetworkLanes::Lease NetworkLanes::take() {
    const auto free = std::find_if(_lanes.begin(), _lanes.end(), [](const auto& lane) {
        return lane->manager && !lane->retired && lane->heads == 0 &&
               lane->answers < kAnswersPerLane;
    });
    if (free != _lanes.end()) {
        return Lease(*free);
    }
    auto* manager = new QNetworkAccessManager(this);
    manager->setProxy(_primary.proxy());
    manager->setTransferTimeout(_primary.transferTimeout());
    manager->setRedirectPolicy(_primary.redirectPolicy());
    auto lane = std::make_shared<Lease::Lane>();
    lane->manager = manager;
    _lanes.push_back(lane);
    return Lease(std::move(lane));
}

int NetworkLanes::retiredCount() const {
    return int(std::count_if(_lanes.begin(), _lanes.end(),
                             [](const auto& lane) { return lane->retired; }));
}
