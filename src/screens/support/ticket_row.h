#pragma once

#include "services/support/support_records.h"
#include "toolkit/card.h"

class AppLocalizations;

// One support ticket in the list: a round badge with "#" and its number, the subject (or the
// number) on at most two lines, its status chip, and how long ago it last changed. A tap opens
// the ticket (clicked).
class TicketRow : public Card {
    Q_OBJECT

public:
    TicketRow(const SupportTicketSummary& ticket, const AppLocalizations& t, QWidget* parent);
};
