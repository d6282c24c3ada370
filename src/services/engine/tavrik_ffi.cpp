/*
 * Turns calls on TavrikFFI into calls on the C functions of the engine library, which is opened at
 * run time. A member names an Export, entry gives its address from the process-wide Binding,
 * opening the library on first need, and the arguments cross as UTF-8 pointers or 32-bit flags.
 * Text results come back as char* and go through take, which decodes them and gives the buffer
 * back to the engine's free function. The binding's mutex covers opening, resolving and
 * forgetting, and is released before the engine function runs, so a call that hangs does not keep
 * others from finding theirs.
 */
#include "services/engine/tavrik_ffi.h"

#include "core/json_read.h"
#include "core/tagged_log.h"
#include "platform/app_paths.h"
#include "services/engine/ffi_log.h"

#include <QByteArray>
#include <QLibrary>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The values index both kExportNames and Binding::entries, so they run from 0 without gaps:
// freeString is 19, and count, which must stay last, is 20, the size of both arrays.
enum class Export {
    startTunnel,
    startDesktopVPN,
    stopTunnel,
    getConnectionState,
    getStats,
    getListenAddr,
    setKillSwitch,
    setDnsUpstream,
    updateSplitTunnel,
    testConnection,
    testConnectionFull,
    verifyConfig,
    setUserPolicyOverlay,
    setPolicyCategoryEnabled,
    getPolicyStatus,
    installAutostart,
    uninstallAutostart,
    isAutostartInstalled,
    recoverNetworking,
    freeString,
    count,
};

// The order must follow Export. A name too many does not compile, but a swapped pair does and
// would call one function through the signature of another.
constexpr std::array<const char*, static_cast<size_t>(Export::count)> kExportNames{
    "TavrikStartTunnel",
    "TavrikStartDesktopVPN",
    "TavrikStopTunnel",
    "TavrikGetConnectionState",
    "TavrikGetStats",
    "TavrikGetListenAddr",
    "TavrikSetKillSwitch",
    "TavrikSetDNSUpstream",
    "TavrikUpdateSplitTunnel",
    "TavrikTestConnection",
    "TavrikTestConnectionFull",
    "TavrikVerifyConfig",
    "TavrikSetUserPolicyOverlay",
    "TavrikSetPolicyCategoryEnabled",
    "TavrikGetPolicyStatus",
    "TavrikInstallAutostart",
    "TavrikUninstallAutostart",
    "TavrikIsAutostartInstalled",
    "TavrikRecoverNetworking",
    "TavrikFreeString",
};

using Text = const char*;
using FreeFn = void (*)(char*);

// The mutex guards library. The entries are written under it but read without it, hence the
// atomics; a null slot is one not resolved yet.
struct Binding {
    std::mutex mutex;
    std::unique_ptr<QLibrary> library;
    std::array<std::atomic<QFunctionPointer>, static_cast<size_t>(Export::count)> entries{};
};

// Made on first use, which the language guarantees to happen once even when several threads arrive
// together.
Binding& binding() {
    static Binding instance;
    return instance;
}

// Opens the library under the binding's lock; throws with the last attempt's error.
QLibrary& openLocked(Binding& b) {
    if (b.library) {
        return *b.library;
    }
    const QString fileName = TavrikFFI::libraryFileName();
    const QString executableDir = AppPaths::current().executableDir;
    auto library = std::make_unique<QLibrary>();
    if (!executableDir.isEmpty()) {
        library->setFileName(AppPaths::join(executableDir, {fileName}));
    }
    // One QLibrary object serves both attempts: when the file beside the executable does not load,
    // or the executable's folder is unknown, it is pointed at the bare name.
    if (executableDir.isEmpty() || !library->load()) {
        library->setFileName(fileName);
        if (!library->load()) {
            throw TavrikFfiError(library->errorString().toStdString());
        }
    }
    // Kept only once loaded, so a throw above leaves the binding without a library and the next
    // call starts from the first place again.
    b.library = std::move(library);
    return *b.library;
}

