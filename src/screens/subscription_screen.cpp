/*
 * Builds the subscription page as a column of cards: status, promo code, invite code while no
 * payment is on record, and payment history. The load view runs _fetch and hands the result to
 * _show, which builds the whole column the first time and afterwards replaces the cards drawn from
 * records. The two code cards survive those reloads, because they hold typed text and requests in
 * flight. An accepted code makes its card refresh the load view, which leads back through _fetch
 * and _show. Code that resumes after an await checks a QPointer before it touches an object that
 * may have gone.
 */
#include "screens/subscription_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/account/control_plane_errors.h"
#include "theme/tavrik_theme.h"
#include "toolkit/busy_button.h"
#include "toolkit/card.h"
#include "toolkit/icon_view.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"
#include "util/day_count.h"
#include "widgets/billing_handoff.h"
#include "widgets/centred_column.h"
#include "widgets/redeem_errors.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog screenLog{u"[subscription_screen] "_s};

// Wider cards would only stretch their rows apart.
constexpr int kMaxContentWidth = 720;

// fromRgba reads 0xAARRGGBB, so the leading FF is full opacity. Both colours are the same in every
// theme.
const QColor kTrialAmber = QColor::fromRgba(0xFF8A6D00);
const QColor kWarningOrange = QColor::fromRgba(0xFFFF9800);
// Backgrounds of the chip and the warning box are the foreground colour at 12% opacity, so the two
// always match.
constexpr qreal kChipOpacity = 0.12;

// Adapts a plain colour to the callback that colour roles expect. The colour is captured by value
// and the theme ignored, so a widget using it changes colour only when its card is built again.
ThemeColor fixed(const QColor& color) {
    return [color](const TavrikTheme&) { return color; };
}

QColor muted(const TavrikTheme& theme) {
    return theme.colors.onSurfaceVariant;
}

// Plain text keeps server strings such as plan codes from being read as markup. Without a weight
// the style's own weight stands. Labels wrap by default, and callers with short values switch that
// off.
ThemedLabel* label(const QString& text, TextStyle style, QWidget* parent,
                   std::optional<int> weight = std::nullopt) {
    auto* l = new ThemedLabel(text, style, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (weight) {
        l->setTextStyle(style, weight);
    }
    alignToStartEdge(l);
    return l;
}

// Borrowed pointers into a card built by titledCard. The card owns the objects, so the struct can
// be dropped freely but must not be used after the card is gone.
struct TitledCard {
    QVBoxLayout* column;
    IconView* icon;
    ThemedLabel* title;
};

// A card with a column of content and a heading row of an icon and a title.
TitledCard titledCard(Card* card, const Icon& icon, const ThemeColor& iconColor,
                      const QString& title) {
    // Constructing the layout with the card installs it as the card's layout, so a card can go
    // through here only once.
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* iconView = new IconView(icon, 22, card);
    iconView->setColorRole(iconColor);
    head->addWidget(iconView, 0, Qt::AlignVCenter);
    ThemedLabel* heading = label(title, TextStyle::titleMedium, card, 600);
    // The stretch gives the heading all the width the icon leaves, so a long title wraps instead
    // of widening the card.
    head->addWidget(heading, 1);
    column->addLayout(head);
    return {column, iconView, heading};
}

// Passed as a function and not as a colour, so that a widget living through a theme change can be
// given the new theme's value.
QColor primaryColour(const TavrikTheme& theme) {
    return theme.colors.primary;
}

QColor errorColour(const TavrikTheme& theme) {
    return theme.colors.error;
}

// The icon is rendered in the theme's colour at the time of the call and does not follow later
// changes. The cards that hold such a button are rebuilt on a palette change.
QPushButton* cabinetButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", u"filled"_s);
    button->setIcon(
        Icon(u"open_in_new"_s, IconStyle::filled).icon(TavrikTheme::of(parent).colors.onPrimary));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    return button;
}

} // namespace

