// The C exports of the engine. Each records its call for the test steering, waits a scripted
// delay, and answers a scripted result or does the engine's real work. Nothing may escape into the
// caller as a C++ exception.

#include "tavrik.h"

#include "engine.h"
#include "result_strings.h"
#include "steering.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

using tavrik::Engine;
using tavrik::ResultStrings;
using tavrik::Steering;

namespace {

// Handed back as an ordinary result text, so a caller whose call was cancelled gets a string to
// read and free like any other.
constexpr const char* kCancelled = "cancelled by test reset";

// Copies the argument, so the text no longer depends on the caller's buffer. Null becomes an empty
// string, which means the code behind the exports cannot tell the two apart.
std::string text(const char* argument) {
    return argument ? std::string(argument) : std::string();
}

// A text argument read in place: it is the caller's until the call returns, and a configuration or
// a policy runs to megabytes.
std::string_view view(const char* argument) {
    // Building a string_view from a null pointer is undefined behaviour, so null has to be turned
    // into an empty view here.
    return argument ? std::string_view(argument) : std::string_view();
}

// Turns a C++ exception from the work into a result text. A runtime_error saying "x" comes back as
// "internal engine error: x"; anything not derived from std::exception gets the bare sentence.
std::string guarded(const std::function<std::string()>& work) {
    try {
        return work();
    } catch (const std::exception& e) {
        return std::string("internal engine error: ") + e.what();
    } catch (...) {
        return "internal engine error";
    }
}

// The path shared by the exports that return text. The work runs before this returns, which is why
// the exports can pass lambdas that capture their locals and the caller's buffers by reference.
char* answer(const char* exportName, nlohmann::json arguments,
             const std::function<std::string()>& work) {
    // Entering the steering happens inside the guard too, so an exception thrown there also ends
    // up as a text. Cancellation is checked before the scripted result, and the real work runs
    // only when neither applies.
    const std::string result = guarded([&] {
        Steering::Entry entry = Steering::instance().enter(exportName, std::move(arguments));
        if (entry.cancelled) {
            return std::string(kCancelled);
        }
        return entry.result ? *entry.result : work();
    });
    // The result is allocated before the steering hears that the call is returning. Both steps
    // also happen for cancelled calls and for work that threw. The pointer belongs to the caller
    // until it is given to TavrikFreeString.
    char* handedOut = ResultStrings::instance().allocate(result);
    Steering::instance().returning(exportName);
    return handedOut;
}

// A second scripting point, reached only when the export itself had no scripted result. A scripted
// reply for this server wins; `cancelled` matters only when there is none, and the engine probes
// for real when neither is set.
std::string probe(const std::string& server) {
    bool cancelled = false;
    if (auto reply = Steering::instance().probeReply(server, cancelled)) {
        return *reply;
    }
    return cancelled ? std::string(kCancelled) : Engine::instance().probe(server);
}

} // namespace

