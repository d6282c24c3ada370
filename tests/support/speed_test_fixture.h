#pragma once

#include "services/speed_test/speed_test_records.h"
#include "services/speed_test/speed_test_service.h"

#include <QList>
#include <QObject>
#include <QStringList>

class StandInEngine;
class TunnelProvider;

// What the speed test's tests share: measurements short enough for a test against the stand-in
// engine's measurement service, and a log of the servers the tunnel's sessions went to.
namespace speed_test_fixture {

// How long each phase of the stand-in engine's measurement service runs, in milliseconds.
constexpr int kEnginePhaseMs = 120;

SpeedTestSettings shortSettings();

// The labels of `results`, in their order.
QStringList labels(const QList<SpeedTestResult>& results);

// The "server" of each session of `tunnel` that reached connected, in order, as the engine was
// given it.
class DialLog : public QObject {
public:
    DialLog(TunnelProvider& tunnel, StandInEngine& engine);

    const QStringList& dialed() const { return _dialed; }
    // The export that starts a session in this setup (known once one has started).
    const char* startExport() const;
    // The sessions started, whichever export started them.
    int starts() const;

private:
    StandInEngine& _engine;
    QStringList _dialed;
    bool _sawConnected = false;
};

} // namespace speed_test_fixture
