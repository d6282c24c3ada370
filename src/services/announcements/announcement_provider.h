#pragma once

#include "services/account/account_poll.h"
#include "services/announcements/announcement.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AccountProvider;
class AnnouncementService;
class AppLifecycle;
class QNetworkAccessManager;

// The announcements of the signed-in user for the banner of the main window: polled every minute
// and at each return to the foreground while signed in, in the interface language; empty while
// signed out.
class AnnouncementProvider : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPollInterval{std::chrono::seconds(60)};

    // The network access manager and the lifecycle must outlive this object; tests shorten the
    // interval.
    AnnouncementProvider(QNetworkAccessManager& network, AppLifecycle& lifecycle,
                         std::chrono::milliseconds pollInterval = kPollInterval,
                         QObject* parent = nullptr);
    ~AnnouncementProvider() override;

    const QList<Announcement>& items() const { return _items; }
    // The language asked for; "en" until the banner reports the interface language.
    const QString& languageCode() const { return _languageCode; }
    // The entry the banner shows: the first one.
    std::optional<Announcement> top() const;
    bool isPolling() const { return _poll.isPolling(); }
    std::chrono::milliseconds pollInterval() const { return _poll.interval(); }

    // Called by the root on every change of the account (which must outlive this object or be
    // attached anew): builds a new service for it, and at a sign-in starts the poll and refreshes
    // at once; at a sign-out stops the poll and empties the list.
    void attachAccount(AccountProvider& account);

    // Replaces the list with the server's when signed in, and notifies (also when nothing
    // changed). Every failure keeps the list; an answer that arrives after a sign-out is dropped.
    // Overlapping calls are not merged: the last answer to arrive sets the list. Never throws.
    QCoro::Task<> refresh();
    // Asks again in another language; the empty code and the current one are ignored.
    void setLanguage(const QString& code);
    // Removes every entry with this id at once, then tells the server; a failure there is ignored
    // (the entry comes back with a later refresh). Never throws.
    QCoro::Task<> dismiss(QString id);

    // Stops the poll for good.
    void dispose();

signals:
    void changed();

private:
    void _setItems(QList<Announcement> items);

    QNetworkAccessManager& _network;
    QPointer<AccountProvider> _account;
    std::shared_ptr<AnnouncementService> _service;
    AccountPoll _poll;
    QList<Announcement> _items;
    QString _languageCode = QStringLiteral("en");
};
