#pragma once

#include "services/account/records/referral_records.h"
#include "toolkit/entry_list_model.h"
#include "toolkit/page.h"

#include <array>
#include <optional>

class AccountProvider;
class AppLocalizations;
class Card;
class EntryListView;
class PendingLoadView;
class ThemedLabel;

// How many people signed up with the account's invite code, the rewards pending and granted, and
// one row per invited person. It loads once when opened, and again on a pull or a retry.
class ReferralStatsScreen : public Page {
    Q_OBJECT

public:
    explicit ReferralStatsScreen(AccountProvider& account, QWidget* parent = nullptr);

    PendingLoadView* loadView() const { return _load; }

    // The invited people as the list shows them, one row each.
    EntryListView* invitedList() const { return _invited; }
    const QList<ReferredUser>& invited() const { return _people->records(); }

private:
    // Puts the record's counts and the catalogue's texts in place; the rows read theirs when drawn.
    void _apply();

    AccountProvider& _account;
    PendingLoadView* _load;
    std::optional<ReferralsInfo> _info;
    // The three counts and their captions: invited, pending, granted.
    std::array<ThemedLabel*, 3> _countValues{};
    std::array<ThemedLabel*, 3> _countCaptions{};
    ThemedLabel* _header;
    Card* _card;
    ThemedLabel* _empty;
    RecordListModel<ReferredUser>* _people;
    EntryListView* _invited;
};
