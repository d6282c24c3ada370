#pragma once

#include "core/clock.h"
#include "core/json_read.h"

#include <QList>
#include <QString>

#include <optional>

// One subscription of the account (elements of "subscriptions").
struct SubscriptionInfo {
    QString planCode;
    QString status = QStringLiteral("unknown");
    Clock::WallTime startAt;
    Clock::WallTime endAt;
    bool autoRenew = false;
    qint64 cycleMonths = 1;
    std::optional<Clock::WallTime> cancelledAt;

    static SubscriptionInfo fromJson(const json_read::Json& object);

    // 0 "active", 1 "trialing", 2 "past_due", 3 "cancelled", 4 "expired", 99 anything else.
    static int statusRank(const QString& status);
    // The lowest rank wins; among equal ranks the later start. None for an empty list.
    static std::optional<SubscriptionInfo> best(const QList<SubscriptionInfo>& subscriptions);
    // The best of the answer's "subscriptions": none when that is not a list; elements that are
    // not objects are skipped, but an object that does not read fails the whole answer.
    static std::optional<SubscriptionInfo> bestOf(const json_read::Json& answer);
};

// One payment (elements of "payments").
struct PaymentRecord {
    QString provider;
    qint64 amountCents = 0; // hundredths of the currency unit
    QString currency;
    QString status;
    Clock::WallTime createdAt;

    static PaymentRecord fromJson(const json_read::Json& object);
};
