#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QNetworkAccessManager;

// The network access managers that requests are sent on. One manager takes in every head it is
// sent on one thread, and reads a head one byte at a time for as long as bytes keep coming: a
// head that never ends holds that thread, and an abort or a quit queued to it, for as long as the
// sender likes. So a head is never awaited on a manager that awaits another, nor on one whose
// head ran past its time (it may still be taking that head in: it is retired, and a new manager
// takes its place); a manager also carries at most a few open answers, so a request always finds
// a free connection on it. Requests that follow one another keep to the first manager and its
// connections. The managers are made as they are needed, with the caller's settings, as children
// of the lanes; the caller's own manager carries none of them, so its end never waits on a head.
//
// When the lanes end (with the caller's manager, at quit), every answer still open on them is
// ended first; a manager that awaits a head, or was retired, is then left to the end of the
// process rather than waited for, since its thread may never come back to take the quit.
class NetworkLanes : public QObject {
    Q_OBJECT

public:
    // Answers open at once on one manager at most: fewer than its connections to one address.
    static inline constexpr int kAnswersPerLane = 4;

    // The lanes of `primary`, made on first use as its child, so they end with it.
    static NetworkLanes& of(QNetworkAccessManager& primary);
    ~NetworkLanes() override;

    // One request's hold on its lane, from its send until its answer is dropped. Moves, never
    // copies.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();

        // The manager to send on; null once the lanes are gone.
        QNetworkAccessManager* manager() const;
        // The head has come, or its wait ended; `late` when it did not come in time, so the
        // manager may still be taking it in.
        void endHeadWait(bool late);

    private:
        friend class NetworkLanes;
        struct Lane;
        explicit Lease(std::shared_ptr<Lane> lane);
        void _release();

        std::shared_ptr<Lane> _lane;
        bool _awaitingHead = true;
    };

    // A lane to await one more head on: one that awaits none, has room for one more answer and
    // was never retired; else a new one.
    Lease take();

    // The managers made so far, retired ones included.
    int laneCount() const { return int(_lanes.size()); }
    // Those retired because a head on them ran past its time.
    int retiredCount() const;

private:
    explicit NetworkLanes(QNetworkAccessManager& primary);

    QNetworkAccessManager& _primary;
    std::vector<std::shared_ptr<Lease::Lane>> _lanes;
};
