#pragma once

#include "core/clock.h"
#include "services/account/records/billing_records.h"
#include "services/account/records/me_response.h"

#include <QColor>
#include <QString>

#include <optional>

class AppLocalizations;
class TavrikTheme;

// The rules of the subscription page: what its status card says and in which colour, and how a
// payment reads. The page's cards only show these answers.

// Payments shown at most, in the order the server gave them.
inline constexpr int kShownPayments = 10;
// A subscription that is not ending on its own warns this many whole days before its end.
inline constexpr qint64 kSubscriptionWarningDays = 7;

// The colour a fact is shown in, by what it means; the cards read it from the theme in force.
enum class BillingTone { primary, trial, warning, error, muted };
QColor billingToneColor(BillingTone tone, const TavrikTheme& theme);

struct SubscriptionFacts {
    // Whole days until the end, truncated toward zero; negative once it passed by a day.
    qint64 days = 0;
    // It ends on its own: cancelled, or its status says it ended.
    bool expiring = false;
    bool warning = false;
    bool cancelled = false;
    BillingTone tone = BillingTone::primary;
};
SubscriptionFacts subscriptionFacts(const SubscriptionInfo& subscription, Clock::WallTime now);
QString subscriptionStatusLabel(const AppLocalizations& t, const SubscriptionInfo& subscription);

// What the status card says of an account the service lists no subscription for.
enum class PlanState { trial, lapsed, free };
struct PlanFacts {
    PlanState state = PlanState::free;
    // The trial's days left as its message shows them (0..999); 0 in the other states.
    int days = 0;
    BillingTone tone = BillingTone::primary;
};
PlanFacts planFacts(const std::optional<MeResponse>& me);

struct PaymentLook {
    BillingTone tone = BillingTone::muted;
    QString icon;
};
PaymentLook paymentLook(const QString& status);
// "12.99 USD": two decimals, a point, no grouping, the currency in capitals.
QString paymentAmountText(const PaymentRecord& payment);
// The local calendar date, "2026-07-04".
QString calendarDateText(Clock::WallTime time);
