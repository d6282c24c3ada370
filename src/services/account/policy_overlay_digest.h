#pragma once

#include <QByteArray>
#include <QCryptographicHash>

#include <nlohmann/json.hpp>

// What a routing-policy overlay holds, as a digest: two overlays share it when their entries hold
// the same members with the same values in the same order of entries, whatever order each entry
// wrote its members in (the client writes a rule's members in one order, the control plane may
// hand them back in another). It tells an overlay the engine already holds from a new one without
// keeping either. Made where the overlay is made or read, off the window's thread for a heavy one.
class PolicyOverlayDigest {
public:
    // The next entry of the list.
    void add(const nlohmann::ordered_json& entry);
    QByteArray result() const;

    // Of a whole overlay: a list by its entries, anything else as one value. The digest of an
    // overlay that is absent is the one of the empty list, which the engine is handed for it.
    static QByteArray of(const nlohmann::ordered_json* overlay);

private:
    void _addValue(const nlohmann::ordered_json& value);

    QCryptographicHash _hash{QCryptographicHash::Sha256};
};
