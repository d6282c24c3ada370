/*
 * Turns the account's subscription and the current time into one of three strip forms and shows
 * the matching texts. An account change runs refresh, which asks the static stateFor and then
 * hides the strip or fills it before showing it. No timer is started here, so the passing of time
 * shows only when refresh runs. The renew button and a tap on the strip end in the same billing
 * handoff.
 */
#include "screens/connect/banners/subscription_banner.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/connect/banners/billing_strip.h"
#include "services/account/account_provider.h"
#include "util/day_count.h"
#include "widgets/billing_handoff.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kSoonDays = 8;

} // namespace

SubscriptionBanner::State
SubscriptionBanner::stateFor(const std::optional<SubscriptionInfo>& subscription,
                             Clock::WallTime now) {
    if (!subscription) {
        return {};
    }
    const qint64 days = wholeDaysUntil(subscription->endAt, now);
    // Either sign is enough, so a subscription past its end counts as ended even if its status has
    // not caught up. The comparison is strict: at the very moment of endAt it is still ending
    // soon, with 0 days.
    if (subscription->status == u"expired"_s || now > subscription->endAt) {
        return {Form::ended, days};
    }
    // With 8 days and an hour left, days is 8 and the strip stays hidden; with 7 days and 23 hours
    // it is 7 and the strip appears.
    if (days >= kSoonDays) {
        return {Form::none, days};
    }
    return {Form::endingSoon, days};
}

SubscriptionBanner::SubscriptionBanner(AccountProvider& account, const Clock& clock,
                                       QWidget* parent)
    : BannerFrame(parent)
    , _account(account)
    , _clock(clock) {
    setObjectName(u"subscription-banner"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _strip = new BillingStrip(u"subscription-banner"_s, this);
    outer->addWidget(_strip);
    _renew = _strip->addButton(u"subscription-banner-renew"_s);
    connect(_renew, &QPushButton::clicked, this, &SubscriptionBanner::_openBilling);
    connect(_strip, &BillingStrip::tapped, this, &SubscriptionBanner::_openBilling);
    connect(&_account, &AccountProvider::changed, this, &SubscriptionBanner::refresh);
    followWindow();
}

void SubscriptionBanner::refresh() {
    const State state = stateFor(_account.subscription(), _clock.wallNow());
    if (state.form == Form::none) {
        setShown(false);
        return;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    if (state.form == Form::endingSoon) {
        _strip->setLook(BillingStrip::Tone::ending, Icon(u"schedule"_s, IconStyle::filled));
        if (t) {
            // The raw count goes through shownDayCount here, as stateFor does not limit it for
            // display.
            _strip->setTexts(t->subscriptionBannerExpiringSoon(shownDayCount(state.days)),
                             std::nullopt);
        }
    } else {
        _strip->setLook(BillingStrip::Tone::ended, Icon(u"lock_clock"_s, IconStyle::filled));
        if (t) {
            _strip->setTexts(t->subscriptionBannerExpiredTitle(),
                             t->subscriptionBannerExpiredBody());
        }
    }
    if (t) {
        _renew->setText(t->subscriptionRenew());
        _renew->setAccessibleName(t->subscriptionRenew());
    }
    // Comes last, so the strip appears with its look and texts already in place.
    setShown(true);
}

void SubscriptionBanner::_openBilling() {
    fireAndForget(openBillingHandoff(this, billing_return::kBilling), u"openBillingHandoff"_s);
}
