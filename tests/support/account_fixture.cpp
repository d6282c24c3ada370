#include "support/account_fixture.h"

#include "support/run_task.h"

#include <chrono>

AccountFixture::AccountFixture() {
    runTask(account.load()).get();
    runTask(account.setServerUrl(server.baseUrl())).get();
}

AccountFixture::~AccountFixture() = default;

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
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : server.requests()) {
        if (request.method == method && request.path() == path) {
            matching.append(request);
        }
    }
    return matching;
}
