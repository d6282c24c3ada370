/*
 * Builds the status card once from the records it is given and keeps no link to them. The entry
 * point at the bottom picks one of two builders, by whether there is a subscription; each first
 * asks a helper for the facts (state or tone, days), then turns them into widgets. Both give the
 * card the same object name and finish it with a button from the same helper, which carries the
 * caller's callback. Some colours are handed over as roles that take a theme, others are worked
 * out on the spot, so a finished card does not fully follow a later theme change.
 */
#include "screens/billing/subscription_status_card.h"

#include "l10n/app_localizations.h"
#include "screens/billing/titled_card.h"
#include "theme/tavrik_theme.h"
#include "toolkit/card.h"
#include "toolkit/icon_view.h"
#include "toolkit/themed_label.h"
#include "util/day_count.h"
#include "util/subscription_facts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Used for the chip and for the warning box: each gets a faint wash of the same colour its text or
// icon has at full strength.
constexpr qreal kChipOpacity = 0.12;

// Holds the tone, not a colour: the lookup runs each time the role is called with a theme, so the
// same role gives the right colour for another theme.
ThemeColor toneRole(BillingTone tone) {
    return [tone](const TavrikTheme& theme) { return billingToneColor(tone, theme); };
}

// `parent` serves three ends: it owns the button, supplies the theme for the icon, and is the
// context of the connection, so the callback is no longer called once the card is gone. The
// connection stores its own copy of `openBilling`; the reference need not outlive this call.
QPushButton* billingButton(const QString& text, const QString& name,
                           const std::function<void()>& openBilling, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("variant", u"filled"_s);
    // The icon's colour is fixed here from the theme of the moment; only a newly built button
    // picks up another one.
    button->setIcon(
        Icon(u"open_in_new"_s, IconStyle::filled).icon(TavrikTheme::of(parent).colors.onPrimary));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    QObject::connect(button, &QPushButton::clicked, parent, openBilling);
    return button;
}

// The trial, a lapsed access or the free plan.
Card* planCard(const std::optional<MeResponse>& me, const AppLocalizations& t,
               const std::function<void()>& openBilling, QWidget* parent) {
    const PlanFacts facts = planFacts(me);
    // The free plan is the starting point, so a state that is neither trial nor lapsed ends up
    // with its icon and texts.
    Icon icon(u"workspace_premium"_s, IconStyle::filled);
    QString title = t.subscriptionFree();
    QString body = t.subscriptionFreeBody();
    if (facts.state == PlanState::trial) {
        icon = Icon(u"hourglass_top"_s, IconStyle::filled);
        title = t.trialStatusTitle();
        body = t.trialStatusBody(facts.days);
    } else if (facts.state == PlanState::lapsed) {
        icon = Icon(u"lock_clock"_s, IconStyle::filled);
        title = t.trialEndedTitle();
        body = t.trialEndedBody();
    }
    auto* card = new TitledCard(icon, toneRole(facts.tone), title, parent);
    // The same name as on the card with a subscription, so a lookup by name finds the status card
    // in either form.
    card->setObjectName(u"subscription-status"_s);
    card->icon()->setObjectName(u"subscription-status-icon"_s);
    card->title()->setObjectName(u"subscription-status-title"_s);
    ThemedLabel* text = cardLabel(body, TextStyle::bodyMedium, card);
    text->setObjectName(u"subscription-status-body"_s);
    text->setColorRole(theme_color::muted);
    card->column()->addWidget(text);
    // The button's name differs from the one on the subscription card. The page passes the
    // keyboard focus on by object name when it swaps cards, so focus on this button survives a
    // rebuild into the same form but not a change to the other form.
    card->column()->addWidget(
        billingButton(t.subscriptionUpgrade(), u"subscription-upgrade"_s, openBilling, card));
    return card;
}

// One labelled line: a small icon and the label in the muted colour, the value at the end.
void addRow(QVBoxLayout* column, Card* card, const QString& name, const Icon& icon,
            const QString& text, const QString& value, bool highlight) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* iconView = new IconView(icon, 18, card);
    iconView->setColorRole(theme_color::muted);
    line->addWidget(iconView, 0, Qt::AlignVCenter);
    ThemedLabel* caption = cardLabel(text, TextStyle::bodyMedium, card);
    caption->setColorRole(theme_color::muted);
    // The caption takes all the spare width, which pushes the value to the end of the line.
    line->addWidget(caption, 1);
    ThemedLabel* shown = cardLabel(value, TextStyle::bodyMedium, card, highlight ? 600 : 500);
    shown->setObjectName(name);
    // cardLabel() turns wrapping on. The value must stay in one piece, so in a narrow card it is
    // the caption that wraps.
    shown->setWordWrap(false);
    if (highlight) {
        shown->setColorRole(toneRole(BillingTone::warning));
    }
    line->addWidget(shown, 0, Qt::AlignVCenter);
    column->addLayout(line);
}

