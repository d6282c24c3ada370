#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// The engine library could not be opened, or lacks an export.
class TavrikFfiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one module that touches the engine library: one static, synchronous member per export.
// Each member blocks for as long as the engine takes, returns the engine's text unchanged (or a
// truth value) and throws TavrikFfiError when the library cannot be opened or the export is
// missing, json_read::FormatError when the result is not valid UTF-8. Every result is handed
// back to the engine exactly once, also when decoding it fails.
//
// The library is looked for beside the executable first, then by its bare name through the
// system's search, so a copy planted in the working folder or on the search path never wins over
// the installed one. A failed open is never remembered: the next call tries both again. Entry
// points are resolved once each; a missing export fails only its own member.
//
// Members may be called from any thread at once; nothing is locked while the engine runs.
class TavrikFFI {
public:
    // Opens the library and prints whether it loaded; never fails. Called once at start-up.
    static void init();

    static QString startTunnel(const QString& engineJson);
    static QString startDesktopVPN(const QString& engineJson);
    static QString stopTunnel();
    static QString getConnectionState();
    static QString getStats();
    static QString getListenAddr();
    static QString setKillSwitch(bool on);
    static QString setDnsUpstream(const QString& upstream);
    // Addresses first, domains second, each a JSON array of texts.
    static QString updateSplitTunnel(const QString& addressesJson, const QString& domainsJson);
    static QString testConnection(const QString& server, const QString& sni,
                                  const QString& fingerprint);
    static QString testConnectionFull(const QString& server, const QString& sni,
                                      const QString& fingerprint, const QString& transport,
                                      const QString& psk);
    static QString verifyConfig(const QString& configJson, const QString& reserved);
    static QString setUserPolicyOverlay(bool policyDisabled, const QString& overlayJson);
    // The same three for texts already in UTF-8: a configuration, a policy or a split list of many
    // megabytes goes to the engine without a round trip through UTF-16.
    static QString updateSplitTunnelUtf8(const QByteArray& addressesJson,
                                         const QByteArray& domainsJson);
    static QString verifyConfigUtf8(const QByteArray& configJson, const QByteArray& reserved);
    static QString setUserPolicyOverlayUtf8(bool policyDisabled, const QByteArray& overlayJson);
    static QString setPolicyCategoryEnabled(const QString& code, bool on);
    static QString getPolicyStatus();
    static QString installAutostart(const QString& reserved);
    static QString uninstallAutostart();
    static bool isAutostartInstalled();
    static QString recoverNetworking();

    // "tavrik.dll" on Windows, "libtavrik.so" elsewhere.
    static QString libraryFileName();

    // Drops the handle and the resolved entry points without unloading anything, so the next use
    // opens the library again, from wherever it is found then. For tests that switch libraries.
    static void forgetLibrary();
};
