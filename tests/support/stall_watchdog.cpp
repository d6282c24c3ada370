#include "support/stall_watchdog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>

#include <algorithm>
#include <limits>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <time.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(10);
// Deliveries older than this are of no use for naming a stall.
constexpr qint64 kKeepNs = 5'000'000'000;
// However busy the machine, a turn more than this many times its limit counts: the pace only
// forgives what sharing a core can cost, never a turn that would stall a quiet machine too.
constexpr double kMostForgiven = 2.0;

qint64 nanoseconds(std::chrono::milliseconds span) {
    return span == std::chrono::milliseconds::max()
               ? std::numeric_limits<qint64>::max()
               : qint64(std::chrono::nanoseconds(span).count());
}

} // namespace

StallWatchdog::StallWatchdog(std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent)
    , _limit(limit) {
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(kPeriod);
    connect(&_timer, &QTimer::timeout, this, &StallWatchdog::_tick);
    _clock.start();
}

StallWatchdog::~StallWatchdog() {
    stop();
}

void StallWatchdog::allow(const QString& cause, const QString& reason,
                          std::chrono::milliseconds limit) {
    _allowed.append({cause, reason, nanoseconds(limit)});
}

StallWatchdog::Allowance::Allowance(StallWatchdog& watchdog, const QString& reason,
                                    std::chrono::milliseconds limit)
    : _watchdog(watchdog) {
    if (_watchdog._running) {
        _watchdog._tick();
    }
    _index = _watchdog._windows.size();
    _watchdog._windows.append({_watchdog._clock.nsecsElapsed(), std::numeric_limits<qint64>::max(),
                               reason, nanoseconds(limit)});
}

StallWatchdog::Allowance::~Allowance() {
    if (_watchdog._running) {
        _watchdog._tick();
    }
    _watchdog._windows[_index].untilNs = _watchdog._clock.nsecsElapsed();
}

void StallWatchdog::allowFor(std::chrono::milliseconds span, const QString& reason,
                             std::chrono::milliseconds limit) {
    const qint64 now = _clock.nsecsElapsed();
    _windows.append({now, now + nanoseconds(span), reason, nanoseconds(limit)});
}

const StallWatchdog::Window* StallWatchdog::_windowOver(qint64 sinceNs, qint64 nowNs) const {
    // The latest first: an allowance opened inside another one is the narrower.
    for (qsizetype i = _windows.size() - 1; i >= 0; --i) {
        const Window& window = _windows[i];
        if (window.fromNs <= nowNs && window.untilNs >= sinceNs) {
            return &window;
        }
    }
    return nullptr;
}

void StallWatchdog::start() {
    if (_running) {
        return;
    }
    _running = true;
    _deliveries.clear();
    QCoreApplication::instance()->installEventFilter(this);
    _quickestProbeNs = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i) {
        _quickestProbeNs = std::min(_quickestProbeNs, _paceProbeNs());
    }
    _lastTickNs = _clock.nsecsElapsed();
    _lastCpuNs = threadCpuTime().count();
    _timer.start();
}

void StallWatchdog::stop() {
    if (!_running) {
        return;
    }
    _running = false;
    _timer.stop();
    QCoreApplication::instance()->removeEventFilter(this);
}

bool StallWatchdog::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &_timer) {
        const qint64 now = _clock.nsecsElapsed();
        // The class name lives in the class's static meta-object, so it outlasts the receiver.
        _deliveries.push_back(
            {now, watched->metaObject()->className(), watched->objectName(), int(event->type())});
        while (!_deliveries.empty() && now - _deliveries.front().startedNs > kKeepNs) {
            _deliveries.pop_front();
        }
    }
    return QObject::eventFilter(watched, event);
}

QString StallWatchdog::Delivery::what() const {
    const QString typeName =
        QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(type) ?: "user event");
    return QString::fromLatin1(className) +
           (objectName.isEmpty() ? QString() : u"(\""_s + objectName + u"\")"_s) + u" "_s +
           typeName;
}