// The facts are worked out once, against `now`. Their tone colours the badge and the chip, and
// their warning flag drives both the highlighted end date and the box below the rows, so those two
// appear and vanish together.
Card* subscriptionCard(const SubscriptionInfo& subscription, Clock::WallTime now,
                       const AppLocalizations& t, const std::function<void()>& openBilling,
                       QWidget* parent) {
    const TavrikTheme& theme = TavrikTheme::of(parent);
    const SubscriptionFacts facts = subscriptionFacts(subscription, now);
    const QColor status = billingToneColor(facts.tone, theme);
    auto* card = new Card(parent);
    card->setObjectName(u"subscription-status"_s);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* badge = new IconView(Icon(u"workspace_premium"_s, IconStyle::filled), 24, card);
    badge->setColor(status);
    head->addWidget(badge, 0, Qt::AlignVCenter);
    ThemedLabel* plan =
        cardLabel(subscription.planCode.toUpper(), TextStyle::titleMedium, card, 700);
    plan->setObjectName(u"subscription-plan"_s);
    head->addWidget(plan, 1);
    auto* chip = new QLabel(subscriptionStatusLabel(t, subscription), card);
    chip->setObjectName(u"subscription-status-chip"_s);
    // By default a QLabel guesses the format and would render text that looks like markup.
    chip->setTextFormat(Qt::PlainText);
    // HexArgb writes the alpha into the colour as well; the plain name() would drop it and the
    // tinted background would come out opaque.
    chip->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 12px;"
                        " padding: 3px 10px; font-size: 12px; font-weight: 600; }"_s.arg(
                            status.name(QColor::HexArgb),
                            TavrikTheme::withOpacity(status, kChipOpacity).name(QColor::HexArgb)));
    head->addWidget(chip, 0, Qt::AlignVCenter);
    column->addLayout(head);

    addRow(column, card, u"subscription-end"_s, Icon(u"schedule"_s, IconStyle::filled),
           t.subscriptionExpiresAt(), calendarDateText(subscription.endAt), facts.warning);
    addRow(column, card, u"subscription-renewal"_s, Icon(u"repeat"_s, IconStyle::filled),
           t.subscriptionRenewal(),
           subscription.autoRenew ? t.subscriptionAutoRenewOn() : t.subscriptionAutoRenewOff(),
           false);
    // A cycle of 3 reads as "3", a space and the localized word for months.
    addRow(column, card, u"subscription-cycle"_s, Icon(u"calendar_today"_s, IconStyle::filled),
           t.subscriptionCycle(),
           QString::number(subscription.cycleMonths) + u' ' + t.subscriptionMonths(), false);
    if (facts.warning) {
        const QColor warning = billingToneColor(BillingTone::warning, theme);
        auto* box = new QWidget(card);
        box->setObjectName(u"subscription-warning"_s);
        // Lets the style sheet paint the background of this plain QWidget.
        box->setAttribute(Qt::WA_StyledBackground);
        // The selector names this one widget. A rule without it would cascade to the icon and the
        // label inside and tint them a second time.
        box->setStyleSheet(u"#subscription-warning { background: %1; border-radius: 8px; }"_s.arg(
            TavrikTheme::withOpacity(warning, kChipOpacity).name(QColor::HexArgb)));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(10, 8, 10, 8);
        auto* sign = new IconView(Icon(u"warning"_s, IconStyle::filled), 18, box);
        sign->setColor(warning);
        line->addWidget(sign, 0, Qt::AlignVCenter);
        ThemedLabel* text = cardLabel(t.subscriptionExpiringWarning(shownDayCount(facts.days)),
                                      TextStyle::bodySmall, box);
        text->setObjectName(u"subscription-warning-text"_s);
        line->addWidget(text, 1);
        column->addWidget(box);
    }
    column->addWidget(
        billingButton(t.manageSubscription(), u"subscription-manage"_s, openBilling, card));
    return card;
}

} // namespace

// `me` matters only without a subscription and `now` only with one, so a change of the account
// record alone leaves a subscription's card as it was.
Card* subscriptionStatusCard(const std::optional<SubscriptionInfo>& subscription,
                             const std::optional<MeResponse>& me, Clock::WallTime now,
                             const AppLocalizations& t, const std::function<void()>& openBilling,
                             QWidget* parent) {
    return subscription ? subscriptionCard(*subscription, now, t, openBilling, parent)
                        : planCard(me, t, openBilling, parent);
}
