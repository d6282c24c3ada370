#pragma once

#include "toolkit/card.h"

#include <QPointer>

class AccountProvider;
class BrandProvider;
class Divider;
class ListRow;
class QVBoxLayout;

// The legal card of the account screen: a row that writes to the brand's support address (when it
// has one), then the terms of service, privacy, no-logs and refund pages, each opened in the
// browser in the interface language: the brand's own page when it names one or hosts that page,
// else the service's web page. Follows the brand, the account (the web origin) and the language.
class LegalLinksCard : public Card {
    Q_OBJECT

public:
    // The brand gives the support address and its own legal pages, the account the web origin.
    LegalLinksCard(AccountProvider& account, BrandProvider& brand, QWidget* parent = nullptr);

    // The page keys of the legal rows, in their order.
    static const QStringList& pageKeys();

private:
    void refresh();
    void _openSupportMail();
    void _openPage(const QString& key);
    void _open(const QUrl& url);

    QPointer<BrandProvider> _brand;
    QPointer<AccountProvider> _account;
    ListRow* _email;
    Divider* _emailDivider;
    QList<ListRow*> _pages;
};
