#pragma once

#include "services/account/records/referral_records.h"
#include "toolkit/page.h"

#include <optional>

class AccountProvider;
class AppLocalizations;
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
    // Adds rows for the invited people after those shown, up to `upTo` of them.
    void _addInvited(const AppLocalizations& t, qsizetype upTo);

    AccountProvider& _account;
    PendingLoadView* _load;
    QWidget* _column;
    QVBoxLayout* _rows;
    std::optional<ReferralsInfo> _info;
    // A heavy account has invited thousands, and a row is a handful of widgets: rows are made
    // for the first of them, and for kInvitedStep more each time the list is scrolled to its end.
    static constexpr qsizetype kInvitedStep = 200;
    qsizetype _invitedWanted = kInvitedStep;
    qsizetype _invitedRows = 0;
    QWidget* _invitedCard = nullptr;
    QVBoxLayout* _invitedList = nullptr;
};
