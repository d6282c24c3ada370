#pragma once

#include "services/http/http_client.h"
#include "services/update/update_info.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class UserAgentClient;

// The control plane's public update endpoint and the comparison of version texts. The endpoint
// needs no session.
class UpdateService {
public:
    // `baseUrl` is the control plane's address ("https://host/api"). The network access manager
    // belongs to the caller and must outlive every request.
    UpdateService(QString baseUrl, QNetworkAccessManager& network);
    ~UpdateService();

    const QString& baseUrl() const { return _baseUrl; }

    // The latest version for `platformTag`, or none: only a 200 answer holding a JSON object with a
    // non-empty "version" names one. Transport failures, bodies that are not JSON and members of
    // another type are passed on. A request in flight completes even when the service is dropped.
    QCoro::Task<std::optional<UpdateInfo>> fetchLatest(QString platformTag);

    // Positive when `a` is newer than `b`, zero when they are equal, negative when older. Each side
    // is trimmed and cut before the first "+" and then before the first "-"; of its "."-separated
    // pieces the first three count, a missing piece or one that is not a decimal integer as 0.
    // Pieces of any length compare by value.
    static int compareVersions(const QString& a, const QString& b);
    static bool isNewer(const QString& a, const QString& b) { return compareVersions(a, b) > 0; }

    // What an answer of the update endpoint names, read as fetchLatest reads it.
    static std::optional<UpdateInfo> _latestOf(const HttpAnswer& answer);

private:
    QString _baseUrl;
    std::shared_ptr<UserAgentClient> _client;
};
