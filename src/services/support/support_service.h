#pragma once

#include "services/http/http_client.h"
#include "services/support/support_errors.h"
#include "services/support/support_records.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AccountProvider;
class QNetworkAccessManager;
class UserAgentClient;

// The client of the control plane's support desk: the number of unread replies, the user's
// tickets, one ticket's thread, replies, and new tickets with their diagnostics and, when the user
// agrees, the tail of the engine's log.
//
// Requests need a server address and a session on the account ("ready"); they go through the
// account's token wrapper with the bearer token. A 401 answer refreshes the session and repeats the
// request once; a rejection that stands arrives as ApiException "unauthorized" or the refresh's
// AuthException, another status outside 2xx as SupportHttpError. Transport failures
// (TransportError) and unreadable answers (json_read::TypeError, json_read::FormatError) are passed
// on as they are.
//
// A request in flight completes even when the service is dropped meanwhile.
class SupportService {
public:
    // Lines of the engine's log attached to a ticket.
    static constexpr int kLogTailLines = 500;
    // Characters of the ticket text that go into its subject.
    static constexpr int kSubjectTextLength = 80;
    // The longest subject the support desk keeps, in UTF-16 code units.
    static constexpr int kSubjectLength = 200;

    // The account (not owned) and the network access manager must outlive the service's requests.
    SupportService(AccountProvider& account, QNetworkAccessManager& network);
    ~SupportService();

    // 0 without a request when not ready; otherwise the integer part of the answer's "count" (0
    // when missing). A "count" that is no number is a json_read::TypeError.
    QCoro::Task<qint64> getUnreadCount();
    // The user's tickets, open and closed. SupportNotLoggedIn when not ready.
    QCoro::Task<QList<SupportTicketSummary>> listMyTickets();
    // One ticket with its messages. SupportNotLoggedIn when not ready; std::invalid_argument for an
    // id that cannot name a ticket ("", "." or "..").
    QCoro::Task<SupportTicketThread> getTicket(QString ticketId);
    // Adds the user's reply to a ticket; failures as getTicket.
    QCoro::Task<> postMessage(QString ticketId, QString text);
    // Opens a ticket; never throws. `ok` is false when not ready, when the answer is outside 2xx
    // (a 401 after the wrapper's one retry included) and on any failure.
    QCoro::Task<SupportSubmitResult> submitTicket(SupportType type, QString text, bool anonymous,
                                                  bool attachLogs, SupportContext context);

    // The tag of `type`, a blank and the text with its white space collapsed, cut to
    // kSubjectTextLength characters as the user sees them (an emoji with its modifiers counts once
    // and is never split); "<tag> support request" when nothing is left. Characters that carry
    // many marks can make that longer than kSubjectLength code units: the subject then ends with
    // the last whole character that fits.
    static QString _subjectFor(SupportType type, const QString& text);
    // The last kLogTailLines lines of the engine's log, or none when there is no log (or no local
    // application-data folder) or it cannot be read.
    static std::optional<QString> _readDesktopLogTail();
    // The reader of the 2xx answer of getUnreadCount: json_read::FormatError for a body that is
    // not JSON, json_read::TypeError for one that is no object or holds a member of another
    // type.
    static qint64 _unreadCountOf(const HttpAnswer& answer);
    // The number that a 2xx answer to a new ticket names: its "number" when that is a JSON number
    // (the integer part of a real). None when the body is no JSON object or its "id" is present
    // and no text. Never throws.
    static std::optional<qint64> _createdNumberOf(const HttpAnswer& answer);

private:
    QCoro::Task<HttpAnswer> _send(QByteArray method, QString path, HttpHeaders headers = {},
                                  QByteArray body = {}, qsizetype bodyLimit = body_limits::kSmall);
    static void _ensureOk(const HttpAnswer& answer);

    QPointer<AccountProvider> _account;
    std::shared_ptr<UserAgentClient> _client;
};
