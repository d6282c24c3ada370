#include "services/support/support_records.h"

#include "core/time_text.h"

#include <array>

using json_read::Json;

namespace {

// An integer, the integer part of a real, or a decimal text; 0 for anything else.
qint64 lenientNumber(const Json& object, std::string_view key) {
    const Json* value = json_read::member(object, key);
    if (!value) {
        return 0;
    }
    if (value->is_number_integer() || value->is_number_float()) {
        return json_read::truncatedInteger(object, key);
    }
    if (value->is_string()) {
        bool ok = false;
        const qint64 number = json_read::asString(*value, key).trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

// A time text; none for anything else, a text that does not parse included.
std::optional<Clock::WallTime> lenientTime(const Json& object, std::string_view key) {
    const Json* value = json_read::member(object, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const QString text = json_read::asString(*value, key);
    return text.isEmpty() ? std::nullopt : parseIsoTime(text);
}

// The wire text and the subject tag of each SupportType, in the enumeration's order.
struct TypeTexts {
    const char* wire;
    const char* tag;
};
constexpr std::array<TypeTexts, 3> kTypeTexts{{
    {"connection", "[Connection]"},
    {"billing", "[Billing]"},
    {"other", "[Other]"},
}};

} // namespace

QString supportTypeWire(SupportType type) {
    return QLatin1String(kTypeTexts.at(static_cast<size_t>(type)).wire);
}

QString supportTypeTag(SupportType type) {
    return QLatin1String(kTypeTexts.at(static_cast<size_t>(type)).tag);
}

nlohmann::ordered_json SupportContext::toMap() const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    const auto put = [&map](const char* key, const std::optional<QString>& value) {
        if (value && !value->isEmpty()) {
            map[key] = json_read::encodeUtf8(*value);
        }
    };
    put("app_version", appVersion);
    map["platform"] = "windows";
    put("tunnel_state", tunnelState);
    put("active_server", activeServer);
    put("active_strategy", activeStrategy);
    put("transport", transport);
    put("email", email);
    put("plan", plan);
    return map;
}

SupportTicketSummary SupportTicketSummary::fromJson(const Json& object) {
    json_read::requireObject(object, "ticket");
    json_read::string(object, "channel");
    json_read::string(object, "category");
    SupportTicketSummary ticket;
    ticket.id = json_read::string(object, "id");
    ticket.number = lenientNumber(object, "number");
    ticket.subject = json_read::string(object, "subject");
    ticket.status = json_read::string(object, "status", ticket.status);
    ticket.updatedAt = lenientTime(object, "updated_at");
    return ticket;
}

SupportTicketMessage SupportTicketMessage::fromJson(const Json& object) {
    json_read::requireObject(object, "message");
    SupportTicketMessage message;
    message.authorType = json_read::string(object, "author_type", message.authorType);
    message.body = json_read::string(object, "body");
    message.createdAt = lenientTime(object, "created_at");
    return message;
}

SupportTicketThread SupportTicketThread::fromJson(const Json& object) {
    json_read::requireObject(object, "thread");
    const Json* ticket = json_read::optObject(object, "ticket");
    return {SupportTicketSummary::fromJson(ticket ? *ticket : Json::object()),
            json_read::objectList<SupportTicketMessage>(object, "messages")};
}
