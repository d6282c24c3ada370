/*
 * Talks to the announcement endpoints for the account. fetch and dismiss build a path and hand it
 * to _send, which adds the server address, sends the request with authorization and checks the
 * status. Both must first see that the account still exists and has a ready server address,
 * because _send dereferences the two without a test.
 */
#include "services/announcements/announcement_service.h"

#include "services/account/account_provider.h"
#include "services/account/account_request.h"
#include "services/http/url_text.h"
#include "services/http/user_agent_client.h"

AnnouncementService::AnnouncementService(AccountProvider& account, QNetworkAccessManager& network)
    : _account(&account)
    , _client(std::make_shared<UserAgentClient>(network, UserAgentClient::Agent::platform)) {}

AnnouncementService::~AnnouncementService() = default;

// Callers have checked that the account is ready.
QCoro::Task<HttpAnswer> AnnouncementService::_send(QByteArray method, QString path) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = *account_request::readyServerUrl(*_account) + path;
    const HttpAnswer answer =
        co_await account_request::sendAuthorized(*_account, _client, std::move(request));
    account_request::requireSuccess(answer);
    co_return answer;
}

QCoro::Task<QList<Announcement>> AnnouncementService::fetch(QString languageCode) {
    if (!_account || !account_request::readyServerUrl(*_account)) {
        co_return QList<Announcement>{};
    }
    QString path = QStringLiteral("/v1/me/announcements");
    if (!languageCode.isEmpty()) {
        // The code "ru" gives "/v1/me/announcements?lang=ru".
        path += QStringLiteral("?lang=") + encodeQueryComponent(languageCode);
    }
    // Nothing after this await touches a member, as _announcementsOf is static, so the service may
    // be gone by the time the answer arrives.
    const HttpAnswer answer = co_await _send("GET", path);
    co_return _announcementsOf(answer);
}

QList<Announcement> AnnouncementService::_announcementsOf(const HttpAnswer& answer) {
    return json_read::objectList<Announcement>(account_request::answerObject(answer),
                                               "announcements");
}

QCoro::Task<> AnnouncementService::dismiss(QString id) {
    if (!_account || !account_request::readyServerUrl(*_account)) {
        co_return;
    }
    // The path is built before _send is called, so an id that is turned down fails without a
    // request.
    const QString path =
        QStringLiteral("/v1/me/announcements/") + idPathSegment(id) + QStringLiteral("/dismiss");
    co_await _send("POST", path);
}