void StallWatchdog::_tick() {
    const qint64 now = _clock.nsecsElapsed();
    const qint64 cpu = threadCpuTime().count();
    // Between two ticks the thread only works: waiting for the timer takes no CPU time.
    const qint64 late = cpu - _lastCpuNs;
    const qint64 since = _lastTickNs;
    _lastTickNs = now;
    _lastCpuNs = cpu;
    _worstNs = std::max(_worstNs, late);
    const Window* window = _windowOver(since, now);
    if (!window) {
        _worstOutsideNs = std::max(_worstOutsideNs, late);
    }
    if (late <= std::chrono::nanoseconds(_limit).count()) {
        return;
    }
    // The probe's own time is the next turn's: the thread's clock is read again after it.
    const qint64 probe = _paceProbeNs();
    _quickestProbeNs = std::min(_quickestProbeNs, probe);
    _lastCpuNs = threadCpuTime().count();
    const double slower = std::clamp(double(probe) / double(std::max<qint64>(_quickestProbeNs, 1)),
                                     1.0, kMostForgiven);
    const auto judged = qint64(double(late) / slower);
    if (judged <= std::chrono::nanoseconds(_limit).count()) {
        return;
    }
    // The delivery that ran longest in the gap: the time from its start to the next one's.
    QString what = u"(no event: the stall came from outside the event loop)"_s;
    qint64 longest = -1;
    for (size_t i = 0; i < _deliveries.size(); ++i) {
        const Delivery& delivery = _deliveries[i];
        const qint64 end = i + 1 < _deliveries.size() ? _deliveries[i + 1].startedNs : now;
        if (end < since) {
            continue;
        }
        if (end - delivery.startedNs > longest) {
            longest = end - delivery.startedNs;
            what = delivery.what();
        }
    }
    Stall stall{
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(late)), what,
        QString()};
    if (slower > 1.05) {
        stall.what += u" (the machine %1× slower than its quickest)"_s.arg(slower, 0, 'f', 1);
    }
    if (window) {
        stall.allowedBecause = judged <= window->limitNs ? window->reason : QString();
        if (stall.allowedBecause.isEmpty()) {
            stall.what += u" (over the %1 ms allowed while: %2)"_s.arg(
                QString::number(window->limitNs / 1'000'000), window->reason);
        }
    }
    for (const Cause& allowed : std::as_const(_allowed)) {
        if (stall.allowedBecause.isEmpty() && what.contains(allowed.cause) &&
            judged <= allowed.limitNs) {
            stall.allowedBecause = allowed.reason;
        }
    }
    _stalls.append(stall);
}

qint64 StallWatchdog::_paceProbeNs() {
    // Work of the kind a busy turn does: reads and writes scattered over more memory than a
    // core's own cache holds (a restyle or a relayout walks thousands of objects), so that a
    // machine whose cores share their caches and memory with other work shows it as a turn does.
    // A few milliseconds long on a quiet machine.
    static std::vector<quint32> cells(1u << 20);
    const qint64 before = threadCpuTime().count();
    quint32 state = 2463534242u;
    for (int step = 0; step < 200'000; ++step) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        cells[state & (cells.size() - 1)] += state;
    }
    // Read back, so the work cannot be left out.
    volatile quint32 sink = cells[state & (cells.size() - 1)];
    (void)sink;
    return threadCpuTime().count() - before;
}

std::chrono::nanoseconds StallWatchdog::threadCpuTime() {
#ifdef Q_OS_WIN
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
        return {};
    }
    const auto ticks = [](const FILETIME& time) {
        return (quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // In units of 100 ns.
    return std::chrono::nanoseconds(qint64(ticks(kernel) + ticks(user)) * 100);
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
#endif
}

QList<StallWatchdog::Stall> StallWatchdog::unlisted() const {
    QList<Stall> result;
    for (const Stall& stall : _stalls) {
        if (stall.allowedBecause.isEmpty()) {
            result.append(stall);
        }
    }
    return result;
}

std::chrono::milliseconds StallWatchdog::worst() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(_worstNs));
}

QString StallWatchdog::longestStallEvent() const {
    const Stall* longest = nullptr;
    for (const Stall& stall : _stalls) {
        if (!longest || stall.late > longest->late) {
            longest = &stall;
        }
    }
    return longest ? longest->what : QString();
}

std::chrono::milliseconds StallWatchdog::worstOutsideAllowances() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(_worstOutsideNs));
}

QString StallWatchdog::report() const {
    QStringList lines;
    for (const Stall& stall : _stalls) {
        lines.append(u"%1 ms late: %2%3"_s.arg(stall.late.count())
                         .arg(stall.what, stall.allowedBecause.isEmpty()
                                              ? QString()
                                              : u" (allowed: "_s + stall.allowedBecause + u")"_s));
    }
    return lines.join(u'\n');
}
