#pragma once

#include "core/json_read.h"

#include <QList>
#include <QString>

// One point of the usage series; only its bytes are kept.
struct UsagePoint {
    qint64 bytes = 0;

    static UsagePoint fromJson(const json_read::Json& object);
};

// Traffic of the account over a period (GET "/v1/me/usage").
struct UsageReport {
    QString period = QStringLiteral("7d");
    qint64 totalBytes = 0;
    // Negative when the plan has no quota.
    qint64 quotaRemaining = -1;
    QString plan;
    QList<UsagePoint> series;

    static UsageReport fromJson(const json_read::Json& object);
    // The report shown when the request fails: the period asked for and nothing else.
    static UsageReport empty(const QString& period);
};

// Traffic through one server (elements of "rows" in GET "/v1/me/usage/by-node").
struct UsageByNode {
    QString nodeId;
    QString hostname;
    QString region;
    qint64 bytesUp = 0;
    qint64 bytesDown = 0;

    static UsageByNode fromJson(const json_read::Json& object);
};
