#pragma once

#include "screens/billing/titled_card.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class AccountProvider;
class AppLocalizations;
class BusyButton;
class PendingLoadView;
class TextField;

// The invite-code card of the subscription page, offered while the account has never paid: a
// friend's code, sent in capitals; once applied, a check mark in place of the form. An applied
// code reloads the page (`load`). Like the promo card it keeps its code, its answer and its
// applied state through reloads and theme and language changes.
class InviteCodeCard : public TitledCard {
    Q_OBJECT

public:
    // An invite code as typed, with what a code cannot hold dropped.
    static QString filter(const QString& text);

    InviteCodeCard(AccountProvider& account, PendingLoadView* load, QWidget* parent = nullptr);

    void retranslate(const AppLocalizations& t);

private:
    QCoro::Task<> _apply();
    void _showRefusal(const AppLocalizations& t);

    AccountProvider& _account;
    QPointer<PendingLoadView> _load;
    ThemedLabel* _subtitle;
    QWidget* _form;
    TextField* _field;
    BusyButton* _submit;
    QWidget* _applied;
    ThemedLabel* _appliedText;
    // The last refusal's code (empty for a failure without one), until the next try.
    std::optional<QString> _refusal;
};
