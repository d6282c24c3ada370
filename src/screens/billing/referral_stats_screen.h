#pragma once

#include "services/account/records/referral_records.h"
#include "toolkit/page.h"

#include <optional>

class AccountProvider;
class PendingLoadView;
class QVBoxLayout;

// How many people signed up with the account's invite code, the rewards pending and granted, and
// one row per invited person. It loads once when opened, and again on a pull or a retry.
class ReferralStatsScreen : public Page {
    Q_OBJECT

public:
    explicit ReferralStatsScreen(AccountProvider& account, QWidget* parent = nullptr);

    PendingLoadView* loadView() const { return _load; }

private:
    void _rebuild();

    AccountProvider& _account;
    PendingLoadView* _load;
    QWidget* _column;
    QVBoxLayout* _rows;
    std::optional<ReferralsInfo> _info;
};
