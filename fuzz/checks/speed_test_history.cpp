/*
 * Reads the input as the stored speed-test history and checks it in two ways. The entries the
 * service loads must equal those worked out from the rule tables, and the history written out
 * again must load to the same text. Both sides are reduced to plain JSON of the same shape before
 * they are compared. They also share one fixed time, since the rules use the time of reading for
 * an entry without a usable timestamp.
 */
#include "checks/reader_checks.h"
#include "checks/record_rules.h"

#include "core/json_read.h"
#include "services/speed_test/speed_test_records.h"
#include "services/speed_test/speed_test_service.h"
#include "support/memory_settings_store.h"

namespace reader_checks {

namespace {

// Given both to the rules and to the service's clock; two different values would make the fallback
// timestamps disagree.
const Clock::WallTime kNow{std::chrono::seconds(1'767'225'600)};

const Rules& sampleRules() {
    // Static because resultRules() keeps a pointer to this table.
    static const Rules rules{
        {"download_mbps", Kind::number, false, true, 0.0},
        {"download_peak_mbps", Kind::number, false, true, 0.0},
        {"upload_mbps", Kind::number, false, true, 0.0},
        {"upload_peak_mbps", Kind::number, false, true, 0.0},
        {"latency_ms", Kind::number, false, true, 0.0},
        {"jitter_ms", Kind::number, false, true, 0.0},
        {"error", Kind::text},
    };
    return rules;
}

const Rules& resultRules() {
    static const Rules rules{
        {"timestamp", Kind::lenientTime, false, true, timeValue(kNow)},
        {"server_label", Kind::text, false, true, ""},
        {"server_address", Kind::text, false, true, ""},
        {"sample", Kind::object, false, true, nullptr, &sampleRules()},
    };
    return rules;
}

// Must name the same members as the two rule tables, in the same units; one missing here or there
// would make every entry differ. An absent error is null, as in its rule.
Json keptOf(const SpeedTestResult& result) {
    const SpeedTestSample& s = result.sample();
    return Json{{"timestamp", timeValue(result.timestamp())},
                {"server_label", result.serverLabel().toStdString()},
                {"server_address", result.serverAddress().toStdString()},
                {"sample",
                 {{"download_mbps", s.downloadMbps()},
                  {"download_peak_mbps", s.downloadPeakMbps()},
                  {"upload_mbps", s.uploadMbps()},
                  {"upload_peak_mbps", s.uploadPeakMbps()},
                  {"latency_ms", s.latencyMs()},
                  {"jitter_ms", s.jitterMs()},
                  {"error", s.error() ? Json(s.error()->toStdString()) : Json()}}}};
}

// The history as the service writes it.
QString written(const QList<SpeedTestResult>& history) {
    // The ordered type keeps members as toJson() placed them, where plain nlohmann::json would
    // sort them by name.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const SpeedTestResult& result : history) {
        array.push_back(result.toJson());
    }
    return QString::fromUtf8(json_read::toText(array));
}

// Each call starts from a new store holding only this text, so nothing carries over from an
// earlier load. The store and the clock are declared before the service that uses them and so
// outlive it.
QList<SpeedTestResult> loaded(const QString& text) {
    MemorySettingsStore settings;
    settings.setString(SpeedTestService::kHistoryKey, text);
    const StillClock clock(kNow);
    const SpeedTestService service(settings, {}, clock);
    return service.loadHistory();
}

// What the rules say the history holds: the entries, or none at all when any part is unreadable.
Json expectedHistory(const QString& text) {
    const std::optional<Json> parsed = text.isEmpty() ? std::nullopt : documentOf(text);
    if (!parsed || !parsed->is_array()) {
        return Json::array();
    }
    const Json& document = *parsed;
    Json entries = Json::array();
    for (const Json& entry : document) {
        const Expected rules = expected(entry, resultRules(), kNow);
        if (rules.typeFailure || rules.formatFailure) {
            // Entries already collected are dropped too: if the second of three fails, the result
            // is [] and not the first one.
            return Json::array();
        }
        entries.push_back(rules.kept);
    }
    return entries;
}

} // namespace

void speedTestHistory(QByteArrayView input) {
    const std::optional<QString> stored = storedText(input);
    if (!stored) {
        return;
    }
    const QString& text = *stored;
    const QList<SpeedTestResult> history = loaded(text);
    Json kept = Json::array();
    for (const SpeedTestResult& result : history) {
        kept.push_back(keptOf(result));
    }
    const Json rules = expectedHistory(text);
    // Arrays compare element by element, so the order of the entries counts as well as their
    // content.
    if (kept != rules) {
        violated("history read as " + shown(kept) + " where the rules read " + shown(rules));
    }
    // What the service would write back reads as the same history. Compared as written text: a
    // local time in the hour that a change from summer time repeats names two instants.
    const QString writtenText = written(history);
    const QList<SpeedTestResult> back = loaded(writtenText);
    // The count is checked first, so that lost entries are reported as such and not just as
    // differing text.
    require(back.size() == history.size(), "written history reads back whole");
    require(written(back) == writtenText, "written history reads back to the same entries");
}

} // namespace reader_checks
