/*
 * Looks up the host name on each timer tick and emits a signal only when the outcome changes
 * between working and failing. The ids in _lookups tie answers to the current run, and an answer
 * whose id is not among them is ignored.
 */
#include "services/tunnel/connectivity_monitor.h"

ConnectivityMonitor::ConnectivityMonitor(QString host, std::chrono::milliseconds period,
                                         QObject* parent)
    : QObject(parent)
    , _host(std::move(host)) {
    _timer.setInterval(period);
    QObject::connect(&_timer, &QTimer::timeout, this, &ConnectivityMonitor::_lookUp);
}

ConnectivityMonitor::~ConnectivityMonitor() {
    stop();
}

void ConnectivityMonitor::start() {
    stop();
    // Otherwise the first success could report a recovery from a loss in the previous run.
    _lost = false;
    _timer.start();
}

void ConnectivityMonitor::stop() {
    _timer.stop();
    for (const int id : std::as_const(_lookups)) {
        QHostInfo::abortHostLookup(id);
    }
    _lookups.clear();
}

void ConnectivityMonitor::_lookUp() {
    _lookups.insert(QHostInfo::lookupHost(_host, this, SLOT(_onLookupResult(QHostInfo))));
}

void ConnectivityMonitor::_onLookupResult(const QHostInfo& info) {
    if (!_lookups.remove(info.lookupId())) {
        return;
    }
    if (info.error() != QHostInfo::NoError) {
        if (!_lost) {
            _lost = true;
            emit networkLost();
        }
        return;
    }
    if (_lost) {
        _lost = false;
        emit networkRecovered();
    }
}
