/*
 * Reads subscriptions and payments from JSON and picks the one subscription that represents the
 * account. bestOf reads the list and passes it to best, which orders by statusRank and then by
 * start time. Some members are read only for the reader's check and then dropped.
 */
#include "services/account/records/billing_records.h"

#include "services/account/records/record_time.h"

#include <algorithm>

using namespace json_read;

SubscriptionInfo SubscriptionInfo::fromJson(const Json& object) {
    requireObject(object, "subscription");
    // The id is demanded but not kept: a subscription without one does not read.
    requireString(object, "id");
    string(object, "provider");
    SubscriptionInfo info;
    info.planCode = string(object, "plan_code");
    // The fallback is the member's initial value, so the default is set in the struct alone:
    // "unknown" here, which ranks 99, and 1 for cycle_months.
    info.status = string(object, "status", info.status);
    info.startAt = record_time::required(object, "start_at");
    info.endAt = record_time::required(object, "end_at");
    info.autoRenew = boolean(object, "auto_renew");
    info.cycleMonths = truncatedInteger(object, "cycle_months", info.cycleMonths);
    info.cancelledAt = record_time::strict(object, "cancelled_at");
    return info;
}

int SubscriptionInfo::statusRank(const QString& status) {
    static const QStringList ranked{QStringLiteral("active"), QStringLiteral("trialing"),
                                    QStringLiteral("past_due"), QStringLiteral("cancelled"),
                                    QStringLiteral("expired")};
    // The position in the list is the rank, so inserting a status shifts those after it. The match
    // is exact: "Active" gets 99.
    const qsizetype rank = ranked.indexOf(status);
    return rank < 0 ? 99 : static_cast<int>(rank);
}

std::optional<SubscriptionInfo>
SubscriptionInfo::best(const QList<SubscriptionInfo>& subscriptions) {
    const auto better = [](const SubscriptionInfo& a, const SubscriptionInfo& b) {
        const int rankA = statusRank(a.status);
        const int rankB = statusRank(b.status);
        // An active subscription from January beats a trialing one from March, as 0 < 1; of two
        // active ones, March wins. On a full tie min_element keeps the first in the list.
        return rankA != rankB ? rankA < rankB : a.startAt > b.startAt;
    };
    const auto it = std::min_element(subscriptions.cbegin(), subscriptions.cend(), better);
    if (it == subscriptions.cend()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<SubscriptionInfo> SubscriptionInfo::bestOf(const Json& answer) {
    requireObject(answer, "answer");
    const auto it = answer.find("subscriptions");
    if (it == answer.end() || !it->is_array()) {
        return std::nullopt;
    }
    QList<SubscriptionInfo> subscriptions;
    for (const Json& element : *it) {
        if (element.is_object()) {
            subscriptions.append(fromJson(element));
        }
    }
    // When no element was an object the list is empty and the result is none, the same as for a
    // missing "subscriptions".
    return best(subscriptions);
}

PaymentRecord PaymentRecord::fromJson(const Json& object) {
    requireObject(object, "payment");
    requireString(object, "id");
    // Read for its check only; the payment does not keep which subscription it belongs to.
    string(object, "subscription_id");
    PaymentRecord payment;
    payment.provider = string(object, "provider");
    payment.amountCents = truncatedInteger(object, "amount_cents");
    payment.currency = string(object, "currency");
    payment.status = string(object, "status");
    payment.createdAt = record_time::required(object, "created_at");
    return payment;
}
