/*
 * Offers the engine's blocking calls as coroutines. Tunnel, kill switch, DNS, autostart, recovery
 * and probe calls run on worker threads through onWorker, while state, statistics, policy and
 * signature calls run directly on the caller's thread. An engine reply that is empty means success
 * and becomes none; other text is the error. Probes have their own pool and an epoch number that
 * lets queued ones be dropped. The access token is process-wide state, set here and carried by the
 * configurations built afterwards.
 */
#include "services/engine/tavrik_bridge.h"

#include "core/async/outcome.h"
#include "core/failure_text.h"
#include "core/json_read.h"
#include "core/tagged_log.h"
#include "services/engine/ffi_log.h"
#include "services/engine/tavrik_ffi.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog bridgeLog(u"[tavrik-bridge] "_s, TaggedLog::Output::printOnly);

using json_read::Json;

// None therefore means success to the callers, and a value is the error text to show.
std::optional<QString> errorOf(const QString& result) {
    if (result.isEmpty()) {
        return std::nullopt;
    }
    return result;
}

// Starts one engine call on `pool`. Callers keep the future in a local and await it: GCC 12
// mishandles temporaries with captures that are handed to a coroutine.
template <typename Work>
QFuture<Outcome<QString>> onWorker(Work work, QThreadPool& pool = TavrikBridge::enginePool()) {
    // The task owns `work`, so the worker does not reach into the caller's frame. The exception is
    // carried in the Outcome because QFuture would wrap one not derived from QException in
    // QUnhandledException and hide the original type.
    return QtConcurrent::run(&pool, [work = std::move(work)]() {
        Outcome<QString> outcome;
        try {
            outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

// Built on first use, so the order of static initialisation does not matter. Nothing locks it: the
// getter and the setter must be called from one thread.
QString& accessToken() {
    static QString token;
    return token;
}

// A JSON array of the texts, written straight from UTF-16: the split lists of a heavy policy hold
// a hundred thousand entries and more, and are written on the window's thread.
QByteArray textArray(const QStringList& texts) {
    QByteArray array;
    // Two brackets, and for each text its characters, two quotes and a comma. The texts "ab" and
    // "c" reserve 2 + 5 + 4 = 11 bytes for the 10 of ["ab","c"]. Escaped texts can need more, and
    // the array then grows as usual.
    qsizetype size = 2;
    for (const QString& text : texts) {
        size += text.size() + 3;
    }
    array.reserve(size);
    array.append('[');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            array.append(',');
        }
        // Plain ASCII is copied as it stands; a text with anything else is escaped as a whole.
        const qsizetype start = array.size();
        array.append('"');
        bool plain = true;
        for (const QChar c : texts[i]) {
            const char16_t unit = c.unicode();
            // JSON requires escapes for control characters, quotes and backslashes, and from 0x80
            // on a character takes more than one byte in UTF-8.
            if (unit < 0x20 || unit >= 0x80 || unit == u'"' || unit == u'\\') {
                plain = false;
                break;
            }
            array.append(static_cast<char>(unit));
        }
        if (plain) {
            array.append('"');
        } else {
            // Drops the opening quote and the characters copied so far; the comma lies before
            // `start` and stays. appendString then writes the whole string anew, quotes included.
            array.truncate(start);
            json_read::appendString(json_read::encodeUtf8(texts[i]), array);
        }
    }
    array.append(']');
    return array;
}

// Raised by dropQueuedProbes. A probe remembers it when it is queued and, when its thread comes
// after a drop, returns without a reply instead of reaching the engine. Trivially destroyed, so it
// still reads right while the process exits.
std::atomic<int> probeEpoch{0};

// Never destroyed: a pool's destructor waits for its threads, and an engine call that hangs must
// not hold up the exit of the process.
QThreadPool* leakedPool(int maxThreads) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(maxThreads);
    return pool;
}

} // namespace

QThreadPool& TavrikBridge::enginePool() {
    // In effect without a thread limit, so a call that hangs does not keep later ones, such as a
    // stop, waiting in the queue. Only the pointer is static, so no pool destructor runs at exit.
    static QThreadPool* pool = leakedPool(std::numeric_limits<int>::max());
    return *pool;
}

