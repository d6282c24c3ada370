#pragma once

#include "screens/placeholder_screen.h"

#include <QPointer>

class QPushButton;

#include <qcoro/qcorotask.h>

// Stands in for the account tab: its class name and, until the tab's own tiles exist, the two
// entries into support (the form and the ticket list).
class AccountScreen : public PlaceholderScreen {
public:
    explicit AccountScreen(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _applyTexts();
    static QCoro::Task<> _openSupport(QPointer<AccountScreen> self);
    static QCoro::Task<> _openTickets(QPointer<AccountScreen> self);

    QPushButton* _support;
    QPushButton* _tickets;
};