// Gives the address of an export as Fn. Nothing checks Fn against the library, so the caller must
// spell the export's exact parameter and result types. After a throw the slot is still null, and
// the next call looks again.
template <typename Fn> Fn entry(Export which) {
    Binding& b = binding();
    auto& slot = b.entries[static_cast<size_t>(which)];
    // Once resolved, an export is found without the lock; the acquire pairs with the release store
    // below.
    if (QFunctionPointer known = slot.load(std::memory_order_acquire)) {
        return reinterpret_cast<Fn>(known);
    }
    // Two threads may both find the slot empty and pass here one after the other; the second then
    // just looks the name up again.
    std::lock_guard lock(b.mutex);
    QLibrary& library = openLocked(b);
    const char* name = kExportNames[static_cast<size_t>(which)];
    QFunctionPointer resolved = library.resolve(name);
    if (!resolved) {
        throw TavrikFfiError(QStringLiteral("Cannot resolve symbol \"%1\" in %2")
                                 .arg(QString::fromLatin1(name), library.fileName())
                                 .toStdString());
    }
    slot.store(resolved, std::memory_order_release);
    return reinterpret_cast<Fn>(resolved);
}

// Decodes and releases one result; the release happens also when decoding fails. `release` is
// resolved before the call it belongs to, so the result goes back to the library that made it
// even when the binding is pointed elsewhere while the call runs.
QString take(Export which, FreeFn release, char* result) {
    // Null differs from the engine's empty text, which means no error. It becomes an exception
    // such as "TavrikStopTunnel returned no result", and there is nothing to release.
    if (!result) {
        throw TavrikFfiError(std::string(kExportNames[static_cast<size_t>(which)]) +
                             " returned no result");
    }
    QString text;
    try {
        // The view points into the engine's buffer and ends at its first zero byte, so decoding
        // has to be over before the release.
        text = json_read::decodeUtf8(std::string_view(result));
    } catch (...) {
        release(result);
        throw;
    }
    release(result);
    return text;
}

// Maps any argument type to Text, so a pack of two byte arrays gives the signature char* (*)(Text,
// Text).
template <typename> using AsText = Text;

// Calls an export with its arguments encoded to UTF-8; the buffers live until the call returns.
template <typename... Args> QString call(Export which, const Args&... args) {
    using Fn = char* (*)(AsText<Args>...);
    // Both addresses are resolved before the engine runs: if the free function is missing, this
    // throws before anything was started or a result came back that could not be released.
    const auto function = entry<Fn>(which);
    const auto release = entry<FreeFn>(Export::freeString);
    return take(which, release, function(args.constData()...));
}

std::int32_t flagOf(bool on) {
    return on ? 1 : 0;
}

} // namespace

QString TavrikFFI::libraryFileName() {
#ifdef Q_OS_WIN
    return QStringLiteral("tavrik.dll");
#else
    return QStringLiteral("libtavrik.so");
#endif
}

// Takes the lock itself because openLocked expects it held; that also keeps forgetLibrary from
// dropping the library while its name is printed. The mutex is not recursive, so nothing in here
// may call entry.
void TavrikFFI::init() {
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    try {
        QLibrary& library = openLocked(b);
        ffiLog.line(u"dylib loaded: %1"_s, library.fileName());
    } catch (const std::exception& e) {
        ffiLog.line(u"dylib load FAILED: %1"_s, QString::fromUtf8(e.what()));
    }
}

// Slots and handle go under one lock, so no entry call can store an address of the old library in
// between. Destroying a QLibrary does not unload it, so a call that already has its address can
// still finish.
void TavrikFFI::forgetLibrary() {
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    for (auto& slot : b.entries) {
        slot.store(nullptr);
    }
    b.library.reset();
}

QString TavrikFFI::startTunnel(const QString& engineJson) {
    return call(Export::startTunnel, engineJson.toUtf8());
}

QString TavrikFFI::startDesktopVPN(const QString& engineJson) {
    return call(Export::startDesktopVPN, engineJson.toUtf8());
}

QString TavrikFFI::stopTunnel() {
    return call(Export::stopTunnel);
}

QString TavrikFFI::getConnectionState() {
    return call(Export::getConnectionState);
}