QThreadPool& TavrikBridge::probePool() {
    // Probes wait for their limited threads here and not in front of the tunnel calls on the
    // engine pool.
    static QThreadPool* pool = leakedPool(kProbePoolThreads);
    return *pool;
}

void TavrikBridge::dropQueuedProbes() {
    // Reaches only probes that have not begun; one already inside the engine runs to its end.
    ++probeEpoch;
}

QString TavrikBridge::_ffiStartTunnel(const QString& engineJson) {
    return TavrikFFI::startTunnel(engineJson);
}

QString TavrikBridge::_ffiStartDesktopVPN(const QString& engineJson) {
    return TavrikFFI::startDesktopVPN(engineJson);
}

QString TavrikBridge::_ffiStopTunnel() {
    return TavrikFFI::stopTunnel();
}

QString TavrikBridge::_ffiSetKillSwitch(bool on) {
    return TavrikFFI::setKillSwitch(on);
}

QString TavrikBridge::_ffiSetDnsUpstream(const QString& upstream) {
    return TavrikFFI::setDnsUpstream(upstream);
}

QString TavrikBridge::_ffiTestConnection(const QStringList& arguments) {
    // value() gives an empty text for a missing index, so a list that is too short is not read out
    // of bounds.
    return TavrikFFI::testConnection(arguments.value(0), arguments.value(1), arguments.value(2));
}

QString TavrikBridge::_ffiTestConnectionFull(const QStringList& arguments) {
    return TavrikFFI::testConnectionFull(arguments.value(0), arguments.value(1), arguments.value(2),
                                         arguments.value(3), arguments.value(4));
}

QString TavrikBridge::_ffiInstallAutostart() {
    return TavrikFFI::installAutostart(QString());
}

QString TavrikBridge::_ffiUninstallAutostart() {
    return TavrikFFI::uninstallAutostart();
}

QString TavrikBridge::_ffiRecoverNetworking() {
    return TavrikFFI::recoverNetworking();
}

QCoro::Task<std::optional<QString>> TavrikBridge::startTunnel(TunnelConfig config) {
    // Built here, on the calling thread, so it carries the current access token.
    const QString engineJson = config.toJson();
    // Keep engineJson out of this line: it carries the access token.
    ffiLog.line(u"startTunnel called with: %1 transport=%2"_s, config.server(), config.transport());
    try {
        const auto call = onWorker([engineJson] { return _ffiStartTunnel(engineJson); });
        const QString result = (co_await call).get();
        ffiLog.line(u"startTunnel result: \"%1\""_s, result);
        co_return errorOf(result);
    } catch (...) {
        // A failure thrown by the call is returned as text like an error the engine reports; only
        // the log line tells the two apart.
        const QString failure = currentFailureText();
        ffiLog.line(u"startTunnel EXCEPTION: %1"_s, failure);
        co_return failure;
    }
}

QCoro::Task<std::optional<QString>> TavrikBridge::startDesktopVPN(TunnelConfig config) {
    const QString engineJson = config.toJson();
    try {
        const auto call = onWorker([engineJson] { return _ffiStartDesktopVPN(engineJson); });
        co_return errorOf((co_await call).get());
    } catch (...) {
        co_return currentFailureText();
    }
}

QCoro::Task<std::optional<QString>> TavrikBridge::stopTunnel() {
    // Unlike the start calls, this has no handler: what get() throws reaches whoever awaits the
    // task. The next four methods do the same.
    const auto call = onWorker(&_ffiStopTunnel);
    co_return errorOf((co_await call).get());
}

QCoro::Task<std::optional<QString>> TavrikBridge::setKillSwitch(bool on) {
    const auto call = onWorker([on] { return _ffiSetKillSwitch(on); });
    co_return errorOf((co_await call).get());
}

QCoro::Task<std::optional<QString>> TavrikBridge::setDnsUpstream(QString upstream) {
    const auto call = onWorker([upstream] { return _ffiSetDnsUpstream(upstream); });
    co_return errorOf((co_await call).get());
}

