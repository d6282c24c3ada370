#pragma once

#include "core/clock.h"
#include "screens/connect/banners/banner_frame.h"
#include "services/account/records/billing_records.h"

#include <optional>

class AccountProvider;
class BillingStrip;
class QPushButton;

// A strip over the connect screen while the subscription ends within a week or has ended, with a
// renew button; the button and a tap on the strip open the billing pages (see
// openBillingHandoff) on the billing page. Hidden otherwise. It follows the account.
class SubscriptionBanner : public BannerFrame {
    Q_OBJECT

public:
    enum class Form { none, endingSoon, ended };
    struct State {
        Form form = Form::none;
        // Whole days left, truncated toward zero and not yet limited for display.
        qint64 days = 0;
    };
    // The strip for `subscription` at `now`: ended once its status is "expired" or its end has
    // passed, ending soon while fewer than 8 whole days remain.
    static State stateFor(const std::optional<SubscriptionInfo>& subscription, Clock::WallTime now);

    SubscriptionBanner(AccountProvider& account, const Clock& clock, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    void _openBilling();

    AccountProvider& _account;
    const Clock& _clock;
    BillingStrip* _strip;
    QPushButton* _renew;
};
