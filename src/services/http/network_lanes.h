#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;

// The network access managers that the heads of answers wait on. One manager takes in every head
// it is sent on one thread, and a head it has begun holds that thread until its last line, however
// long: an abort does not stop it. So a head is never awaited on a manager that already awaits
// one: the caller's own manager comes first (its connections stay in use for requests that follow
// one another), then a few more of the same settings, made as they are needed. A manager whose
// head did not come in time may still be taking one in: it gets no further request while another
// can have it.
class NetworkLanes : public QObject {
    Q_OBJECT

public:
    // At most this many managers, the caller's own included.
    static inline constexpr int kMaxLanes = 8;

    // The lanes of `primary`, made on first use as its child, so they end with it.
    static NetworkLanes& of(QNetworkAccessManager& primary);

    // A manager to await one more head on: one with none awaited, else a new one while there are
    // fewer than kMaxLanes, else the one with the fewest. Hand it back with `release`.
    QNetworkAccessManager& take();
    // The head awaited on `lane` has come, or the wait ended; `stuck` when it did not come in time.
    void release(QNetworkAccessManager* lane, bool stuck);

    int laneCount() const { return int(_lanes.size()); }

private:
    explicit NetworkLanes(QNetworkAccessManager& primary);

    struct Lane {
        QPointer<QNetworkAccessManager> manager;
        int heads = 0;
        bool stuck = false;
    };

    QNetworkAccessManager& _primary;
    QList<Lane> _lanes;
};
