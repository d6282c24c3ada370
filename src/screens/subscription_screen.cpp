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

const QColor kTrialAmber = QColor::fromRgba(0xFF8A6D00);
const QColor kWarningOrange = QColor::fromRgba(0xFFFF9800);
constexpr qreal kChipOpacity = 0.12;

ThemeColor fixed(const QColor& color) {
    return [color](const TavrikTheme&) { return color; };
}

QColor muted(const TavrikTheme& theme) {
    return theme.colors.onSurfaceVariant;
}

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

// A card with a column of content and a heading row of an icon and a title.
QVBoxLayout* titledCard(Card* card, const Icon& icon, const ThemeColor& iconColor,
                        const QString& title) {
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* iconView = new IconView(icon, 22, card);
    iconView->setColorRole(iconColor);
    head->addWidget(iconView, 0, Qt::AlignVCenter);
    head->addWidget(label(title, TextStyle::titleMedium, card, 600), 1);
    column->addLayout(head);
    return column;
}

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

QString SubscriptionScreen::amountText(const PaymentRecord& payment) {
    return QString::number(double(payment.amountCents) / 100.0, 'f', 2) + u' ' +
           payment.currency.toUpper();
}

QString SubscriptionScreen::dateText(Clock::WallTime time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms.count()).toLocalTime().date();
    return u"%1-%2-%3"_s.arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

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
}

void SubscriptionScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        _rebuild();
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
    _cards->addWidget(_promoCard());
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
    QWidget* fresh = _paymentsCard();
    _cards->insertWidget(_cards->indexOf(_payments), fresh);
    _payments->hide();
    _payments->deleteLater();
    _payments = fresh;
}

void SubscriptionScreen::_replaceStatusCard() {
    if (!_status || !AppLocalizations::of(this)) {
        return;
    }
    // Only the status card: the code cards keep what is typed in them.
    QWidget* fresh = _statusCard();
    const int index = _cards->indexOf(_status);
    _cards->insertWidget(index, fresh);
    _status->deleteLater();
    _status = fresh;
}

void SubscriptionScreen::_openCabinet() {
    fireAndForget(openBillingHandoff(this, billing_return::kSubscription), u"openBillingHandoff"_s);
}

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
        QVBoxLayout* column = titledCard(card, icon, fixed(accent), title);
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
    chip->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 12px;"
                        " padding: 3px 10px; font-size: 12px; font-weight: 600; }"_s.arg(
                            status.name(QColor::HexArgb),
                            TavrikTheme::withOpacity(status, kChipOpacity).name(QColor::HexArgb)));
    head->addWidget(chip, 0, Qt::AlignVCenter);
    column->addLayout(head);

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
        box->setAttribute(Qt::WA_StyledBackground);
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

QWidget* SubscriptionScreen::_promoCard() {
    const AppLocalizations& t = *AppLocalizations::of(this);
    auto* card = new Card(_column);
    card->setObjectName(u"subscription-promo"_s);
    QVBoxLayout* column = titledCard(
        card, Icon(u"local_offer"_s, IconStyle::filled),
        [](const TavrikTheme& theme) { return theme.colors.primary; }, t.promoCode());
    auto* field = new TextField(t.promoCodeHint(), card);
    field->setObjectName(u"redeem-promo-code"_s);
    column->addWidget(field);
    ThemedLabel* outcome = label(QString(), TextStyle::bodySmall, card);
    outcome->setObjectName(u"redeem-promo-outcome"_s);
    outcome->hide();
    column->addWidget(outcome);
    auto* apply = new BusyButton(t.promoApply(), card);
    apply->setObjectName(u"redeem-promo-submit"_s);
    apply->setProperty("variant", u"filled"_s);
    column->addWidget(apply);
    const QPointer<SubscriptionScreen> screen(this);
    apply->setOperation([screen, field = QPointer<TextField>(field),
                         outcome = QPointer<ThemedLabel>(outcome)]() -> QCoro::Task<> {
        const QString code = field->text().trimmed();
        if (code.isEmpty()) {
            co_return;
        }
        AccountProvider& account = screen->_account;
        field->setEnabled(false);
        outcome->hide();
        std::optional<PromoRedemption> redemption;
        QString refusal;
        try {
            redemption = co_await account.redeemPromo(code);
        } catch (const ApiException& error) {
            refusal = error.message();
        } catch (const std::exception& error) {
            screenLog.line(u"promo failed: "_s + QString::fromUtf8(error.what()));
        }
        // A reload in between built the card anew: this one's outcome is not shown.
        if (!screen || !field || !outcome) {
            co_return;
        }
        const AppLocalizations* t = AppLocalizations::of(screen);
        if (!t) {
            co_return;
        }
        field->setEnabled(true);
        outcome->show();
        if (redemption) {
            outcome->setText(redemption->benefitDays >= 1
                                 ? t->promoSuccessDays(int(redemption->benefitDays))
                                 : t->promoSuccessGeneric());
            outcome->setColorRole([](const TavrikTheme& theme) { return theme.colors.primary; });
            field->setText(QString());
            co_await screen->_load->refresh();
        } else {
            outcome->setText(promoErrorText(*t, refusal));
            outcome->setColorRole([](const TavrikTheme& theme) { return theme.colors.error; });
        }
    });
    connect(field, &TextField::returnPressed, apply, &BusyButton::trigger);
    return card;
}

