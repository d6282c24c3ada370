/*
 * Runs the account's asynchronous calls to completion through runTask, so a helper returns with
 * the account already in its new state. Construction loads the account and then sets the server
 * address; destruction takes the server away and spins the event loop until the replies are gone
 * or two seconds have passed.
 */
#include "support/account_fixture.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkReply>

#include <chrono>

AccountFixture::AccountFixture() {
    runTask(account.load()).get();
    runTask(account.setServerUrl(server.baseUrl())).get();
}

AccountFixture::~AccountFixture() {
    // Without its peer every open request fails at once.
    _server.reset();
    _drainReplies(std::chrono::seconds(2));
}

void AccountFixture::_drainReplies(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (!network.findChildren<QNetworkReply*>().isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A plain processEvents call leaves deferred deletions waiting when no event loop runs
        // above it. Without this line a reply given to deleteLater would stay a child of network
        // until the limit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void AccountFixture::signIn(const QString& accessToken) {
    Session session{accessToken, QStringLiteral("ref-1"), clock.wallNow() + std::chrono::hours(1)};
    runTask(account.adoptSession(std::move(session))).get();
}

void AccountFixture::signOut() {
    runTask(account.logout()).get();
}

void AccountFixture::answerRefresh(const QString& accessToken) {
    server.on("POST", "/v1/auth/refresh",
              FakeResponse::json(200, {{"access_token", accessToken.toStdString()},
                                       {"refresh_token", "ref-2"},
                                       {"expires_in", 3600}}));
}

QList<RecordedRequest> AccountFixture::requestsTo(const QByteArray& method,
                                                  const QByteArray& path) const {
    return server.requestsTo(path, method);
}
