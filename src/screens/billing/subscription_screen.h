#pragma once

#include "core/clock.h"
#include "services/account/records/billing_records.h"
#include "toolkit/page.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class AccountProvider;
class Card;
class InviteCodeCard;
class PendingLoadView;
class PromoCodeCard;
class QVBoxLayout;

// The account's subscription (or its trial or free state), the way to the billing web pages, a
// promo code, a friend's invite code while the account has never paid, and the latest payments.
// It loads once when opened and again after a code was redeemed or on a pull; every figure comes
// from the account, and the clock gives "now" for the days left.
class SubscriptionScreen : public Page {
    Q_OBJECT

public:
    SubscriptionScreen(AccountProvider& account, const Clock& clock, QWidget* parent = nullptr);

    PendingLoadView* loadView() const { return _load; }

private:
    struct Data {
        std::optional<SubscriptionInfo> subscription;
        QList<PaymentRecord> payments;
    };
    static QCoro::Task<Data> _fetch(AccountProvider& account);
    bool _show(const Data& data);
    void _rebuild();
    void _refreshCards();
    void _replaceRecordCards();
    void _replaceStatusCard();
    void _replacePaymentsCard();
    void _openCabinet();
    Card* _statusCard();
    PromoCodeCard* _promoCard();
    InviteCodeCard* _inviteCard();
    Card* _paymentsCard();

    AccountProvider& _account;
    const Clock& _clock;
    PendingLoadView* _load;
    QWidget* _column;
    QVBoxLayout* _cards;
    QPointer<QWidget> _status;
    QPointer<PromoCodeCard> _promo;
    QPointer<InviteCodeCard> _invite;
    QPointer<QWidget> _payments;
    std::optional<Data> _data;
};
