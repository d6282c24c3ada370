#pragma once

#include <QByteArray>
#include <QObject>

#include <optional>

// The account's routing policy as the engine holds it: the overlay of the personal rules and
// whether the policy is switched off, handed over whenever it changes and never again while it
// does not. A save of the rules hands them to the engine, and the configuration that the control
// plane sends after it holds the same rules: taking them twice costs the engine, on the window's
// thread, a pass over a hundred thousand rules and more for nothing.
//
// The engine's answer is of no use here: what it refused is still counted as handed, since the
// same overlay would be refused again.
class EnginePolicyOverlay : public QObject {
    Q_OBJECT

public:
    struct Overlay {
        bool disabled = false;
        // The overlay's JSON text, as the engine takes it.
        QByteArray text;
        // PolicyOverlayDigest of what the text holds.
        QByteArray digest;
    };

    explicit EnginePolicyOverlay(QObject* parent = nullptr);

    // Hands `overlay` to the engine now, unless the engine holds it already. One waiting for the
    // next turn is older and is dropped.
    void handNow(Overlay overlay);
    // The same on the next turn of the window's thread: the configuration that brings it has just
    // been checked by the engine in this one, and each pass over a heavy policy gets a turn of its
    // own. A later overlay replaces one still waiting.
    void handSoon(Overlay overlay);

    // Whether the engine holds `overlay` (or is about to, from handSoon).
    bool holds(const Overlay& overlay) const;

private:
    void _handWaiting();

    struct Held {
        bool disabled = false;
        QByteArray digest;
    };
    std::optional<Held> _held;
    std::optional<Overlay> _waiting;
};
