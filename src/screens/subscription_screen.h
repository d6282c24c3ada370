#pragma once

#include "core/clock.h"
#include "services/account/records/billing_records.h"
#include "toolkit/page.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class AccountProvider;
class AppLocalizations;
class InviteCodeCard;
class PendingLoadView;
class PromoCard;
class QVBoxLayout;

// The account's subscription (or its trial or free state), the way to the billing web pages, a
// promo code, a friend's invite code while the account has never paid, and the latest payments.
// It loads once when opened and again after a code was redeemed or on a pull; every figure comes
// from the account, and the clock gives "now" for the days left.
class SubscriptionScreen : public Page {
    Q_OBJECT

public:
    // Payments shown at most, newest first as the server orders them.
    static constexpr int kShownPayments = 10;
    // A subscription that is not ending on its own warns this many whole days before its end.
    static constexpr qint64 kWarningDays = 7;

    struct Facts {
        // Whole days until the end, truncated toward zero; negative once it passed by a day.
        qint64 days = 0;
        // It ends on its own: cancelled, or its status says it ended.
        bool expiring = false;
        bool warning = false;
        bool cancelled = false;
    };
    static Facts factsFor(const SubscriptionInfo& subscription, Clock::WallTime now);
    static QString statusLabel(const AppLocalizations& t, const SubscriptionInfo& subscription);
    // "12.99 USD": two decimals, a point, no grouping, the currency in capitals.
    static QString amountText(const PaymentRecord& payment);
    // The local calendar date, "2026-07-04".
    static QString dateText(Clock::WallTime time);
    // An invite code as typed, with what a code cannot hold dropped.
    static QString inviteCodeFilter(const QString& text);

    SubscriptionScreen(AccountProvider& account, const Clock& clock, QWidget* parent = nullptr);

    PendingLoadView* loadView() const { return _load; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Data {
        std::optional<SubscriptionInfo> subscription;
        QList<PaymentRecord> payments;
    };
    static QCoro::Task<Data> _fetch(AccountProvider& account);
    bool _show(const Data& data);
    void _rebuild();
    void _refreshCards();
    void _replaceStatusCard();
    void _replacePaymentsCard();
    void _openCabinet();
    QWidget* _statusCard();
    PromoCard* _promoCard();
    InviteCodeCard* _inviteCard();
    QWidget* _paymentsCard();

    AccountProvider& _account;
    const Clock& _clock;
    PendingLoadView* _load;
    QWidget* _column;
    QVBoxLayout* _cards;
    QPointer<QWidget> _status;
    QPointer<PromoCard> _promo;
    QPointer<InviteCodeCard> _invite;
    QPointer<QWidget> _payments;
    std::optional<Data> _data;
};
