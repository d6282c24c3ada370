#pragma once

#include "services/http/http_client.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

// What the client keeps of the account's configuration, bounded by what each field is. The
// tunnel credentials and the bootstrap go into every server the configuration issues (the stored
// list keeps them once); a node's own members are kept once each.
namespace config_bounds {

// A shared key is a few dozen bytes; a few KiB leaves room for any key form.
inline constexpr size_t kMaxKeyBytes = 4096;
// Identifiers (the account's tunnel user, a node) are short tokens: a UUID takes 36 characters.
inline constexpr size_t kMaxIdChars = 256;
// The longest name DNS can carry.
inline constexpr size_t kMaxHostChars = 253;
inline constexpr unsigned kMaxPort = 65535;
// The engine's seeds for reaching the service when it is blocked: a few addresses.
inline constexpr size_t kMaxBootstrapBytes = 16 * 1024;
// The stored list of the account's servers never takes more of the settings file than twice what
// the configuration itself may. A server takes about what its node does in the configuration
// (its address, name and strategies; what all servers share is stored once), so an answer inside
// its bound fits: 5,000 ordinary servers take about 1 MB, with a key and a bootstrap at their
// bounds as well. A configuration past it is refused whole.
inline constexpr size_t kMaxStoredListBytes = 2 * size_t(body_limits::kConfiguration);

// Why a configuration is refused whole: a member copied into every server is out of its bound.
// None when every such member is within its bound or of another type (the conversion reports
// those).
std::optional<QString> refusalOf(const nlohmann::ordered_json& config);

// Why a node's server text ("host:port", "[v6]:port" or a host alone) cannot be kept: a host
// longer than a DNS name, or a port that is no number from 1 to 65535. None when it can.
std::optional<QString> serverFault(std::string_view server);

// What a stored JSON text takes in the settings file, where it is a text member: its bytes and an
// escape for every quote and backslash.
size_t storedFileSize(std::string_view json);

// The number of characters of a UTF-8 text.
size_t charCount(std::string_view utf8);
// Whether a UTF-8 text has more than `chars` characters.
bool longerThan(std::string_view utf8, size_t chars);

} // namespace config_bounds
