#pragma once

// The exports of the tunnel engine library. Every text is a NUL-terminated UTF-8 string. Arguments
// belong to the caller and are copied by the engine before the call returns. Every text result is
// allocated by the engine, never null, and must be handed back to TavrikFreeString exactly once;
// the empty text means success, any other text is an error message. Truth values are 32-bit
// integers, 1 for on and 0 for off.

#include <stdint.h>

#if defined(_WIN32)
#if defined(TAVRIK_BUILDING_ENGINE)
#define TAVRIK_API __declspec(dllexport)
#else
#define TAVRIK_API __declspec(dllimport)
#endif
#else
#define TAVRIK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Starts a session from the engine JSON of one tunnel configuration and returns once its local
// SOCKS5 proxy listens at the configuration's "listen" address (port 0 picks a free port). A
// session that is already running is stopped first.
TAVRIK_API char* TavrikStartTunnel(const char* configJson);
// As TavrikStartTunnel, with the system's traffic routed through the tunnel.
TAVRIK_API char* TavrikStartDesktopVPN(const char* configJson);
// Stops the running session, whichever start began it.
TAVRIK_API char* TavrikStopTunnel(void);

// "connected" while a session runs, "disconnected" otherwise.
TAVRIK_API char* TavrikGetConnectionState(void);
// The session's statistics as a JSON object, or the empty text when no session runs.
TAVRIK_API char* TavrikGetStats(void);
// The local SOCKS5 listener as host and port joined by a colon, or the empty text.
TAVRIK_API char* TavrikGetListenAddr(void);

TAVRIK_API char* TavrikSetKillSwitch(int32_t on);
// The DNS upstream, host and port joined by a colon.
TAVRIK_API char* TavrikSetDNSUpstream(const char* upstream);
// Two JSON arrays of texts: excluded addresses and CIDR blocks, then excluded domains.
TAVRIK_API char* TavrikUpdateSplitTunnel(const char* addressesJson, const char* domainsJson);

// Probes one server ("host:port") without a session: {"latency_ms": n} on success,
// {"latency_ms": -1, "error": "..."} on failure.
TAVRIK_API char* TavrikTestConnection(const char* server, const char* sni, const char* fingerprint);
TAVRIK_API char* TavrikTestConnectionFull(const char* server, const char* sni,
                                          const char* fingerprint, const char* transport,
                                          const char* psk);

// The empty text when the account configuration can be accepted, else why not.
TAVRIK_API char* TavrikVerifyConfig(const char* configJson, const char* reserved);
TAVRIK_API char* TavrikSetUserPolicyOverlay(int32_t policyDisabled, const char* overlayJson);
TAVRIK_API char* TavrikSetPolicyCategoryEnabled(const char* code, int32_t on);
// {"active", "reason", "bundle_rev", "active_rule_count", "categories": [...]}.
TAVRIK_API char* TavrikGetPolicyStatus(void);

TAVRIK_API char* TavrikInstallAutostart(const char* reserved);
TAVRIK_API char* TavrikUninstallAutostart(void);
// Nonzero when the start-with-the-system entry is installed.
TAVRIK_API int32_t TavrikIsAutostartInstalled(void);
// Repairs network state left behind by an earlier run.
TAVRIK_API char* TavrikRecoverNetworking(void);

// Releases one text result of the exports above (or of the test exports).
TAVRIK_API void TavrikFreeString(char* result);

#ifdef __cplusplus
}
#endif