extern "C" {

TAVRIK_API char* TavrikStartTunnel(const char* configJson) {
    const std::string config = text(configJson);
    return answer("TavrikStartTunnel", nlohmann::json::array({config}),
                  [&] { return Engine::instance().start(config, false); });
}

TAVRIK_API char* TavrikStartDesktopVPN(const char* configJson) {
    // Goes through the same engine call as TavrikStartTunnel; only the flag differs.
    const std::string config = text(configJson);
    return answer("TavrikStartDesktopVPN", nlohmann::json::array({config}),
                  [&] { return Engine::instance().start(config, true); });
}

TAVRIK_API char* TavrikStopTunnel(void) {
    return answer("TavrikStopTunnel", nlohmann::json::array(),
                  [] { return Engine::instance().stop(); });
}

TAVRIK_API char* TavrikGetConnectionState(void) {
    return answer("TavrikGetConnectionState", nlohmann::json::array(),
                  [] { return Engine::instance().connectionState(); });
}

TAVRIK_API char* TavrikGetStats(void) {
    return answer("TavrikGetStats", nlohmann::json::array(),
                  [] { return Engine::instance().stats(); });
}

TAVRIK_API char* TavrikGetListenAddr(void) {
    return answer("TavrikGetListenAddr", nlohmann::json::array(),
                  [] { return Engine::instance().listenAddress(); });
}

#if !defined(TAVRIK_ENGINE_WITHOUT_SET_KILL_SWITCH)
TAVRIK_API char* TavrikSetKillSwitch(int32_t on) {
    // The record keeps the number as it was passed, while the engine gets a yes or no: 2 is
    // recorded as 2 and arrives as true.
    return answer("TavrikSetKillSwitch", nlohmann::json::array({on}),
                  [&] { return Engine::instance().setKillSwitch(on != 0); });
}
#endif

TAVRIK_API char* TavrikSetDNSUpstream(const char* upstream) {
    const std::string value = text(upstream);
    return answer("TavrikSetDNSUpstream", nlohmann::json::array({value}),
                  [&] { return Engine::instance().setDnsUpstream(value); });
}

TAVRIK_API char* TavrikUpdateSplitTunnel(const char* addressesJson, const char* domainsJson) {
    // The work reads the caller's memory through these views, while the call record gets its own
    // copies, since it must not point into buffers that the caller may free after the call.
    const std::string_view addresses = view(addressesJson);
    const std::string_view domains = view(domainsJson);
    return answer("TavrikUpdateSplitTunnel",
                  nlohmann::json::array({std::string(addresses), std::string(domains)}),
                  [&] { return Engine::instance().updateSplitTunnel(addresses, domains); });
}

TAVRIK_API char* TavrikTestConnection(const char* server, const char* sni,
                                      const char* fingerprint) {
    // Only the server reaches the probe; the other arguments go into the call record alone.
    const std::string target = text(server);
    return answer("TavrikTestConnection",
                  nlohmann::json::array({target, text(sni), text(fingerprint)}),
                  [&] { return probe(target); });
}

TAVRIK_API char* TavrikTestConnectionFull(const char* server, const char* sni,
                                          const char* fingerprint, const char* transport,
                                          const char* psk) {
    const std::string target = text(server);
    return answer(
        "TavrikTestConnectionFull",
        nlohmann::json::array({target, text(sni), text(fingerprint), text(transport), text(psk)}),
        [&] { return probe(target); });
}

TAVRIK_API char* TavrikVerifyConfig(const char* configJson, const char* reserved) {
    const std::string_view config = view(configJson);
    return answer("TavrikVerifyConfig",
                  nlohmann::json::array({std::string(config), text(reserved)}),
                  [&] { return Engine::instance().verifyConfig(config); });
}

TAVRIK_API char* TavrikSetUserPolicyOverlay(int32_t policyDisabled, const char* overlayJson) {
    const std::string_view overlay = view(overlayJson);
    return answer(
        "TavrikSetUserPolicyOverlay", nlohmann::json::array({policyDisabled, std::string(overlay)}),
        [&] { return Engine::instance().setUserPolicyOverlay(policyDisabled != 0, overlay); });
}

TAVRIK_API char* TavrikSetPolicyCategoryEnabled(const char* code, int32_t on) {
    const std::string category = text(code);
    return answer("TavrikSetPolicyCategoryEnabled", nlohmann::json::array({category, on}),
                  [&] { return Engine::instance().setPolicyCategoryEnabled(category, on != 0); });
}

TAVRIK_API char* TavrikGetPolicyStatus(void) {
    return answer("TavrikGetPolicyStatus", nlohmann::json::array(),
                  [] { return Engine::instance().policyStatus(); });
}

TAVRIK_API char* TavrikInstallAutostart(const char* reserved) {
    return answer("TavrikInstallAutostart", nlohmann::json::array({text(reserved)}),
                  [] { return Engine::instance().installAutostart(); });
}

TAVRIK_API char* TavrikUninstallAutostart(void) {
    return answer("TavrikUninstallAutostart", nlohmann::json::array(),
                  [] { return Engine::instance().uninstallAutostart(); });
}

// Returns a number, so it cannot go through answer() and repeats the cancelled, scripted, real
// order itself. Each failure reads as 0, "not installed": a scripted result that is no number
// makes std::stol throw and lands in the catch below.
TAVRIK_API int32_t TavrikIsAutostartInstalled(void) {
    try {
        const Steering::Entry entry =
            Steering::instance().enter("TavrikIsAutostartInstalled", nlohmann::json::array());
        if (entry.cancelled) {
            return 0;
        }
        if (entry.result) {
            return static_cast<int32_t>(std::stol(*entry.result));
        }
        return Engine::instance().autostartInstalled() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

TAVRIK_API char* TavrikRecoverNetworking(void) {
    return answer("TavrikRecoverNetworking", nlohmann::json::array(),
                  [] { return Engine::instance().recoverNetworking(); });
}

// The counterpart of the allocation in answer(): results must come back here rather than go to the
// caller's own free, because ResultStrings manages their memory.
TAVRIK_API void TavrikFreeString(char* result) {
    ResultStrings::instance().release(result);
}

} // extern "C"
