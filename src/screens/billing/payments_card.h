#pragma once

#include "services/account/records/billing_records.h"

#include <QList>

class AppLocalizations;
class Card;
class QWidget;

// The payments card of the subscription page: the first payments in the server's order, each
// with its status icon, its amount, provider and date, and its raw status in capitals; a line
// saying there are none when the list is empty. Built anew when the list, the language or the
// theme change.
Card* paymentsCard(const QList<PaymentRecord>& payments, const AppLocalizations& t,
                   QWidget* parent);