// The promo-code card. What the last try came to stays on it, through the screen's reloads and
// theme and language changes, until the next try; texts follow the language in place, so a typed
// code and an answer still on its way are kept.
class PromoCard : public Card {
public:
    // Leaves every text empty; retranslate must follow before the card is shown, as _promoCard
    // does.
    PromoCard(AccountProvider& account, PendingLoadView* load, QWidget* parent)
        : Card(parent)
        , _account(account)
        , _load(load) {
        setObjectName(u"subscription-promo"_s);
        const TitledCard parts =
            titledCard(this, Icon(u"local_offer"_s, IconStyle::filled), primaryColour, QString());
        _title = parts.title;
        _field = new TextField(QString(), this);
        _field->setObjectName(u"redeem-promo-code"_s);
        parts.column->addWidget(_field);
        _outcome = label(QString(), TextStyle::bodySmall, this);
        _outcome->setObjectName(u"redeem-promo-outcome"_s);
        _outcome->hide();
        parts.column->addWidget(_outcome);
        _submit = new BusyButton(QString(), this);
        _submit->setObjectName(u"redeem-promo-submit"_s);
        _submit->setProperty("variant", u"filled"_s);
        parts.column->addWidget(_submit);
        _submit->setOperation([this] { return _apply(); });
        // Return in the field goes through the button, so typing and clicking start the same
        // operation.
        connect(_field, &TextField::returnPressed, _submit, &BusyButton::trigger);
    }

    // The outcome is worded again from the stored state, day count and refusal code, not from the
    // text on screen, so an old answer also appears in the new language.
    void retranslate(const AppLocalizations& t) {
        _title->setText(t.promoCode());
        _field->setLabel(t.promoCodeHint());
        _submit->setLabel(t.promoApply());
        _showOutcome(t);
    }

private:
    // Besides a refusal by the server, refused covers failures that carry no code, such as any
    // other exception; _refusal is then empty.
    enum class Outcome { none, redeemed, refused };

    // Sends the code, records the outcome and, on success, reloads the page. Until the check of
    // self after the request, only locals and the log may be used, because the card can be deleted
    // while the coroutine waits.
    QCoro::Task<> _apply() {
        QPointer self(this);
        const QString code = _field->text().trimmed();
        // Blank input sends nothing and leaves the previous outcome in view.
        if (code.isEmpty()) {
            co_return;
        }
        _field->setEnabled(false);
        // Resetting the state as well as hiding the label matters: a language change during the
        // request calls _showOutcome, which would otherwise bring the old answer back.
        _state = Outcome::none;
        _outcome->hide();
        std::optional<PromoRedemption> redemption;
        QString refusal;
        try {
            // The handlers only fill in locals. A co_await is not allowed inside a catch block, so
            // the follow-up work waits until after them.
            redemption = co_await _account.redeemPromo(code);
        } catch (const ApiException& error) {
            // Keeps the code for promoErrorText. This handler stands before the general one so
            // that the code is not lost there.
            refusal = error.message();
        } catch (const std::exception& error) {
            screenLog.line(u"promo failed: "_s + QString::fromUtf8(error.what()));
        }
        if (!self) {
            co_return;
        }
        _field->setEnabled(true);
        _state = redemption ? Outcome::redeemed : Outcome::refused;
        // Set back to zero on a refusal, so the day count never outlives the redemption it came
        // from.
        _benefitDays = redemption ? redemption->benefitDays : 0;
        _refusal = refusal;
        if (const AppLocalizations* t = AppLocalizations::of(this)) {
            _showOutcome(*t);
        }
        // Only an accepted code is cleared; a refused one stays in the field to be corrected.
        if (redemption) {
            _field->setText(QString());
            if (_load) {
                // Nothing after this await touches the card, so self needs no second check.
                co_await _load->refresh();
            }
        }
    }

