#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>

// Watches the UI thread for stalls: a timer that should fire every 10 ms records every turn of the
// event loop in which the thread itself worked longer than the limit, with the event that ran
// longest meanwhile (what the thread was doing). A turn is measured by the thread's own CPU time,
// not by the clock on the wall: time it spent waiting for a CPU, or running slower beside other
// programs, is not the client's, so a busy test machine gives the verdict of a quiet one. Stalls
// whose cause matches an allowed entry are listed with their reason and do not count.
// CPU time itself grows on a busy machine (a core shared with a sibling thread, a lower clock), so
// a turn over the limit is judged at the pace of the quickest probe of a fixed piece of work this
// run has seen: a probe run just after it tells how much slower the machine was meanwhile.
class StallWatchdog : public QObject {
    Q_OBJECT

public:
    struct Stall {
        // The thread's CPU time in the turn.
        std::chrono::milliseconds late;
        // The receiver and event type of the longest event delivered during the stall.
        QString what;
        // Why it is allowed; empty when it counts.
        QString allowedBecause;
    };

    explicit StallWatchdog(std::chrono::milliseconds limit = std::chrono::milliseconds(50),
                           QObject* parent = nullptr);
    ~StallWatchdog() override;

    // A stall up to `limit` whose cause contains `cause` is listed with `reason` and does not
    // count; a longer one still counts.
    void allow(const QString& cause, const QString& reason,
               std::chrono::milliseconds limit = std::chrono::milliseconds::max());

    // While it lives, stalls up to `limit` are listed with `reason` and do not count: a step the
    // user asked for that builds new content at once (a screen, the window in a new language).
    // A longer one still counts. The turn it ends in is measured as it goes, since a step run from
    // test code ends before the event loop turns again.
    class Allowance {
    public:
        Allowance(StallWatchdog& watchdog, const QString& reason,
                  std::chrono::milliseconds limit = std::chrono::milliseconds::max());
        ~Allowance();
        Allowance(const Allowance&) = delete;
        Allowance& operator=(const Allowance&) = delete;

    private:
        StallWatchdog& _watchdog;
        qsizetype _index;
    };

    // The same for the next `span` from now: for a step the test does not run itself, such as a
    // page the window pushes.
    void allowFor(std::chrono::milliseconds span, const QString& reason,
                  std::chrono::milliseconds limit);

    void start();
    void stop();

    const QList<Stall>& stalls() const { return _stalls; }
    // The stalls that count.
    QList<Stall> unlisted() const;
    // The latest turn seen, under the limit or over it, allowed or not.
    std::chrono::milliseconds worst() const;
    // The latest turn seen outside an allowance.
    std::chrono::milliseconds worstOutsideAllowances() const;
    // The event that ran longest in the longest listed stall; empty when none was listed.
    QString longestStallEvent() const;
    // One line a stall, for a failure message or the log.
    QString report() const;

    // The CPU time the calling thread has used so far.
    static std::chrono::nanoseconds threadCpuTime();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _tick();
    // The thread's CPU time for one fixed piece of work: the machine's pace at this moment.
    static qint64 _paceProbeNs();

    // What is needed to name a delivery, kept raw: naming every event as it comes was itself a
    // good part of a busy turn's time, and only the deliveries of a stall are ever named.
    struct Delivery {
        qint64 startedNs;
        const char* className;
        QString objectName;
        int type;

        QString what() const;
    };

    std::chrono::milliseconds _limit;
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _lastTickNs = 0;
    qint64 _lastCpuNs = 0;
    qint64 _worstNs = 0;
    qint64 _worstOutsideNs = 0;
    struct Window {
        qint64 fromNs;
        qint64 untilNs;
        QString reason;
        qint64 limitNs;
    };
    // The allowance over a turn that began at `sinceNs` and ended at `nowNs`, if any.
    const Window* _windowOver(qint64 sinceNs, qint64 nowNs) const;
    QList<Window> _windows;
    std::deque<Delivery> _deliveries;
    struct Cause {
        QString cause;
        QString reason;
        qint64 limitNs;
    };
    QList<Cause> _allowed;
    QList<Stall> _stalls;
    // The quickest probe of the run: the pace of the machine when nothing else slows it.
    qint64 _quickestProbeNs = 0;
    bool _running = false;
};