QCoro::Task<std::optional<QString>> TavrikBridge::installAutostart() {
    const auto call = onWorker(&_ffiInstallAutostart);
    co_return errorOf((co_await call).get());
}

QCoro::Task<std::optional<QString>> TavrikBridge::uninstallAutostart() {
    const auto call = onWorker(&_ffiUninstallAutostart);
    co_return errorOf((co_await call).get());
}

QCoro::Task<> TavrikBridge::recoverNetworking() {
    try {
        const auto call = onWorker(&_ffiRecoverNetworking);
        (co_await call).get();
    } catch (...) {
        // The task has no result to carry a failure, so an exception ends here as a log line and
        // the caller goes on.
        bridgeLog.line(u"recoverNetworking failed: %1"_s, currentFailureText());
    }
}

QCoro::Task<ConnectionTestResult> TavrikBridge::testConnection(QString server, QString sni,
                                                               QString fingerprint,
                                                               QString transport, QString psk) {
    // "obfs" without a psk, like any other transport, uses the short probe, which is given neither
    // of the two.
    const bool full = transport == QLatin1String("obfs") && !psk.isEmpty();
    try {
        const QStringList arguments = full ? QStringList{server, sni, fingerprint, transport, psk}
                                           : QStringList{server, sni, fingerprint};
        // Must be read before the probe is queued. If it is 4 here and a drop raises it to 5
        // before a thread is free, the worker sees the difference and returns an empty text, which
        // parseProbeReply reports as "No response".
        const int epoch = probeEpoch.load();
        const auto call = onWorker(
            [full, arguments, epoch] {
                if (probeEpoch.load() != epoch) {
                    return QString();
                }
                return full ? _ffiTestConnectionFull(arguments) : _ffiTestConnection(arguments);
            },
            probePool());
        const QString reply = (co_await call).get();
        co_return parseProbeReply(reply);
    } catch (...) {
        co_return ConnectionTestResult(-1, currentFailureText());
    }
}

ConnectionTestResult TavrikBridge::parseProbeReply(const QString& reply) {
    if (reply.isEmpty()) {
        return {-1, QStringLiteral("No response")};
    }
    try {
        const Json json = json_read::parse(reply.toUtf8());
        json_read::requireObject(json, "probe reply");
        // A reply without a latency gets -1, the mark of a failed probe, even when it names no
        // error.
        const qint64 latency = json_read::integer(json, "latency_ms", -1);
        std::optional<QString> error;
        if (const Json* value = json_read::member(json, "error")) {
            // An error that is no text is kept as its JSON, so {"code":7} is shown in that form
            // instead of failing the whole reply.
            error = value->is_string() ? json_read::asString(*value)
                                       : QString::fromStdString(value->dump());
        }
        // Clamped before the narrowing: 3000000000 becomes 2147483647, where a plain cast would
        // wrap to -1294967296.
        const qint64 clamped = std::clamp<qint64>(latency, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max());
        return {static_cast<int>(clamped), error};
    } catch (...) {
        return {-1, currentFailureText()};
    }
}

QCoro::Task<QString> TavrikBridge::getConnectionState() {
    // Runs on the calling thread. A QCoro task starts at once, so with nothing awaited inside, the
    // engine call is over before the task is returned.
    co_return TavrikFFI::getConnectionState();
}

std::optional<TunnelStats> TavrikBridge::parseStatsJson(const QString& text) {
    // An empty object stops here and does not reach TunnelStats::fromJson.
    if (text.isEmpty() || text == QLatin1String("{}")) {
        return std::nullopt;
    }
    try {
        return TunnelStats::fromJson(json_read::parse(text.toUtf8()));
    } catch (...) {
        return std::nullopt;
    }
}

