#pragma once

#include "core/clock.h"
#include "core/json_read.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// What a support ticket is about, in the support form's order.
enum class SupportType { connection, billing, other };

// "connection", "billing", "other": the ticket's "category" on the wire.
QString supportTypeWire(SupportType type);
// "[Connection]", "[Billing]", "[Other]": the tag that opens the ticket's subject.
QString supportTypeTag(SupportType type);

// The diagnostics sent with a new ticket, gathered by the support form.
struct SupportContext {
    // The form puts the client's user-agent text here.
    std::optional<QString> appVersion;
    // Not sent: the ticket always says "windows".
    QString platform;
    // The name of the current tunnel state.
    QString tunnelState;
    std::optional<QString> activeServer;
    std::optional<QString> activeStrategy;
    std::optional<QString> transport;
    // Left out for an anonymous ticket.
    std::optional<QString> email;
    std::optional<QString> plan;

    // The texts under "app_version", "platform" ("windows", always), "tunnel_state",
    // "active_server", "active_strategy", "transport", "email" and "plan", in this order; a member
    // that is missing or empty is left out.
    nlohmann::ordered_json toMap() const;
};

// How opening a ticket went: created or not, and the ticket's number when the answer gave one.
struct SupportSubmitResult {
    bool ok = false;
    std::optional<qint64> number;
};

// The readers below share their rules: a text member of another type, a list entry that is not an
// object, or a record that is not an object fails the read (json_read::TypeError). Numbers accept
// an integer, a real (its integer part) or a decimal text, and read anything else as 0; times
// accept an ISO-8601 text and read anything else as none.

// One ticket of the user's (GET "/v1/support/tickets", and the head of a thread).
struct SupportTicketSummary {
    QString id;
    qint64 number = 0;
    QString subject;
    QString status = QStringLiteral("open");
    std::optional<Clock::WallTime> updatedAt;

    static SupportTicketSummary fromJson(const json_read::Json& object);
};

// One message of a ticket's thread.
struct SupportTicketMessage {
    // "user", "system", or anything else for the support desk.
    QString authorType = QStringLiteral("operator");
    QString body;
    std::optional<Clock::WallTime> createdAt;

    bool isUser() const { return authorType == QLatin1String("user"); }
    bool isSystem() const { return authorType == QLatin1String("system"); }

    static SupportTicketMessage fromJson(const json_read::Json& object);
};

// A ticket with its messages in the server's order (GET "/v1/support/tickets/<id>").
struct SupportTicketThread {
    SupportTicketSummary ticket;
    QList<SupportTicketMessage> messages;

    bool isClosed() const { return ticket.status == QLatin1String("closed"); }

    static SupportTicketThread fromJson(const json_read::Json& object);
};