QWidget* SubscriptionScreen::_inviteCard() {
    const AppLocalizations& t = *AppLocalizations::of(this);
    auto* card = new Card(_column);
    card->setObjectName(u"subscription-invite"_s);
    QVBoxLayout* column = titledCard(
        card, Icon(u"card_giftcard"_s, IconStyle::filled),
        [](const TavrikTheme& theme) { return theme.colors.primary; }, t.referralRedeemTitle());
    ThemedLabel* subtitle = label(t.referralRedeemSubtitle(), TextStyle::bodySmall, card);
    subtitle->setColorRole(muted);
    column->addWidget(subtitle);
    auto* form = new QWidget(card);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(8);
    auto* field = new TextField(t.referralCodeLabel(), form);
    field->setObjectName(u"redeem-referral-code"_s);
    field->setFilter(&SubscriptionScreen::inviteCodeFilter);
    formColumn->addWidget(field);
    auto* apply = new BusyButton(t.referralRedeemApply(), form);
    apply->setObjectName(u"redeem-referral-submit"_s);
    apply->setProperty("variant", u"filled"_s);
    formColumn->addWidget(apply);
    column->addWidget(form);
    auto* applied = new QWidget(card);
    applied->setObjectName(u"redeem-referral-applied"_s);
    auto* appliedRow = new QHBoxLayout(applied);
    appliedRow->setContentsMargins(0, 0, 0, 0);
    auto* check = new IconView(Icon(u"check_circle"_s, IconStyle::filled), 20, applied);
    check->setColorRole([](const TavrikTheme& theme) { return theme.colors.primary; });
    appliedRow->addWidget(check);
    ThemedLabel* appliedText = label(t.referralRedeemApplied(), TextStyle::bodyMedium, applied);
    appliedText->setColorRole([](const TavrikTheme& theme) { return theme.colors.primary; });
    appliedRow->addWidget(appliedText, 1);
    applied->hide();
    column->addWidget(applied);

    const QPointer<SubscriptionScreen> screen(this);
    apply->setOperation([screen, field = QPointer<TextField>(field), form = QPointer<QWidget>(form),
                         applied = QPointer<QWidget>(applied)]() -> QCoro::Task<> {
        const QString code = field->text().trimmed().toUpper();
        if (code.isEmpty()) {
            co_return;
        }
        AccountProvider& account = screen->_account;
        field->setEnabled(false);
        field->setErrorText(QString());
        bool done = false;
        QString refusal;
        try {
            co_await account.redeemReferral(code);
            done = true;
        } catch (const ApiException& error) {
            refusal = error.message();
        } catch (const std::exception& error) {
            screenLog.line(u"invite code failed: "_s + QString::fromUtf8(error.what()));
        }
        if (!screen || !field || !form || !applied) {
            co_return;
        }
        const AppLocalizations* t = AppLocalizations::of(screen);
        if (!t) {
            co_return;
        }
        field->setEnabled(true);
        if (done) {
            form->hide();
            applied->show();
            co_await screen->_load->refresh();
        } else {
            field->setErrorText(referralRedeemErrorText(*t, refusal));
        }
    });
    connect(field, &TextField::returnPressed, apply, &BusyButton::trigger);
    return card;
}

QWidget* SubscriptionScreen::_paymentsCard() {
    const AppLocalizations& t = *AppLocalizations::of(this);
    const TavrikTheme& theme = TavrikTheme::of(this);
    auto* card = new Card(_column);
    card->setObjectName(u"subscription-payments"_s);
    QVBoxLayout* column = titledCard(
        card, Icon(u"receipt_long"_s, IconStyle::filled),
        [](const TavrikTheme& theme) { return theme.colors.primary; }, t.subscriptionHistory());
    if (_data->payments.isEmpty()) {
        ThemedLabel* empty = label(t.subscriptionHistoryEmpty(), TextStyle::bodyMedium, card);
        empty->setObjectName(u"subscription-payments-empty"_s);
        empty->setColorRole(muted);
        column->addWidget(empty);
        return card;
    }
    const int shown = std::min<int>(int(_data->payments.size()), kShownPayments);
    for (int i = 0; i < shown; ++i) {
        const PaymentRecord& payment = _data->payments[i];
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
        ThemedLabel* status = label(payment.status.toUpper(), TextStyle::labelSmall, row, 600);
        status->setObjectName(u"subscription-payment-status"_s);
        status->setWordWrap(false);
        status->setColorRole(fixed(color));
        line->addWidget(status, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    return card;
}
