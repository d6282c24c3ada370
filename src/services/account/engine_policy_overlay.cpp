/*
 * Passes the account's policy overlay to the engine bridge and skips repeats, which it recognises
 * by the disabled flag and the digest, not the text. handNow sends at once, while handSoon parks
 * the newest overlay until a zero timer brings it back through handNow.
 */
#include "services/account/engine_policy_overlay.h"

#include "core/async/fire_and_forget.h"
#include "services/engine/tavrik_bridge.h"

#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> hand(bool disabled, QByteArray text) {
    co_await TavrikBridge::setUserPolicyOverlayUtf8(disabled, std::move(text));
}

} // namespace

EnginePolicyOverlay::EnginePolicyOverlay(QObject* parent)
    : QObject(parent) {}

bool EnginePolicyOverlay::holds(const Overlay& overlay) const {
    const auto same = [&](bool disabled, const QByteArray& digest) {
        return disabled == overlay.disabled && digest == overlay.digest;
    };
    // A waiting overlay outranks the held one, which it is about to replace: with A held and B
    // waiting, A counts as new.
    if (_waiting) {
        return same(_waiting->disabled, _waiting->digest);
    }
    return _held && same(_held->disabled, _held->digest);
}

void EnginePolicyOverlay::handNow(Overlay overlay) {
    // Must precede the check, or holds would compare with the waiting overlay and could skip one
    // never handed over.
    _waiting.reset();
    if (holds(overlay)) {
        return;
    }
    _held = Held{overlay.disabled, overlay.digest};
    fireAndForget(hand(overlay.disabled, std::move(overlay.text)), u"setUserPolicyOverlay"_s);
}

void EnginePolicyOverlay::handSoon(Overlay overlay) {
    if (holds(overlay)) {
        return;
    }
    const bool scheduled = _waiting.has_value();
    _waiting = std::move(overlay);
    // One timer serves several calls: A then B in the same turn hands over only B.
    if (!scheduled) {
        QTimer::singleShot(0, this, &EnginePolicyOverlay::_handWaiting);
    }
}

void EnginePolicyOverlay::_handWaiting() {
    if (std::optional<Overlay> waiting = std::exchange(_waiting, std::nullopt)) {
        handNow(std::move(*waiting));
    }
}
