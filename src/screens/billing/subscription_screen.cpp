#include "screens/billing/subscription_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "screens/billing/invite_code_card.h"
#include "screens/billing/payments_card.h"
#include "screens/billing/promo_code_card.h"
#include "screens/billing/subscription_status_card.h"
#include "services/account/account_provider.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/centred_column.h"
#include "toolkit/pending_load_view.h"
#include "widgets/billing_handoff.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog screenLog{u"[subscription_screen] "_s};

// Wider cards would only stretch their rows apart.
constexpr int kMaxContentWidth = 720;

} // namespace

SubscriptionScreen::SubscriptionScreen(AccountProvider& account, const Clock& clock,
                                       QWidget* parent)
    : Page(parent)
    , _account(account)
    , _clock(clock) {
    setObjectName(u"SubscriptionScreen"_s);
    _load = new PendingLoadView;
    _load->setObjectName(u"subscription-load"_s);
    _column = new QWidget;
    _cards = new QVBoxLayout(_column);
    _cards->setContentsMargins(16, 16, 16, 16);
    _cards->setSpacing(16);
    _load->setContent(centredColumn(_column, kMaxContentWidth));
    setBody(_load);
    // The status card without a subscription follows the account record.
    connect(&_account, &AccountProvider::changed, this, [this] {
        if (_data && !_data->subscription) {
            _replaceStatusCard();
        }
    });
    const std::function<QCoro::Task<Data>()> fetch = [&account] { return _fetch(account); };
    const std::function<bool(Data)> show = [this](Data data) { return _show(data); };
    _load->setLoader<Data>(fetch, show);
    // The status and payments cards hold nothing of the user's: they are drawn anew. The code
    // cards keep what is typed in them and the answers they wait for; only their texts change
    // (their colours follow the theme on their own).
    bindTexts(this, [this](const AppLocalizations& t) {
        setTitle(t.subscription());
        _replaceRecordCards();
        if (_promo) {
            _promo->retranslate(t);
        }
        if (_invite) {
            _invite->retranslate(t);
        }
    });
    bindTheme(this, [this](const TavrikTheme&) { _replaceRecordCards(); });
}

void SubscriptionScreen::_replaceRecordCards() {
    if (_data && _status) {
        _replaceStatusCard();
        _replacePaymentsCard();
    }
}

QCoro::Task<SubscriptionScreen::Data> SubscriptionScreen::_fetch(AccountProvider& account) {
    Data data;
    // The window (and its account) can go while a request is out.
    const QPointer<AccountProvider> alive(&account);
    try {
        co_await account.refreshMe();
        if (!alive) {
            co_return Data{};
        }
        co_await account.refreshSubscription();
        if (!alive) {
            co_return Data{};
        }
        data.payments = co_await account.listPayments();
        if (!alive) {
            co_return Data{};
        }
        data.subscription = account.subscription();
    } catch (const std::exception& error) {
        // Shown as no subscription and no payments.
        screenLog.line(u"load failed: "_s + QString::fromUtf8(error.what()));
        data = Data{};
    }
    co_return data;
}

bool SubscriptionScreen::_show(const Data& data) {
    const bool reload = _data.has_value() && _status && _payments;
    _data = data;
    if (reload) {
        _refreshCards();
    } else {
        _rebuild();
    }
    return true;
}

void SubscriptionScreen::_rebuild() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (t) {
        setTitle(t->subscription());
    }
    if (!_data || !t) {
        return;
    }
    while (QLayoutItem* item = _cards->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
    _status = _statusCard();
    _cards->addWidget(_status);
    _promo = _promoCard();
    _cards->addWidget(_promo);
    _invite = _data->payments.isEmpty() ? _inviteCard() : nullptr;
    if (_invite) {
        _cards->addWidget(_invite);
    }
    _payments = _paymentsCard();
    _cards->addWidget(_payments);
    _cards->addStretch(1);
}

void SubscriptionScreen::_refreshCards() {
    if (!AppLocalizations::of(this)) {
        return;
    }
    // A reload (the one after a redeemed code among them) keeps the code cards with what is
    // typed in them and the outcome they show; only what the records say is built anew.
    _replaceStatusCard();
    const bool invite = _data->payments.isEmpty();
    if (invite && !_invite) {
        _invite = _inviteCard();
        _cards->insertWidget(_cards->indexOf(_payments), _invite);
    } else if (!invite && _invite) {
        _invite->hide();
        _invite->deleteLater();
        _invite = nullptr;
    }
    _replacePaymentsCard();
}

namespace {

// Puts `fresh` where `old` stands and lets `old` go; a control of `old` that had the focus hands
// it to its namesake in `fresh`.
void replaceCard(QVBoxLayout* cards, QWidget* old, QWidget* fresh) {
    QWidget* focused = QApplication::focusWidget();
    const QString focusedName =
        focused && old->isAncestorOf(focused) ? focused->objectName() : QString();
    cards->insertWidget(cards->indexOf(old), fresh);
    old->hide();
    old->deleteLater();
    if (!focusedName.isEmpty()) {
        if (auto* namesake = fresh->findChild<QWidget*>(focusedName)) {
            namesake->setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace

void SubscriptionScreen::_replaceStatusCard() {
    if (!_status || !AppLocalizations::of(this)) {
        return;
    }
    // Only the status card: the code cards keep what is typed in them.
    QWidget* fresh = _statusCard();
    replaceCard(_cards, _status, fresh);
    _status = fresh;
}

void SubscriptionScreen::_replacePaymentsCard() {
    if (!_payments || !AppLocalizations::of(this)) {
        return;
    }
    QWidget* fresh = _paymentsCard();
    replaceCard(_cards, _payments, fresh);
    _payments = fresh;
}

void SubscriptionScreen::_openCabinet() {
    fireAndForget(openBillingHandoff(this, billing_return::kSubscription), u"openBillingHandoff"_s);
}

Card* SubscriptionScreen::_statusCard() {
    return subscriptionStatusCard(
        _data->subscription, _account.me(), _clock.wallNow(), *AppLocalizations::of(this),
        [this] { _openCabinet(); }, _column);
}

PromoCodeCard* SubscriptionScreen::_promoCard() {
    auto* card = new PromoCodeCard(_account, _load, _column);
    card->retranslate(*AppLocalizations::of(this));
    return card;
}

InviteCodeCard* SubscriptionScreen::_inviteCard() {
    auto* card = new InviteCodeCard(_account, _load, _column);
    card->retranslate(*AppLocalizations::of(this));
    return card;
}

Card* SubscriptionScreen::_paymentsCard() {
    return paymentsCard(_data->payments, *AppLocalizations::of(this), _column);
}
