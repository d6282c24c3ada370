// The account's routing policy as the control plane keeps it: what the routing policy reads at
// sign-in and writes whenever the user edits the personal rules or the routing mode.

#include "services/account/account_provider.h"

#include "core/json_read.h"
#include "core/state_error.h"
#include "services/engine/tavrik_bridge.h"

QCoro::Task<std::optional<nlohmann::ordered_json>> AccountProvider::fetchPolicyPref() {
    if (!signedIn()) {
        co_return std::nullopt;
    }
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<nlohmann::ordered_json> fetch = [service](QString token) {
        return service->getPolicy(std::move(token));
    };
    co_return co_await withAccessToken(fetch);
}

QCoro::Task<> AccountProvider::savePolicyOverlay(nlohmann::ordered_json overlay,
                                                 std::optional<QString> routingMode) {
    if (!_service) {
        throw StateError(QStringLiteral("server_url_missing"));
    }
    QPointer self(this);
    // Rules sent for one session must never land on another account, nor reach the engine once
    // their session is gone.
    const quint64 generation = _sessionGeneration;
    const auto stale = [&self, generation] {
        return !self || self->_sessionGeneration != generation;
    };
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<nlohmann::ordered_json> fetch = [service](QString token) {
        return service->getPolicy(std::move(token));
    };
    const nlohmann::json current(co_await withAccessToken(fetch));
    if (stale()) {
        co_return;
    }
    // The parts of the policy that the user does not edit here go back unchanged.
    json_read::requireObject(current, "policy");
    const QString overrideProfile = json_read::string(current, "override_profile");
    const bool disabled = json_read::boolean(current, "disabled");
    const QString overlayText = QString::fromUtf8(json_read::toText(overlay));
    const AccessOperation<void> update = [service, disabled, overlay = std::move(overlay),
                                          overrideProfile, routingMode](QString token) {
        return service->updatePolicy(std::move(token), disabled, overlay, overrideProfile,
                                     routingMode);
    };
    co_await withAccessToken(update);
    if (stale()) {
        co_return;
    }
    co_await TavrikBridge::setUserPolicyOverlay(disabled, overlayText);
}
