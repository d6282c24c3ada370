/*
 * Turns account and billing records into what the subscription page shows: labels, icons, amounts,
 * dates and tones. A tone names a meaning, and billingToneColor() alone maps it to a theme colour,
 * so the rules need no theme. The functions keep no state, and the current time is passed in.
 */
#include "util/subscription_facts.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "util/day_count.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

// The switch has no default, so a compiler that checks enum switches can report a tone added
// without a colour. The final return serves a value outside the enum.
QColor billingToneColor(BillingTone tone, const TavrikTheme& theme) {
    switch (tone) {
    case BillingTone::primary:
        return theme.colors.primary;
    case BillingTone::trial:
        return theme.colors.onWarningContainer;
    case BillingTone::warning:
        return theme.colors.warning;
    case BillingTone::error:
        return theme.colors.error;
    case BillingTone::muted:
        return theme.colors.onSurfaceVariant;
    }
    return theme.colors.primary;
}

// The order matters: warning needs expiring and days, and the tone needs cancelled and warning. An
// uncancelled "active" subscription warns with 7 days left but not with 8, and still warns once
// the days are negative.
SubscriptionFacts subscriptionFacts(const SubscriptionInfo& subscription, Clock::WallTime now) {
    SubscriptionFacts facts;
    facts.days = wholeDaysUntil(subscription.endAt, now);
    facts.cancelled = subscription.cancelledAt.has_value();
    facts.expiring = facts.cancelled || subscription.status == u"cancelled"_s ||
                     subscription.status == u"expired"_s;
    facts.warning = !facts.expiring && facts.days <= kSubscriptionWarningDays;
    facts.tone = facts.cancelled ? BillingTone::error
                 : facts.warning ? BillingTone::warning
                                 : BillingTone::primary;
    return facts;
}

// A cancellation date outranks the status text, so an "active" subscription that has one reads as
// cancelled. A status not known here is shown untranslated, as the server sent it.
QString subscriptionStatusLabel(const AppLocalizations& t, const SubscriptionInfo& subscription) {
    const QString& status = subscription.status;
    if (subscription.cancelledAt || status == u"cancelled"_s) {
        return t.subscriptionStatusCancelled();
    }
    if (status == u"active"_s) {
        return t.subscriptionStatusActive();
    }
    if (status == u"trialing"_s) {
        return t.subscriptionStatusTrial();
    }
    if (status == u"past_due"_s) {
        return t.subscriptionStatusPastDue();
    }
    if (status == u"expired"_s) {
        return t.subscriptionStatusExpired();
    }
    return status;
}

// Trial is tested before lapsed access, so an account with both flags shows as a trial. With no
// account data the answer is free.
PlanFacts planFacts(const std::optional<MeResponse>& me) {
    if (me && me->isTrial) {
        return {PlanState::trial, shownDayCount(me->trialDaysLeft), BillingTone::trial};
    }
    if (me && me->accessLapsed()) {
        return {PlanState::lapsed, 0, BillingTone::error};
    }
    return {PlanState::free, 0, BillingTone::primary};
}

// Statuses are matched exactly, case included; one not listed gets the muted hourglass.
PaymentLook paymentLook(const QString& status) {
    if (status == u"succeeded"_s) {
        return {BillingTone::primary, u"check_circle"_s};
    }
    if (status == u"refunded"_s) {
        return {BillingTone::warning, u"replay"_s};
    }
    if (status == u"failed"_s) {
        return {BillingTone::error, u"cancel"_s};
    }
    return {BillingTone::muted, u"hourglass_top"_s};
}

// The amount is in hundredths: 1299 gives "12.99". QString::number ignores the locale, so the
// point stays a point.
QString paymentAmountText(const PaymentRecord& payment) {
    return QString::number(double(payment.amountCents) / 100.0, 'f', 2) + u' ' +
           payment.currency.toUpper();
}

QString calendarDateText(Clock::WallTime time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms.count()).toLocalTime().date();
    return u"%1-%2-%3"_s.arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}
