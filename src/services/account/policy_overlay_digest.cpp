/*
 * Feeds a JSON overlay into SHA-256 in a form where member order does not matter but list order
 * does. add marks an entry and walks it with the recursive _addValue; of takes the same path for a
 * whole list, so entries added one by one give the same digest as the finished list.
 */
#include "services/account/policy_overlay_digest.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using OrderedJson = nlohmann::ordered_json;

} // namespace

void PolicyOverlayDigest::add(const OrderedJson& entry) {
    _hash.addData(QByteArrayView("e", 1));
    _addValue(entry);
}

QByteArray PolicyOverlayDigest::result() const {
    return _hash.result();
}

QByteArray PolicyOverlayDigest::of(const OrderedJson* overlay) {
    PolicyOverlayDigest digest;
    // Nothing is hashed here, just as for an empty array, so an absent overlay, null and [] share
    // one digest.
    if (!overlay || overlay->is_null()) {
        return digest.result();
    }
    if (!overlay->is_array()) {
        // This mark keeps a lone value apart from a list holding that value as its only entry,
        // which begins with "e".
        digest._hash.addData(QByteArrayView("v", 1));
        digest._addValue(*overlay);
        return digest.result();
    }
    for (const OrderedJson& entry : *overlay) {
        digest.add(entry);
    }
    return digest.result();
}

void PolicyOverlayDigest::_addValue(const OrderedJson& value) {
    // Each value is marked by its kind and a text by its length first, so no two different
    // overlays read the same.
    const auto addText = [this](char kind, const std::string& text) {
        // A fixed 64-bit width keeps the length field the same size in every build. The key "ab"
        // is hashed as "k", eight bytes holding 2, then "ab".
        const std::uint64_t size = text.size();
        _hash.addData(QByteArrayView(&kind, 1));
        _hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        _hash.addData(QByteArrayView(text.data(), qsizetype(text.size())));
    };
    if (value.is_string()) {
        addText('s', value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        std::vector<OrderedJson::const_iterator> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) {
            members.push_back(it);
        }
        // ordered_json iterates in insertion order, so without sorting {"b":1,"a":2} and
        // {"a":2,"b":1} would differ. Iterators are sorted, which avoids copying the values.
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.key() < b.key(); });
        _hash.addData(QByteArrayView("{", 1));
        for (const auto& member : members) {
            addText('k', member.key());
            _addValue(member.value());
        }
        _hash.addData(QByteArrayView("}", 1));
    } else if (value.is_array()) {
        _hash.addData(QByteArrayView("[", 1));
        for (const OrderedJson& element : value) {
            _addValue(element);
        }
        _hash.addData(QByteArrayView("]", 1));
    } else {
        // Numbers, booleans and null are hashed by their JSON text, so 1 and 1.0 count as
        // different. The replace handler keeps dump from throwing on invalid UTF-8.
        addText('n', value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}