// getStats and the stream from statsFrames both read through here, so they treat missing and
// unreadable statistics alike. The handler is for the engine call itself, since parseStatsJson
// catches its own failures.
std::optional<TunnelStats> TavrikBridge::_readStats() {
    try {
        return parseStatsJson(TavrikFFI::getStats());
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<TunnelStats>> TavrikBridge::getStats() {
    co_return _readStats();
}

std::unique_ptr<TunnelStatsStream> TavrikBridge::statsFrames(std::chrono::milliseconds period) {
    return std::make_unique<TunnelStatsStream>(period, &_readStats);
}

QCoro::Task<QString> TavrikBridge::getListenAddr() {
    try {
        co_return TavrikFFI::getListenAddr();
    } catch (...) {
        // A failed call looks the same to the caller as an empty address.
        co_return QString();
    }
}

QCoro::Task<QString> TavrikBridge::getPolicyStatus() {
    co_return TavrikFFI::getPolicyStatus();
}

QCoro::Task<std::optional<QString>> TavrikBridge::verifyConfig(QString configJson) {
    // A plain function that hands on the other coroutine's task. The bytes are passed by value, so
    // they live in that coroutine's frame.
    return verifyConfigUtf8(configJson.toUtf8());
}

QCoro::Task<std::optional<QString>> TavrikBridge::verifyConfigUtf8(QByteArray configJson) {
    try {
        co_return errorOf(TavrikFFI::verifyConfigUtf8(configJson, QByteArray()));
    } catch (...) {
        // A check that throws must not look like one that passed: none is returned only when the
        // engine itself answers with an empty text.
        co_return QStringLiteral("config signature could not be checked: ") + currentFailureText();
    }
}

QCoro::Task<std::optional<QString>> TavrikBridge::setUserPolicyOverlay(bool policyDisabled,
                                                                       QString overlayJson) {
    return setUserPolicyOverlayUtf8(policyDisabled, overlayJson.toUtf8());
}

QCoro::Task<std::optional<QString>> TavrikBridge::setUserPolicyOverlayUtf8(bool policyDisabled,
                                                                           QByteArray overlayJson) {
    try {
        co_return errorOf(TavrikFFI::setUserPolicyOverlayUtf8(policyDisabled, overlayJson));
    } catch (...) {
        co_return currentFailureText();
    }
}

QCoro::Task<std::optional<QString>> TavrikBridge::setPolicyCategoryEnabled(QString code, bool on) {
    // An exception passes to the awaiting caller here, while setUserPolicyOverlayUtf8 returns it
    // as text.
    co_return errorOf(TavrikFFI::setPolicyCategoryEnabled(code, on));
}

QCoro::Task<bool> TavrikBridge::isAutostartInstalled() {
    co_return TavrikFFI::isAutostartInstalled();
}

void TavrikBridge::updateDesktopSplitTunnel(const QStringList& domains,
                                            const QStringList& addresses) {
    // Covers building the two arrays, which can throw as well; the call that sends them catches
    // its own failures.
    try {
        updateDesktopSplitTunnelTexts(textArray(domains), textArray(addresses));
    } catch (...) {
        // As below: the engine keeps its previous lists.
    }
}

QByteArray TavrikBridge::splitListText(const QStringList& texts) {
    // Gives the form that updateDesktopSplitTunnelTexts takes, so a long list can be encoded once
    // and sent repeatedly.
    return textArray(texts);
}

void TavrikBridge::updateDesktopSplitTunnelTexts(const QByteArray& domainsJson,
                                                 const QByteArray& addressesJson) {
    try {
        // The binding takes the addresses first, the reverse of this method's parameters. Both are
        // byte arrays, so the compiler would not notice a swap.
        TavrikFFI::updateSplitTunnelUtf8(addressesJson, domainsJson);
    } catch (...) {
        // The engine keeps its previous lists; the next update replaces them anyway.
    }
}

QCoro::Task<std::optional<QString>> TavrikBridge::removeVpnConfiguration() {
    // Does no work; none reads as success, as with the other calls.
    co_return std::nullopt;
}

QString TavrikBridge::policyAccessToken() {
    // Returns a copy, so setting a new token later does not change the text a caller holds.
    return accessToken();
}

void TavrikBridge::setPolicyAccessToken(const QString& token) {
    // Configurations already turned into JSON keep the token they were built with.
    accessToken() = token;
}
