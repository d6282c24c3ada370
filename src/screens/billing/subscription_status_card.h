#pragma once

#include "core/clock.h"
#include "services/account/records/billing_records.h"
#include "services/account/records/me_response.h"

#include <functional>
#include <optional>

class AppLocalizations;
class Card;
class QWidget;

// The status card of the subscription page, drawn from the records as they stand `now`. With a
// subscription: its plan, a status chip, the end date, renewal and cycle, a warning while it ends
// within a week, and the button to manage it; without one: the trial, a lapsed access or the free
// plan, and the button to upgrade. Both buttons run `openBilling`. It holds nothing of the user's:
// the page builds it anew when the records, the language or the theme change.
Card* subscriptionStatusCard(const std::optional<SubscriptionInfo>& subscription,
                             const std::optional<MeResponse>& me, Clock::WallTime now,
                             const AppLocalizations& t, const std::function<void()>& openBilling,
                             QWidget* parent);