    // Safe to repeat at any time: it derives the label wholly from the stored state. With no
    // outcome it just hides the label and leaves its old text unseen.
    void _showOutcome(const AppLocalizations& t) {
        _outcome->setVisible(_state != Outcome::none);
        if (_state == Outcome::redeemed) {
            // A benefit of 30 days names the number; 0 days, for a code that grants something else
            // or gives no count, falls back to the general message.
            _outcome->setText(_benefitDays >= 1 ? t.promoSuccessDays(int(_benefitDays))
                                                : t.promoSuccessGeneric());
            _outcome->setColorRole(primaryColour);
        } else if (_state == Outcome::refused) {
            _outcome->setText(promoErrorText(t, _refusal));
            _outcome->setColorRole(errorColour);
        }
    }

    AccountProvider& _account;
    // Guarded, because the load view may be destroyed while a request is out.
    QPointer<PendingLoadView> _load;
    ThemedLabel* _title;
    TextField* _field;
    ThemedLabel* _outcome;
    BusyButton* _submit;
    Outcome _state = Outcome::none;
    qint64 _benefitDays = 0;
    // The refusal's code; empty for a failure without one.
    QString _refusal;
};

// The invite-code card, offered while the account has never paid. Like the promo card it keeps
// its code, its answer and its applied state through reloads and theme and language changes.
class InviteCodeCard : public Card {
public:
    // Builds two alternative bodies under one heading: the form, shown at first, and the
    // confirmation row, hidden until a code is accepted. Texts stay empty until retranslate is
    // called.
    InviteCodeCard(AccountProvider& account, PendingLoadView* load, QWidget* parent)
        : Card(parent)
        , _account(account)
        , _load(load) {
        setObjectName(u"subscription-invite"_s);
        const TitledCard parts =
            titledCard(this, Icon(u"card_giftcard"_s, IconStyle::filled), primaryColour, QString());
        _title = parts.title;
        _subtitle = label(QString(), TextStyle::bodySmall, this);
        _subtitle->setColorRole(muted);
        parts.column->addWidget(_subtitle);
        // The field and the button share one container, so success can remove both with a single
        // hide.
        _form = new QWidget(this);
        auto* formColumn = new QVBoxLayout(_form);
        formColumn->setContentsMargins(0, 0, 0, 0);
        formColumn->setSpacing(8);
        _field = new TextField(QString(), _form);
        _field->setObjectName(u"redeem-referral-code"_s);
        // Drops unsuitable characters as they are entered. Case is left alone here and raised in
        // _apply.
        _field->setFilter(&SubscriptionScreen::inviteCodeFilter);
        formColumn->addWidget(_field);
        _submit = new BusyButton(QString(), _form);
        _submit->setObjectName(u"redeem-referral-submit"_s);
        _submit->setProperty("variant", u"filled"_s);
        formColumn->addWidget(_submit);
        parts.column->addWidget(_form);
        _applied = new QWidget(this);
        _applied->setObjectName(u"redeem-referral-applied"_s);
        auto* appliedRow = new QHBoxLayout(_applied);
        appliedRow->setContentsMargins(0, 0, 0, 0);
        auto* check = new IconView(Icon(u"check_circle"_s, IconStyle::filled), 20, _applied);
        check->setColorRole(primaryColour);
        appliedRow->addWidget(check);
        _appliedText = label(QString(), TextStyle::bodyMedium, _applied);
        _appliedText->setColorRole(primaryColour);
        appliedRow->addWidget(_appliedText, 1);
        _applied->hide();
        parts.column->addWidget(_applied);
        _submit->setOperation([this] { return _apply(); });
        connect(_field, &TextField::returnPressed, _submit, &BusyButton::trigger);
    }

