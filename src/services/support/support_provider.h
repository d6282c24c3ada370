#pragma once

#include "services/account/account_poll.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class AccountProvider;
class AppLifecycle;
class QNetworkAccessManager;
class SupportService;

// The unread badge of the support desk: the number of replies the user has not read, polled every
// minute and at each return to the foreground while signed in, 0 while signed out.
class SupportProvider : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPollInterval{std::chrono::seconds(60)};

    // The network access manager and the lifecycle must outlive this object; tests shorten the
    // interval.
    SupportProvider(QNetworkAccessManager& network, AppLifecycle& lifecycle,
                    std::chrono::milliseconds pollInterval = kPollInterval,
                    QObject* parent = nullptr);
    ~SupportProvider() override;

    qint64 unreadCount() const { return _unreadCount; }
    bool isPolling() const { return _poll.isPolling(); }
    std::chrono::milliseconds pollInterval() const { return _poll.interval(); }

    // Called by the root on every change of the account (which must outlive this object or be
    // attached anew): builds a new service for it, and at a sign-in starts the poll and refreshes
    // at once; at a sign-out stops the poll and sets the count to 0.
    void attachAccount(AccountProvider& account);

    // Asks for the unread count when signed in. Every failure keeps the count as it was; an answer
    // that arrives after a sign-out is dropped. Overlapping calls are not merged: the last answer
    // to arrive sets the count. Never throws.
    QCoro::Task<> refresh();

    // Stops the poll for good.
    void dispose();

signals:
    void changed();

private:
    void _setUnreadCount(qint64 count);

    QNetworkAccessManager& _network;
    QPointer<AccountProvider> _account;
    std::shared_ptr<SupportService> _service;
    AccountPoll _poll;
    qint64 _unreadCount = 0;
};
