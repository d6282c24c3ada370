/*
 * Adds two buttons to the placeholder page, one that opens support and one that opens the user's
 * tickets. Each click starts a coroutine that pushes a new page on the navigator; after the
 * tickets page it also refreshes the support provider.
 */
#include "screens/account_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/support_screen.h"
#include "screens/support_tickets_screen.h"
#include "services/support/support_provider.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPushButton>

using namespace Qt::StringLiterals;

AccountScreen::AccountScreen(QWidget* parent)
    : PlaceholderScreen(u"AccountScreen"_s, parent)
    , _support(new QPushButton(this))
    , _tickets(new QPushButton(this)) {
    QPushButton* support = _support;
    support->setObjectName(u"accountSupport"_s);
    support->setProperty("variant", u"outlined"_s);
    QPushButton* tickets = _tickets;
    tickets->setObjectName(u"accountTickets"_s);
    tickets->setProperty("variant", u"outlined"_s);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(support);
    row->addWidget(tickets);
    row->addStretch(1);
    // The cast is not checked at run time: the base class must have set a box layout by now.
    static_cast<QBoxLayout*>(layout())->addLayout(row);
    connect(support, &QPushButton::clicked, this,
            [this] { fireAndForget(_openSupport(this), u"account: open support"_s); });
    connect(tickets, &QPushButton::clicked, this,
            [this] { fireAndForget(_openTickets(this), u"account: open tickets"_s); });
}

// The constructor leaves the buttons without text; they get it here, at each show.
void AccountScreen::showEvent(QShowEvent* event) {
    PlaceholderScreen::showEvent(event);
    _applyTexts();
}

void AccountScreen::changeEvent(QEvent* event) {
    PlaceholderScreen::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        _applyTexts();
    }
}

// Without a catalogue the buttons keep the texts they have.
void AccountScreen::_applyTexts() {
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _support->setText(t->support());
        _tickets->setText(t->myTickets());
    }
}

// The guarded pointer turns null if the screen is destroyed while the coroutine waits, which a
// plain this would not.
QCoro::Task<> AccountScreen::_openSupport(QPointer<AccountScreen> self) {
    if (Navigator* navigator = Navigator::of(self)) {
        co_await navigator->push(new SupportScreen);
    }
}

QCoro::Task<> AccountScreen::_openTickets(QPointer<AccountScreen> self) {
    Navigator* navigator = Navigator::of(self);
    if (!navigator) {
        co_return;
    }
    // The refresh has to come after this wait, and the screen may be gone by then, so self is
    // tested again before its provider is looked up.
    co_await navigator->push(new SupportTicketsScreen);
    // Replies read in the threads no longer count as unread.
    if (self) {
        co_await providerOf<SupportProvider>(self).refresh();
    }
}
