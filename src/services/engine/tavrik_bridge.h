#pragma once

#include "services/engine/connection_test_result.h"
#include "services/engine/tunnel_config.h"
#include "services/engine/tunnel_stats.h"
#include "services/engine/tunnel_stats_stream.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QThreadPool;

// How the rest of the client uses the engine. Operations are asynchronous and complete on the
// calling (UI) thread. Blocking engine calls run on worker threads: connection tests on a bounded
// pool of their own, every other call on a thread of its own, so neither a hung start nor any
// number of hung probes queues a start or a stop behind them. The quick getters and the policy,
// configuration-check and split-tunnel calls run in place. Results follow one convention: the
// engine's empty text is no error (none), any other text is the error message, unchanged. Where an
// operation "passes on" a failure it throws (TavrikFfiError when the engine library cannot be
// used); the others fold it into their result as documented.
class TavrikBridge {
public:
    // Folded: any failure becomes the error text, also the failure to load the engine.
    static QCoro::Task<std::optional<QString>> startTunnel(TunnelConfig config);
    static QCoro::Task<std::optional<QString>> startDesktopVPN(TunnelConfig config);
    // Passed on.
    static QCoro::Task<std::optional<QString>> stopTunnel();
    static QCoro::Task<std::optional<QString>> setKillSwitch(bool on);
    static QCoro::Task<std::optional<QString>> setDnsUpstream(QString upstream);
    static QCoro::Task<std::optional<QString>> installAutostart();
    static QCoro::Task<std::optional<QString>> uninstallAutostart();
    // Repairs what an earlier run left behind; a failure is printed and swallowed.
    static QCoro::Task<> recoverNetworking();
    // Probes one server; never fails and has no time-out of its own. The full probe is used for
    // the "obfs" transport with a pre-shared key.
    static QCoro::Task<ConnectionTestResult> testConnection(QString server, QString sni,
                                                            QString fingerprint,
                                                            QString transport = {},
                                                            QString psk = {});

    // In place. Passed on.
    static QCoro::Task<QString> getConnectionState();
    // In place; none when there is nothing readable, also when the call fails.
    static QCoro::Task<std::optional<TunnelStats>> getStats();
    // A new stream of frames read every `period`; delete it to stop.
    static std::unique_ptr<TunnelStatsStream>
    statsFrames(std::chrono::milliseconds period = kStatsFramePeriod);
    // In place; the empty text when there is no listener or the call fails.
    static QCoro::Task<QString> getListenAddr();
    // In place. Passed on.
    static QCoro::Task<QString> getPolicyStatus();
    // In place; a failure becomes "config signature could not be checked: " and its text.
    static QCoro::Task<std::optional<QString>> verifyConfig(QString configJson);
    // In place; a failure becomes its text.
    static QCoro::Task<std::optional<QString>> setUserPolicyOverlay(bool policyDisabled,
                                                                    QString overlayJson);
    // The same two for texts already in UTF-8 (a heavy account's configuration and policy run to
    // many megabytes, which the window's thread would otherwise decode and encode again).
    static QCoro::Task<std::optional<QString>> verifyConfigUtf8(QByteArray configJson);
    static QCoro::Task<std::optional<QString>> setUserPolicyOverlayUtf8(bool policyDisabled,
                                                                        QByteArray overlayJson);
    // In place. Passed on.
    static QCoro::Task<std::optional<QString>> setPolicyCategoryEnabled(QString code, bool on);
    static QCoro::Task<bool> isAutostartInstalled();
    // Synchronous; hands the engine the addresses first although it takes the domains first. The
    // result is ignored and failures are swallowed.
    static void updateDesktopSplitTunnel(const QStringList& domains, const QStringList& addresses);
    // The same with both lists already written by splitListText, on any thread beforehand: those of
    // a heavy policy hold a hundred thousand entries and more.
    static void updateDesktopSplitTunnelTexts(const QByteArray& domainsJson,
                                              const QByteArray& addressesJson);
    // A list as the engine takes it, a JSON array of texts. Any thread.
    static QByteArray splitListText(const QStringList& texts);
    // There is no platform VPN profile to remove on Windows: completes at once with no error.
    static QCoro::Task<std::optional<QString>> removeVpnConfiguration();

    // The statistics text of the engine read as a frame: none for the empty text, "{}", text that
    // is not a JSON object and members of the wrong type.
    static std::optional<TunnelStats> parseStatsJson(const QString& text);
    // A probe reply read as a result: an empty reply is "No response"; a reply that cannot be read
    // gives latency -1 with the reason as the error.
    static ConnectionTestResult parseProbeReply(const QString& reply);

    // The current access token that the engine JSON carries; empty when signed out. UI thread.
    static QString policyAccessToken();
    static void setPolicyAccessToken(const QString& token);

    // The pool of every blocking engine call but the connection tests: it never queues, each call
    // gets a thread at once.
    static QThreadPool& enginePool();
    // The pool of the connection tests. A probe that hangs holds its thread until the engine
    // returns, however soon its caller gave up; bounded, so hung probes queue only later probes.
    static QThreadPool& probePool();
    // Before the engine binding goes (the client quitting, a test's engine closing): every
    // connection test still waiting for a thread of the pool completes without a reply as soon as
    // it gets one, without reaching the engine. Probes already in the engine run on; tests queued
    // afterwards run as usual.
    static void dropQueuedProbes();

    static constexpr std::chrono::milliseconds kStatsFramePeriod{1000};
    // More than the probes that the locations view keeps in flight at once (six), so a few hung
    // ones leave room for the rest.
    static constexpr int kProbePoolThreads = 16;

private:
    // The worker entry functions: plain texts in, the engine's result text out.
    static QString _ffiStartTunnel(const QString& engineJson);
    static QString _ffiStartDesktopVPN(const QString& engineJson);
    static QString _ffiStopTunnel();
    static QString _ffiSetKillSwitch(bool on);
    static QString _ffiSetDnsUpstream(const QString& upstream);
    static QString _ffiTestConnection(const QStringList& arguments);
    static QString _ffiTestConnectionFull(const QStringList& arguments);
    static QString _ffiInstallAutostart();
    static QString _ffiUninstallAutostart();
    static QString _ffiRecoverNetworking();

    static std::optional<TunnelStats> _readStats();
};