    // Also sets the text of the hidden confirmation row, so it is already in the right language
    // when a code is accepted.
    void retranslate(const AppLocalizations& t) {
        _title->setText(t.referralRedeemTitle());
        _subtitle->setText(t.referralRedeemSubtitle());
        _field->setLabel(t.referralCodeLabel());
        _submit->setLabel(t.referralRedeemApply());
        _appliedText->setText(t.referralRedeemApplied());
        _showRefusal(t);
    }

private:
    // Follows the same course as the promo card, but a refusal appears as the field's error and
    // success swaps the form for the confirmation. The code is trimmed and upper-cased first, so
    // "ab-12" is sent as "AB-12".
    QCoro::Task<> _apply() {
        QPointer self(this);
        const QString code = _field->text().trimmed().toUpper();
        if (code.isEmpty()) {
            co_return;
        }
        _field->setEnabled(false);
        // Cleared before the request, so a language change while waiting does not put the previous
        // error back.
        _refusal.reset();
        _field->setErrorText(QString());
        // The call's result is not used; getting past it without an exception is what counts as
        // success.
        bool done = false;
        QString refusal;
        try {
            co_await _account.redeemReferral(code);
            done = true;
        } catch (const ApiException& error) {
            refusal = error.message();
        } catch (const std::exception& error) {
            screenLog.line(u"invite code failed: "_s + QString::fromUtf8(error.what()));
        }
        if (!self) {
            co_return;
        }
        _field->setEnabled(true);
        if (done) {
            // Nothing in this card shows the form again, so the confirmation lasts as long as the
            // card does.
            _form->hide();
            _applied->show();
            if (_load) {
                // This reload may find a payment and schedule this very card for deletion, so
                // nothing of the card may be used after the await.
                co_await _load->refresh();
            }
            co_return;
        }
        // Set even when the code is empty: an empty string still means a failed try, while an
        // unset optional means there is no error to show.
        _refusal = refusal;
        if (const AppLocalizations* t = AppLocalizations::of(this)) {
            _showRefusal(*t);
        }
    }

    void _showRefusal(const AppLocalizations& t) {
        _field->setErrorText(_refusal ? referralRedeemErrorText(t, *_refusal) : QString());
    }

    AccountProvider& _account;
    QPointer<PendingLoadView> _load;
    ThemedLabel* _title;
    ThemedLabel* _subtitle;
    QWidget* _form;
    TextField* _field;
    BusyButton* _submit;
    QWidget* _applied;
    ThemedLabel* _appliedText;
    // The last refusal's code (empty for a failure without one), until the next try.
    std::optional<QString> _refusal;
};

// Works out the day count and flags from the record and the given time alone. A cancellation date
// sets both cancelled and expiring; the status words "cancelled" and "expired" set only expiring.
// The warning is kept for subscriptions not already ending, so one that is cancelled never warns,
// however few days remain.
SubscriptionScreen::Facts SubscriptionScreen::factsFor(const SubscriptionInfo& subscription,
                                                       Clock::WallTime now) {
    Facts facts;
    facts.days = wholeDaysUntil(subscription.endAt, now);
    facts.cancelled = subscription.cancelledAt.has_value();
    facts.expiring = facts.cancelled || subscription.status == u"cancelled"_s ||
                     subscription.status == u"expired"_s;
    facts.warning = !facts.expiring && facts.days <= kWarningDays;
    return facts;
}

// The cancellation date outranks the status: a record that is still "active" but has a date reads
// as cancelled. A status not listed here is shown exactly as received.
QString SubscriptionScreen::statusLabel(const AppLocalizations& t,
                                        const SubscriptionInfo& subscription) {
    const QString& status = subscription.status;
    if (subscription.cancelledAt || status == u"cancelled"_s) {
        return t.subscriptionStatusCancelled();
    }
    if (status == u"active"_s) {
        return t.subscriptionStatusActive();
    }
    if (status == u"trialing"_s) {
        return t.subscriptionStatusTrial();
    }
    if (status == u"past_due"_s) {
        return t.subscriptionStatusPastDue();
    }
    if (status == u"expired"_s) {
        return t.subscriptionStatusExpired();
    }
    return status;
}

// Divides by 100 and always prints two decimals with a point, whatever the locale: 1999 with "usd"
// gives "19.99 USD", and 500 gives "5.00 USD".
QString SubscriptionScreen::amountText(const PaymentRecord& payment) {
    return QString::number(double(payment.amountCents) / 100.0, 'f', 2) + u' ' +
           payment.currency.toUpper();
}

