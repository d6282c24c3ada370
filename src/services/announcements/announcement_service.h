#pragma once

#include "services/announcements/announcement.h"
#include "services/http/http_client.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class AccountProvider;
class QNetworkAccessManager;
class UserAgentClient;

// The announcements that the control plane publishes to the signed-in user, and their dismissal.
// Requests carry the bearer token and no user agent of the client's own, and go through the
// account's token wrapper. A 401 answer refreshes the session and repeats the request once; a
// rejection that stands, or another status outside 2xx, fails as ApiException ("unauthorized" or
// "http_<status>"). A request in flight completes even when the service is dropped meanwhile.
class AnnouncementService {
public:
    // The account (not owned) and the network access manager must outlive the service's requests.
    AnnouncementService(AccountProvider& account, QNetworkAccessManager& network);
    ~AnnouncementService();

    // The announcements in the server's order, asked for in `languageCode` (no "lang" when it is
    // empty). Empty without a request unless the account has a server address and a session. An
    // entry without "id" or with a member of another type fails the whole answer.
    QCoro::Task<QList<Announcement>> fetch(QString languageCode);
    // Tells the server that the user closed the announcement; nothing unless the account has a
    // server address and a session. std::invalid_argument for an id that cannot name one.
    QCoro::Task<> dismiss(QString id);

    // The reader of fetch's 2xx answer: json_read::FormatError for a body that is not JSON,
    // json_read::TypeError for one that is no object or holds an unreadable entry.
    static QList<Announcement> _announcementsOf(const HttpAnswer& answer);

private:
    QCoro::Task<HttpAnswer> _send(QByteArray method, QString path);

    QPointer<AccountProvider> _account;
    std::shared_ptr<UserAgentClient> _client;
};
