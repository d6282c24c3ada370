/*
 * Parses the account's traffic figures, as one report over a period and as rows per server. Some
 * members are checked but not kept, so a malformed time can fail the parse although no field holds
 * it.
 */
#include "services/account/records/usage_records.h"

#include "services/account/records/record_time.h"

using namespace json_read;

UsagePoint UsagePoint::fromJson(const Json& object) {
    requireObject(object, "usage point");
    // A point without a well-formed "ts" is refused.
    record_time::required(object, "ts");
    return UsagePoint{truncatedInteger(object, "bytes")};
}

UsageReport UsageReport::fromJson(const Json& object) {
    requireObject(object, "usage");
    UsageReport report;
    report.period = string(object, "period", report.period);
    report.totalBytes = truncatedInteger(object, "total_bytes");
    // The fallback is the struct's -1, meaning no quota; a fallback of 0 would read as a quota
    // used up.
    report.quotaRemaining = truncatedInteger(object, "quota_remaining", report.quotaRemaining);
    report.plan = string(object, "plan");
    report.series = objectList<UsagePoint>(object, "series");
    return report;
}

UsageReport UsageReport::empty(const QString& period) {
    // The other fields keep their initial values: zero bytes, no points, and quotaRemaining at -1,
    // so a failed request does not look like an exhausted quota.
    UsageReport report;
    report.period = period;
    return report;
}

UsageByNode UsageByNode::fromJson(const Json& object) {
    requireObject(object, "usage row");
    optNumber(object, "connections");
    // An empty "last_seen" passes; other text must parse as a time.
    record_time::checkUnlessEmpty(object, "last_seen");
    UsageByNode row;
    row.nodeId = string(object, "node_id");
    row.hostname = string(object, "hostname");
    row.region = string(object, "region");
    row.bytesUp = truncatedInteger(object, "bytes_up");
    row.bytesDown = truncatedInteger(object, "bytes_down");
    return row;
}