// Gives the calendar day in the user's time zone, so an instant late in the evening UTC can fall
// on the next day further east. Month and day are padded to two digits: month 3, day 5 ends in
// "-03-05".
QString SubscriptionScreen::dateText(Clock::WallTime time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms.count()).toLocalTime().date();
    return u"%1-%2-%3"_s.arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Keeps ASCII letters, digits, underscore and hyphen, in their order and case. "AB 12-é" becomes
// "AB12-"; text without such characters becomes empty.
QString SubscriptionScreen::inviteCodeFilter(const QString& text) {
    QString kept;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '_' || u == '-') {
            kept.append(c);
        }
    }
    return kept;
}

// Sets up the empty column and the loader; the cards themselves appear with the first result that
// _show receives.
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
        // Before the first load there is no card to replace, and with a subscription the card
        // draws nothing from the account record.
        if (_data && !_data->subscription) {
            _replaceStatusCard();
        }
    });
    // Captures the account and not the screen: _fetch is given everything it needs, and only the
    // show callback touches widgets.
    const std::function<QCoro::Task<Data>()> fetch = [&account] { return _fetch(account); };
    const std::function<bool(Data)> show = [this](Data data) { return _show(data); };
    _load->setLoader<Data>(fetch, show);
}

void SubscriptionScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() != QEvent::LanguageChange && event->type() != QEvent::PaletteChange) {
        return;
    }
    // Without localizations no card can be built, since the builders dereference them, so the
    // event is left at that.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    // The title is set ahead of the data check so that it is right even before the first load.
    setTitle(t->subscription());
    if (!_data || !_status) {
        return;
    }
    // The status and payments cards hold nothing of the user's: they are drawn anew. The code
    // cards keep what is typed in them and the answers they wait for; only their texts change
    // (their colours follow the theme on their own).
    _replaceStatusCard();
    _replacePaymentsCard();
    if (event->type() == QEvent::LanguageChange) {
        if (_promo) {
            _promo->retranslate(*t);
        }
        if (_invite) {
            _invite->retranslate(*t);
        }
    }
}

// Makes the three requests one after another and checks after each that the account still exists
// before using it again. The account record is not part of Data: refreshMe updates it in the
// account, where the status card reads it. Failures derived from std::exception become an empty
// result rather than reaching the load view.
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
        // Taken from the account only after its refresh and the last check that it is still there.
        data.subscription = account.subscription();
    } catch (const std::exception& error) {
        // Shown as no subscription and no payments.
        screenLog.line(u"load failed: "_s + QString::fromUtf8(error.what()));
        // Drops anything already filled in, so the page never mixes part of a failed load with
        // defaults.
        data = Data{};
    }
    co_return data;
}

bool SubscriptionScreen::_show(const Data& data) {
    // Judged before _data is overwritten. Data alone is not enough: if an earlier build stopped
    // for lack of localizations there are no cards to refresh, and the column must be built in
    // full.
    const bool reload = _data.has_value() && _status && _payments;
    _data = data;
    if (reload) {
        _refreshCards();
    } else {
        _rebuild();
    }
    return true;
}

