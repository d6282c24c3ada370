#include "services/account/config_bounds.h"

#include "core/json_read.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace config_bounds {

namespace {

using OrderedJson = nlohmann::ordered_json;

// What a text takes in JSON: its bytes, its quotes and its escapes.
size_t textSize(const std::string& text) {
    size_t size = text.size() + 2;
    for (const char c : text) {
        switch (c) {
        case '"':
        case '\\':
        case '\b':
        case '\f':
        case '\n':
        case '\r':
        case '\t':
            size += 1;
            break;
        default:
            // "\u00XX"
            size += static_cast<unsigned char>(c) < 0x20 ? 5 : 0;
        }
    }
    return size;
}

// The commas between a container's `count` members.
size_t separators(size_t count) {
    return count > 0 ? count - 1 : 0;
}

// Whether `value` written as compact JSON takes more than `limit` bytes. Walked without recursion
// and left as soon as the limit is passed: the value may be nested as deep as its answer is long.
bool mayTakeMoreThan(const OrderedJson& value, size_t limit) {
    size_t size = 0;
    std::vector<const OrderedJson*> pending{&value};
    while (!pending.empty()) {
        const OrderedJson* next = pending.back();
        pending.pop_back();
        if (next->is_structured()) {
            size += 2 + separators(next->size());
            if (size > limit) {
                return true;
            }
            if (next->is_object()) {
                for (auto it = next->begin(); it != next->end(); ++it) {
                    // The key and its colon.
                    size += textSize(it.key()) + 1;
                    pending.push_back(&it.value());
                }
            } else {
                for (const OrderedJson& element : *next) {
                    pending.push_back(&element);
                }
            }
        } else if (next->is_string()) {
            size += textSize(next->get_ref<const std::string&>());
        } else {
            size += next->dump().size();
        }
        if (size > limit) {
            return true;
        }
    }
    return false;
}

} // namespace

size_t storedFileSize(std::string_view json) {
    size_t size = json.size();
    for (const char c : json) {
        size += c == '"' || c == '\\' ? 1 : 0;
    }
    return size;
}

bool longerThan(std::string_view utf8, size_t chars) {
    // A character takes at most four bytes: a long text is not counted through.
    return utf8.size() > chars && (utf8.size() > 4 * chars || charCount(utf8) > chars);
}

size_t charCount(std::string_view utf8) {
    size_t count = 0;
    for (const char c : utf8) {
        // Every byte but a continuation byte starts a character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::optional<QString> refusalOf(const OrderedJson& config) {
    if (!config.is_object()) {
        return std::nullopt;
    }
    if (const OrderedJson* tunnel = json_read::member(config, "tunnel");
        tunnel && tunnel->is_object()) {
        if (const OrderedJson* psk = json_read::member(*tunnel, "psk");
            psk && psk->is_string() && psk->get_ref<const std::string&>().size() > kMaxKeyBytes) {
            return u"tunnel.psk longer than %1 bytes"_s.arg(kMaxKeyBytes);
        }
        if (const OrderedJson* userId = json_read::member(*tunnel, "user_id");
            userId && userId->is_string() &&
            longerThan(userId->get_ref<const std::string&>(), kMaxIdChars)) {
            return u"tunnel.user_id longer than %1 characters"_s.arg(kMaxIdChars);
        }
    }
    if (const OrderedJson* bootstrap = json_read::member(config, "bootstrap");
        bootstrap && bootstrap->is_object() && mayTakeMoreThan(*bootstrap, kMaxBootstrapBytes)) {
        return u"bootstrap larger than %1"_s.arg(body_limits::text(kMaxBootstrapBytes));
    }
    return std::nullopt;
}

std::optional<QString> serverFault(std::string_view server) {
    std::string_view host = server;
    std::optional<std::string_view> port;
    if (!server.empty() && server.front() == '[') {
        const size_t close = server.find(']');
        if (close != std::string_view::npos) {
            host = server.substr(1, close - 1);
            const std::string_view rest = server.substr(close + 1);
            if (!rest.empty()) {
                port = rest.front() == ':' ? rest.substr(1) : rest;
            }
        }
    } else if (const size_t colon = server.rfind(':');
               colon != std::string_view::npos &&
               server.substr(0, colon).find(':') == std::string_view::npos) {
        // One colon parts host and port; more than one is an IPv6 address without a port.
        host = server.substr(0, colon);
        port = server.substr(colon + 1);
    }
    if (longerThan(host, kMaxHostChars)) {
        return u"host longer than %1 characters"_s.arg(kMaxHostChars);
    }
    if (port) {
        unsigned value = 0;
        bool digits = !port->empty() && port->size() <= 5;
        for (const char c : *port) {
            digits = digits && c >= '0' && c <= '9';
            value = digits ? value * 10 + unsigned(c - '0') : 0;
        }
        if (!digits || value < 1 || value > kMaxPort) {
            return u"port outside 1 to %1"_s.arg(kMaxPort);
        }
    }
    return std::nullopt;
}

} // namespace config_bounds
