/*
 * Converts a location selection to and from JSON. One table pairs each key with a pointer to its
 * field, and both directions loop over it, so reading and writing cannot disagree on a key.
 */
#include "services/routing/location_selection.h"

#include "core/json_read.h"

#include <array>
#include <utility>

namespace {

using Member = std::optional<QString> LocationSelection::Fields::*;

// The members with their keys, in the order they are written.
constexpr std::array<std::pair<const char*, Member>, 6> kMembers{{
    {"country", &LocationSelection::Fields::country},
    {"city", &LocationSelection::Fields::city},
    {"server", &LocationSelection::Fields::server},
    {"entry_country", &LocationSelection::Fields::entryCountry},
    {"entry_city", &LocationSelection::Fields::entryCity},
    {"entry_server", &LocationSelection::Fields::entryServer},
}};

} // namespace

LocationSelection LocationSelection::fromJson(const nlohmann::json& object) {
    json_read::requireObject(object, "location selection");
    Fields fields;
    for (const auto& [key, member] : kMembers) {
        fields.*member = json_read::optString(object, key);
    }
    return LocationSelection(std::move(fields));
}

nlohmann::ordered_json LocationSelection::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, member] : kMembers) {
        // Presence decides, not content: a country "de" with an empty city gives
        // {"country":"de","city":""}, and reading that back yields an equal selection.
        // ordered_json keeps the table's order, where plain json would sort the keys.
        if (const std::optional<QString>& value = _fields.*member) {
            object[key] = json_read::encodeUtf8(*value);
        }
    }
    return object;
}