// Discards every card, the code cards included, and builds the column from _data. What is typed in
// them would be lost, which is why a reload goes through _refreshCards instead.
void SubscriptionScreen::_rebuild() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (t) {
        setTitle(t->subscription());
    }
    if (!_data || !t) {
        return;
    }
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    // The stretch at the end is an item without a widget.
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
    // A null pointer records that the card is absent; _refreshCards and changeEvent both rely on
    // it.
    _invite = _data->payments.isEmpty() ? _inviteCard() : nullptr;
    if (_invite) {
        _cards->addWidget(_invite);
    }
    _payments = _paymentsCard();
    _cards->addWidget(_payments);
    // Takes up the spare height, keeping the cards at the top. Later cards must therefore be
    // inserted by index, not appended.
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
        // Takes the payments card's place and pushes it down: with status at 0, promo at 1 and
        // payments at 2, the invite card lands at 2 and payments moves to 3.
        _invite = _inviteCard();
        _cards->insertWidget(_cards->indexOf(_payments), _invite);
    } else if (!invite && _invite) {
        // Hidden at once because deleteLater acts only when control returns to the event loop. The
        // delay matters, as the card's own _apply may be what is awaiting this reload.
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
    // Read before the old card is hidden, since hiding a widget takes the focus away from it.
    QWidget* focused = QApplication::focusWidget();
    const QString focusedName =
        focused && old->isAncestorOf(focused) ? focused->objectName() : QString();
    // The old card moves one place down and stays in the layout, hidden, until its deletion
    // removes it.
    cards->insertWidget(cards->indexOf(old), fresh);
    old->hide();
    old->deleteLater();
    if (!focusedName.isEmpty()) {
        // A namesake may be missing, for instance when the upgrade button gives way to the manage
        // button; the focus is then not handed on.
        if (auto* namesake = fresh->findChild<QWidget*>(focusedName)) {
            namesake->setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace

// Does nothing before the first build, so the account signal and change events may call it at any
// time.
void SubscriptionScreen::_replaceStatusCard() {
    if (!_status || !AppLocalizations::of(this)) {
        return;
    }
    // Only the status card: the code cards keep what is typed in them.
    QWidget* fresh = _statusCard();
    replaceCard(_cards, _status, fresh);
    // Updated last, because replaceCard finds the position through the old pointer.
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

// A click handler cannot await, so the coroutine is started on its own and the slot returns at
// once. Both the upgrade and the manage button lead here.
void SubscriptionScreen::_openCabinet() {
    fireAndForget(openBillingHandoff(this, billing_return::kSubscription), u"openBillingHandoff"_s);
}

// Needs _data and localizations, which its callers check. Returns a card parented to the column
// but not yet placed in its layout. Without a subscription it describes the account's access; with
// one it lists the plan's details. Colours and day counts are fixed at build time, so any change
// calls for a new card.
QWidget* SubscriptionScreen::_statusCard() {
    const AppLocalizations& t = *AppLocalizations::of(this);
    const TavrikTheme& theme = TavrikTheme::of(this);
    auto* card = new Card(_column);
    card->setObjectName(u"subscription-status"_s);
    if (!_data->subscription) {
        const std::optional<MeResponse>& me = _account.me();
        Icon icon(u"workspace_premium"_s, IconStyle::filled);
        QColor accent = theme.colors.primary;
        QString title = t.subscriptionFree();
        QString body = t.subscriptionFreeBody();
        // A running trial is tested before lapsed access, so it wins if both hold. With neither,
        // or with no account record yet, the free-plan text stands.
        if (me && me->isTrial) {
            icon = Icon(u"hourglass_top"_s, IconStyle::filled);
            accent = kTrialAmber;
            title = t.trialStatusTitle();
            body = t.trialStatusBody(shownDayCount(me->trialDaysLeft));
        } else if (me && me->accessLapsed()) {
            icon = Icon(u"lock_clock"_s, IconStyle::filled);
            accent = theme.colors.error;
            title = t.trialEndedTitle();
            body = t.trialEndedBody();
        }
        const TitledCard parts = titledCard(card, icon, fixed(accent), title);
        parts.icon->setObjectName(u"subscription-status-icon"_s);
        parts.title->setObjectName(u"subscription-status-title"_s);
        QVBoxLayout* column = parts.column;
        ThemedLabel* text = label(body, TextStyle::bodyMedium, card);
        text->setObjectName(u"subscription-status-body"_s);
        text->setColorRole(muted);
        column->addWidget(text);
        QPushButton* upgrade = cabinetButton(t.subscriptionUpgrade(), card);
        upgrade->setObjectName(u"subscription-upgrade"_s);
        connect(upgrade, &QPushButton::clicked, this, &SubscriptionScreen::_openCabinet);
        column->addWidget(upgrade);
        return card;
    }
    const SubscriptionInfo& subscription = *_data->subscription;
    const Facts facts = factsFor(subscription, _clock.wallNow());
    // Cancelled comes before the warning; every other state, including a status of "expired"
    // without a cancellation date, takes the primary colour.
    const QColor status = facts.cancelled ? theme.colors.error
                          : facts.warning ? kWarningOrange
                                          : theme.colors.primary;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* badge = new IconView(Icon(u"workspace_premium"_s, IconStyle::filled), 24, card);
    badge->setColor(status);
    head->addWidget(badge, 0, Qt::AlignVCenter);
    ThemedLabel* plan = label(subscription.planCode.toUpper(), TextStyle::titleMedium, card, 700);
    plan->setObjectName(u"subscription-plan"_s);
    head->addWidget(plan, 1);
    auto* chip = new QLabel(statusLabel(t, subscription), card);
    chip->setObjectName(u"subscription-status-chip"_s);
    chip->setTextFormat(Qt::PlainText);
    // HexArgb keeps the alpha channel in the colour names; without it the background would be
    // opaque and hide text of the same colour.
    chip->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 12px;"
                        " padding: 3px 10px; font-size: 12px; font-weight: 600; }"_s.arg(
                            status.name(QColor::HexArgb),
                            TavrikTheme::withOpacity(status, kChipOpacity).name(QColor::HexArgb)));
    head->addWidget(chip, 0, Qt::AlignVCenter);
    column->addLayout(head);

    // Adds one line of icon, caption and value. It captures locals by reference and must not
    // outlive this call. The name goes on the value label, so that the value can be found by it.
    const auto row = [&](const QString& name, const Icon& icon, const QString& text,
                         const QString& value, bool highlight) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* iconView = new IconView(icon, 18, card);
        iconView->setColorRole(muted);
        line->addWidget(iconView, 0, Qt::AlignVCenter);
        ThemedLabel* caption = label(text, TextStyle::bodyMedium, card);
        caption->setColorRole(muted);
        line->addWidget(caption, 1);
        ThemedLabel* shown = label(value, TextStyle::bodyMedium, card,
                                   highlight ? std::optional<int>(600) : std::optional<int>(500));
        shown->setObjectName(name);
        // The value stays on one line, and a long caption wraps in the width that is left.
        shown->setWordWrap(false);
        if (highlight) {
            shown->setColorRole(fixed(kWarningOrange));
        }
        line->addWidget(shown, 0, Qt::AlignVCenter);
        column->addLayout(line);
    };
    row(u"subscription-end"_s, Icon(u"schedule"_s, IconStyle::filled), t.subscriptionExpiresAt(),
        dateText(subscription.endAt), facts.warning);
    row(u"subscription-renewal"_s, Icon(u"repeat"_s, IconStyle::filled), t.subscriptionRenewal(),
        subscription.autoRenew ? t.subscriptionAutoRenewOn() : t.subscriptionAutoRenewOff(), false);
    row(u"subscription-cycle"_s, Icon(u"calendar_today"_s, IconStyle::filled),
        t.subscriptionCycle(),
        QString::number(subscription.cycleMonths) + u' ' + t.subscriptionMonths(), false);
    if (facts.warning) {
        auto* box = new QWidget(card);
        box->setObjectName(u"subscription-warning"_s);
        // Lets a plain widget paint the background its style sheet asks for.
        box->setAttribute(Qt::WA_StyledBackground);
        // Selecting by object name confines the rule to the box; a bare declaration would also
        // apply to the icon and label inside it.
        box->setStyleSheet(u"#subscription-warning { background: %1; border-radius: 8px; }"_s.arg(
            TavrikTheme::withOpacity(kWarningOrange, kChipOpacity).name(QColor::HexArgb)));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(10, 8, 10, 8);
        auto* sign = new IconView(Icon(u"warning"_s, IconStyle::filled), 18, box);
        sign->setColor(kWarningOrange);
        line->addWidget(sign, 0, Qt::AlignVCenter);
        ThemedLabel* text = label(t.subscriptionExpiringWarning(shownDayCount(facts.days)),
                                  TextStyle::bodySmall, box);
        text->setObjectName(u"subscription-warning-text"_s);
        line->addWidget(text, 1);
        column->addWidget(box);
    }
    QPushButton* manage = cabinetButton(t.manageSubscription(), card);
    manage->setObjectName(u"subscription-manage"_s);
    connect(manage, &QPushButton::clicked, this, &SubscriptionScreen::_openCabinet);
    column->addWidget(manage);
    return card;
}

// Calls retranslate at once because the constructor leaves the texts empty. The caller must have
// made sure that localizations exist.
PromoCard* SubscriptionScreen::_promoCard() {
    auto* card = new PromoCard(_account, _load, _column);
    card->retranslate(*AppLocalizations::of(this));
    return card;
}

InviteCodeCard* SubscriptionScreen::_inviteCard() {
    auto* card = new InviteCodeCard(_account, _load, _column);
    card->retranslate(*AppLocalizations::of(this));
    return card;
}

// Has the same needs as _statusCard and likewise leaves placing the card to its caller. An empty
// history gives a single line of text instead of rows.
QWidget* SubscriptionScreen::_paymentsCard() {
    const AppLocalizations& t = *AppLocalizations::of(this);
    const TavrikTheme& theme = TavrikTheme::of(this);
    auto* card = new Card(_column);
    card->setObjectName(u"subscription-payments"_s);
    QVBoxLayout* column = titledCard(card, Icon(u"receipt_long"_s, IconStyle::filled),
                                     primaryColour, t.subscriptionHistory())
                              .column;
    if (_data->payments.isEmpty()) {
        ThemedLabel* empty = label(t.subscriptionHistoryEmpty(), TextStyle::bodyMedium, card);
        empty->setObjectName(u"subscription-payments-empty"_s);
        empty->setColorRole(muted);
        column->addWidget(empty);
        return card;
    }
    // Shows at most kShownPayments rows, taken from the front in the order received; a shorter
    // list is shown whole. The conversion to int gives std::min two values of one type.
    const int shown = std::min<int>(int(_data->payments.size()), kShownPayments);
    for (int i = 0; i < shown; ++i) {
        const PaymentRecord& payment = _data->payments[i];
        // The muted hourglass is the default, so a status outside the three below, such as
        // "pending", reads as still under way.
        QColor color = theme.colors.onSurfaceVariant;
        Icon icon(u"hourglass_top"_s, IconStyle::filled);
        if (payment.status == u"succeeded"_s) {
            color = theme.colors.primary;
            icon = Icon(u"check_circle"_s, IconStyle::filled);
        } else if (payment.status == u"refunded"_s) {
            color = kWarningOrange;
            icon = Icon(u"replay"_s, IconStyle::filled);
        } else if (payment.status == u"failed"_s) {
            color = theme.colors.error;
            icon = Icon(u"cancel"_s, IconStyle::filled);
        }
        auto* row = new QWidget(card);
        // Every row and its labels reuse the same names, so a lookup by name alone finds just the
        // first row's.
        row->setObjectName(u"subscription-payment"_s);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        auto* iconView = new IconView(icon, 22, row);
        iconView->setColor(color);
        line->addWidget(iconView, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        ThemedLabel* amount = label(amountText(payment), TextStyle::bodyMedium, row, 600);
        amount->setObjectName(u"subscription-payment-amount"_s);
        texts->addWidget(amount);
        ThemedLabel* detail = label(payment.provider + u" · "_s + dateText(payment.createdAt),
                                    TextStyle::bodySmall, row);
        detail->setObjectName(u"subscription-payment-detail"_s);
        detail->setColorRole(muted);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        // The status is the server's own word in capitals, not a translation: "refunded" is shown
        // as "REFUNDED".
        ThemedLabel* status = label(payment.status.toUpper(), TextStyle::labelSmall, row, 600);
        status->setObjectName(u"subscription-payment-status"_s);
        status->setWordWrap(false);
        status->setColorRole(fixed(color));
        line->addWidget(status, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    return card;
}