QString TavrikFFI::getStats() {
    return call(Export::getStats);
}

QString TavrikFFI::getListenAddr() {
    return call(Export::getListenAddr);
}

// Spelled out instead of using call, which passes each argument as text, while this export takes a
// number.
QString TavrikFFI::setKillSwitch(bool on) {
    const auto function = entry<char* (*)(std::int32_t)>(Export::setKillSwitch);
    const auto release = entry<FreeFn>(Export::freeString);
    return take(Export::setKillSwitch, release, function(flagOf(on)));
}

QString TavrikFFI::setDnsUpstream(const QString& upstream) {
    return call(Export::setDnsUpstream, upstream.toUtf8());
}

QString TavrikFFI::updateSplitTunnel(const QString& addressesJson, const QString& domainsJson) {
    return updateSplitTunnelUtf8(addressesJson.toUtf8(), domainsJson.toUtf8());
}

// Both arguments have the same type, so the compiler cannot catch a swap. They go as bare pointers
// without a length: each array must end in a zero byte, as one that owns its data does.
QString TavrikFFI::updateSplitTunnelUtf8(const QByteArray& addressesJson,
                                         const QByteArray& domainsJson) {
    return call(Export::updateSplitTunnel, addressesJson, domainsJson);
}

QString TavrikFFI::testConnection(const QString& server, const QString& sni,
                                  const QString& fingerprint) {
    return call(Export::testConnection, server.toUtf8(), sni.toUtf8(), fingerprint.toUtf8());
}

QString TavrikFFI::testConnectionFull(const QString& server, const QString& sni,
                                      const QString& fingerprint, const QString& transport,
                                      const QString& psk) {
    return call(Export::testConnectionFull, server.toUtf8(), sni.toUtf8(), fingerprint.toUtf8(),
                transport.toUtf8(), psk.toUtf8());
}

QString TavrikFFI::verifyConfig(const QString& configJson, const QString& reserved) {
    return verifyConfigUtf8(configJson.toUtf8(), reserved.toUtf8());
}

QString TavrikFFI::verifyConfigUtf8(const QByteArray& configJson, const QByteArray& reserved) {
    return call(Export::verifyConfig, configJson, reserved);
}

QString TavrikFFI::setUserPolicyOverlay(bool policyDisabled, const QString& overlayJson) {
    return setUserPolicyOverlayUtf8(policyDisabled, overlayJson.toUtf8());
}

QString TavrikFFI::setUserPolicyOverlayUtf8(bool policyDisabled, const QByteArray& overlayJson) {
    const auto function = entry<char* (*)(std::int32_t, Text)>(Export::setUserPolicyOverlay);
    const auto release = entry<FreeFn>(Export::freeString);
    return take(Export::setUserPolicyOverlay, release,
                function(flagOf(policyDisabled), overlayJson.constData()));
}

// Text first, flag second, the reverse of setUserPolicyOverlayUtf8; the signature given to entry
// has to follow the export.
QString TavrikFFI::setPolicyCategoryEnabled(const QString& code, bool on) {
    const QByteArray category = code.toUtf8();
    const auto function = entry<char* (*)(Text, std::int32_t)>(Export::setPolicyCategoryEnabled);
    const auto release = entry<FreeFn>(Export::freeString);
    return take(Export::setPolicyCategoryEnabled, release,
                function(category.constData(), flagOf(on)));
}

QString TavrikFFI::getPolicyStatus() {
    return call(Export::getPolicyStatus);
}

QString TavrikFFI::installAutostart(const QString& reserved) {
    return call(Export::installAutostart, reserved.toUtf8());
}

QString TavrikFFI::uninstallAutostart() {
    return call(Export::uninstallAutostart);
}

// The result is a plain number, so neither take nor the free function is involved, and any value
// but 0 counts as installed.
bool TavrikFFI::isAutostartInstalled() {
    const auto function = entry<std::int32_t (*)()>(Export::isAutostartInstalled);
    return function() != 0;
}

QString TavrikFFI::recoverNetworking() {
    return call(Export::recoverNetworking);
}
