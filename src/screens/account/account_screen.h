#pragma once

#include "toolkit/needs_providers.h"

#include <QPointer>
#include <QWidget>

class AccountProvider;
class AppLocalizations;
class Clock;
class CountBadge;
class Icon;
class IconButton;
class ListRow;
class ProfileHeader;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class Route;
class SupportProvider;
class ThemedLabel;
struct MeResponse;

// The Account tab: who is signed in, the account number to give support, the tiles to the
// account's other screens (subscription, invitations, usage, devices, sessions, linking a new
// device, support and its tickets, login methods), the legal links and the account actions. It
// keeps nothing of its own: it redraws whenever the account or the support desk's unread count
// changes, and shows nothing while signed out.
class AccountScreen : public QWidget, public NeedsProviders {
    Q_OBJECT

public:
    explicit AccountScreen(QWidget* parent = nullptr);
    ~AccountScreen() override;

    // "Linked: passphrase, email, Google" in that order, or that no method is linked.
    static QString _summariseMethods(const MeResponse& me, const AppLocalizations& t);

protected:
    void attach(Providers& providers) override;

private:
    void refresh();
    ListRow* _tile(const QString& objectName, const Icon& icon);
    void _open(Route* page);
    void _openTickets();
    void _copyNumber();

    QPointer<AccountProvider> _account;
    QPointer<SupportProvider> _support;
    const Clock* _clock = nullptr;

    QScrollArea* _scroll;
    QVBoxLayout* _column;
    ThemedLabel* _title;
    ProfileHeader* _profile;
    QWidget* _numberBlock;
    ThemedLabel* _numberHeader;
    QLabel* _number;
    ThemedLabel* _numberHint;
    IconButton* _copyButton;
    ThemedLabel* _subscriptionHeader;
    ListRow* _subscription;
    ListRow* _referral;
    ListRow* _referralStats;
    ListRow* _stats;
    ListRow* _devices;
    ListRow* _sessions;
    ListRow* _linkDevice;
    ListRow* _supportTile;
    ListRow* _tickets;
    CountBadge* _ticketsBadge;
    QWidget* _methodsBlock;
    ThemedLabel* _methodsHeader;
    ListRow* _methods;
    ThemedLabel* _legalHeader;
};
