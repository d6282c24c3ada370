/*
 * Builds a finished card widget from payment records in a single pass and keeps none of the
 * records. An empty list ends early with one muted line. Otherwise the records become rows in list
 * order, up to a fixed cap, and each payment's status picks its icon and its colour tone. The
 * returned card is a child of the widget passed in, whose theme also supplies the icon colours.
 */
#include "screens/billing/payments_card.h"

#include "l10n/app_localizations.h"
#include "screens/billing/titled_card.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon_view.h"
#include "toolkit/themed_label.h"
#include "util/subscription_facts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

Card* paymentsCard(const QList<PaymentRecord>& payments, const AppLocalizations& t,
                   QWidget* parent) {
    const TavrikTheme& theme = TavrikTheme::of(parent);
    auto* card = new TitledCard(Icon(u"receipt_long"_s, IconStyle::filled), theme_color::primary,
                                t.subscriptionHistory(), parent);
    card->setObjectName(u"subscription-payments"_s);
    QVBoxLayout* column = card->column();
    if (payments.isEmpty()) {
        ThemedLabel* empty = cardLabel(t.subscriptionHistoryEmpty(), TextStyle::bodyMedium, card);
        empty->setObjectName(u"subscription-payments-empty"_s);
        empty->setColorRole(theme_color::muted);
        column->addWidget(empty);
        return card;
    }
    // The cap leaves later records out without a notice on the card. With fewer records than the
    // cap, the list's own size wins, which keeps payments[i] in range.
    const int shown = std::min<int>(int(payments.size()), kShownPayments);
    for (int i = 0; i < shown; ++i) {
        const PaymentRecord& payment = payments[i];
        const PaymentLook look = paymentLook(payment.status);
        // The icon gets a plain colour worked out here, while the status label below gets a
        // function of the theme.
        const QColor color = billingToneColor(look.tone, theme);
        auto* row = new QWidget(card);
        row->setObjectName(u"subscription-payment"_s);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        auto* iconView = new IconView(Icon(look.icon, IconStyle::filled), 22, row);
        iconView->setColor(color);
        line->addWidget(iconView, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        ThemedLabel* amount =
            cardLabel(paymentAmountText(payment), TextStyle::bodyMedium, row, 600);
        amount->setObjectName(u"subscription-payment-amount"_s);
        texts->addWidget(amount);
        ThemedLabel* detail =
            cardLabel(payment.provider + u" · "_s + calendarDateText(payment.createdAt),
                      TextStyle::bodySmall, row);
        detail->setObjectName(u"subscription-payment-detail"_s);
        detail->setColorRole(theme_color::muted);
        texts->addWidget(detail);
        // The stretch of 1 gives the texts the spare width, so the status sits at the row's end.
        line->addLayout(texts, 1);
        ThemedLabel* status = cardLabel(payment.status.toUpper(), TextStyle::labelSmall, row, 600);
        status->setObjectName(u"subscription-payment-status"_s);
        status->setWordWrap(false);
        // The tone is copied into the lambda because look lives only for this turn of the loop.
        status->setColorRole(
            [tone = look.tone](const TavrikTheme& theme) { return billingToneColor(tone, theme); });
        line->addWidget(status, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    return card;
}
