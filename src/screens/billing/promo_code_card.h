#pragma once

#include "screens/billing/titled_card.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class AccountProvider;
class AppLocalizations;
class BusyButton;
class PendingLoadView;
class TextField;

// The promo-code card of the subscription page: a code field, what the last try came to, and
// Apply. A redeemed code reloads the page (`load`). What the last try came to stays on the card,
// through the page's reloads and theme and language changes, until the next try; texts follow the
// language in place, so a typed code and an answer still on its way are kept.
class PromoCodeCard : public TitledCard {
    Q_OBJECT

public:
    PromoCodeCard(AccountProvider& account, PendingLoadView* load, QWidget* parent = nullptr);

    void retranslate(const AppLocalizations& t);

private:
    enum class Outcome { none, redeemed, refused };

    QCoro::Task<> _apply();
    void _showOutcome(const AppLocalizations& t);

    AccountProvider& _account;
    QPointer<PendingLoadView> _load;
    TextField* _field;
    ThemedLabel* _outcome;
    BusyButton* _submit;
    Outcome _state = Outcome::none;
    qint64 _benefitDays = 0;
    // The refusal's code; empty for a failure without one.
    QString _refusal;
};
