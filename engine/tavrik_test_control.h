#pragma once

// Steering of the stand-in engine for tests. The client never calls these exports; tests resolve
// them from the same loaded library as the client's binding, so both see one engine.
//
// Export names are the exact names of tavrik.h ("TavrikGetStats"). Texts returned here are
// released with TavrikFreeString like every other result.

#include "tavrik.h"

#ifdef __cplusplus
extern "C" {
#endif

// Stops the session and the loopback measurement service, clears every script, fault, counter and
// piece of engine state, and makes delayed calls that are still waiting return "cancelled by test
// reset" without doing their work. The count of unreleased results is kept: a leak stays visible.
TAVRIK_API void TavrikTestReset(void);

// Scripted results. A queued result answers one call; queued results are used in order, before the
// standing result; without either the export does its real work. For TavrikIsAutostartInstalled
// the text is read as a decimal integer. Results are byte strings, so invalid UTF-8 can be
// scripted. A null standing result removes it.
TAVRIK_API void TavrikTestQueueResult(const char* exportName, const char* result);
TAVRIK_API void TavrikTestSetResult(const char* exportName, const char* result);

// Every later call of the export first waits this long (0 removes the delay). The wait holds no
// engine lock, so other exports answer meanwhile.
TAVRIK_API void TavrikTestSetDelay(const char* exportName, int32_t milliseconds);
// Ends the waits of calls that are delaying now; they go on with their work.
TAVRIK_API void TavrikTestReleaseDelays(void);

// How often the export was called since the last reset.
TAVRIK_API int32_t TavrikTestCallCount(const char* exportName);
// The arguments of the export's last call as a JSON array (texts as strings, truth values as
// integers); "[]" when it was not called.
TAVRIK_API char* TavrikTestLastArguments(const char* exportName);
// When the export's last call returned, in nanoseconds of the monotonic clock (the one
// std::chrono::steady_clock reads); -1 when it has not returned since the last reset. Benchmarks
// time what the client does after an engine call from it.
TAVRIK_API int64_t TavrikTestLastReturn(const char* exportName);

// Probe replies per server ("host:port"), for both probe exports: the reply, after a wait of
// `delayMilliseconds` (ended early by TavrikTestReleaseDelays). A null reply removes the script.
TAVRIK_API void TavrikTestSetProbeReply(const char* server, const char* reply,
                                        int32_t delayMilliseconds);

// Results handed out and not yet released; releases of pointers the engine did not hand out (or
// released twice).
TAVRIK_API int32_t TavrikTestOutstandingResults(void);
TAVRIK_API int32_t TavrikTestInvalidReleases(void);

// The folder that stands for the local application data folder (the log goes to
// <folder>/tavrik/tavrik.log); null returns to the environment's folder.
TAVRIK_API void TavrikTestSetLogFolder(const char* folder);

// Faults of the SOCKS5 listener.
enum TavrikTestSocksFault {
    TAVRIK_SOCKS_NORMAL = 0,
    // The greeting is answered 05 FF: no acceptable method.
    TAVRIK_SOCKS_REFUSE_NO_AUTH = 1,
    // CONNECT is answered with the reply code `parameter` (non-zero), then the connection closes.
    TAVRIK_SOCKS_CONNECT_REPLY = 2,
    // Only the first `parameter` bytes (0 to 9) of the CONNECT reply are sent, then it closes.
    TAVRIK_SOCKS_SHORT_REPLY = 3,
};
TAVRIK_API void TavrikTestSetSocksFault(int32_t fault, int32_t parameter);

// Faults of the measurement service, per measuring port (1 download, 2 upload, 3 echo), applied
// after the 4-byte header has been read.
enum TavrikTestMeasurementFault {
    TAVRIK_MEASURE_NORMAL = 0,
    // Stays open and silent: what arrives is discarded, nothing is sent, no count, no close.
    TAVRIK_MEASURE_STALL = 1,
    // Closes early: after `parameter` bytes sent (download), bytes received (upload) or echo
    // replies (echo); 0 closes right after the header.
    TAVRIK_MEASURE_CLOSE_EARLY = 2,
    // Upload only: receives as usual, then closes without sending the 8-byte count.
    TAVRIK_MEASURE_NO_UPLOAD_COUNT = 3,
    // Upload only: receives as usual, then reports `parameter` (0 or more) as the count of bytes
    // received.
    TAVRIK_MEASURE_UPLOAD_COUNT = 4,
};
TAVRIK_API void TavrikTestSetMeasurementFault(int32_t port, int32_t fault, int32_t parameter);
// Length of the download and upload phases in milliseconds in place of the header's seconds; 0
// returns to the header.
TAVRIK_API void TavrikTestSetMeasurementDuration(int32_t milliseconds);

// Later starts bind the SOCKS5 listener to this address ("127.0.0.1:0" for a free port) in place
// of the configuration's "listen", so that configurations with a fixed port can be started while
// that port is taken; null returns to the configuration's address.
TAVRIK_API void TavrikTestSetListenOverride(const char* listen);

// Runs the measurement service on three free loopback ports, for clients that connect directly
// instead of through the SOCKS5 listener: {"host": "127.0.0.1", "download": p, "upload": p,
// "echo": p}, or {"error": "..."}. Starting it again keeps the running one.
TAVRIK_API char* TavrikTestStartMeasurementService(void);
TAVRIK_API void TavrikTestStopMeasurementService(void);

#ifdef __cplusplus
}
#endif
