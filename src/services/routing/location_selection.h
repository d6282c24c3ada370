#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Where the user wants to leave the network: an exit country, a city in it and one server in it,
// and the same for the entry, each optional. Nothing set means automatic choice. Immutable.
class LocationSelection {
public:
    struct Fields {
        std::optional<QString> country = std::nullopt;
        std::optional<QString> city = std::nullopt;
        // The location tree's server "id".
        std::optional<QString> server = std::nullopt;
        // This client's screens never set the entry; a stored one is kept and sent.
        std::optional<QString> entryCountry = std::nullopt;
        std::optional<QString> entryCity = std::nullopt;
        std::optional<QString> entryServer = std::nullopt;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // The empty selection: automatic choice.
    LocationSelection() = default;
    explicit LocationSelection(Fields fields)
        : _fields(std::move(fields)) {}

    // Each member read as text; missing or null leaves it absent. A member of another JSON type
    // (or a value that is not an object) fails the read with json_read::TypeError.
    static LocationSelection fromJson(const nlohmann::json& object);
    // Exactly the present members, in their fixed order; an empty text is written as such.
    nlohmann::ordered_json toJson() const;

    // All six members absent.
    bool isEmpty() const { return _fields == Fields{}; }

    const Fields& fields() const { return _fields; }
    const std::optional<QString>& country() const { return _fields.country; }
    const std::optional<QString>& city() const { return _fields.city; }
    const std::optional<QString>& server() const { return _fields.server; }
    const std::optional<QString>& entryCountry() const { return _fields.entryCountry; }
    const std::optional<QString>& entryCity() const { return _fields.entryCity; }
    const std::optional<QString>& entryServer() const { return _fields.entryServer; }

    friend bool operator==(const LocationSelection&, const LocationSelection&) = default;

private:
    Fields _fields;
};
