/*
 * Checks how two replies of the engine are read: the statistics frame and the answer to a
 * connection probe. engineReplies() cuts and decodes the input once and gives the same text to
 * both checks, so each reader also meets replies meant for the other. The statistics are held
 * against a table of rules, and the byte texts of a readable frame are checked against its counts.
 * The probe's outcome is worked out by hand from the JSON, because its reader reports a failure
 * inside the result.
 */
#include "checks/reader_checks.h"
#include "checks/record_rules.h"

#include "core/json_read.h"
#include "services/engine/tavrik_bridge.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace reader_checks {

namespace {

// expected() takes a present moment, but the table below has no time or lifetime in it.
const Clock::WallTime kNow{std::chrono::seconds(1'767'225'600)};

// The last five members are checked but not kept, and keptOf() leaves them out; making one of them
// kept means adding it there too.
const Rules& statsRules() {
    static const Rules rules{
        {"bytes_up", Kind::integer, false, true, 0},
        {"bytes_down", Kind::integer, false, true, 0},
        {"connected", Kind::boolean, false, true, false},
        {"conn_state", Kind::text, false, true, "disconnected"},
        {"kill_switch", Kind::boolean, false, true, false},
        {"kill_switch_armed", Kind::boolean, false, true, false},
        {"kill_switch_error", Kind::text, false, true, ""},
        {"transport", Kind::text, false, true, ""},
        {"active_streams", Kind::integer, false, false},
        {"connection_count", Kind::integer, false, false},
        {"uptime_seconds", Kind::integer, false, false},
        {"strategy_switches", Kind::integer, false, false},
        {"active_strategy", Kind::text, false, false},
    };
    return rules;
}

Json keptOf(const TunnelStats& stats) {
    return Json{{"bytes_up", stats.bytesUp()},
                {"bytes_down", stats.bytesDown()},
                {"connected", stats.connected()},
                {"conn_state", stats.connState().toStdString()},
                {"kill_switch", stats.killSwitch()},
                {"kill_switch_armed", stats.killSwitchArmed()},
                {"kill_switch_error", stats.killSwitchError().toStdString()},
                {"transport", stats.transport().toStdString()}};
}

// "1023 B", "1.5 KB", "1024.0 MB", "1.00 GB": the unit by the size, the number rounded.
void requireByteText(qint64 bytes, const QString& text) {
    // Negative counts end here as well: -5 has to read "-5 B".
    if (bytes < 1024) {
        require(text == QString::number(bytes) + QStringLiteral(" B"), "byte count below 1 KB");
        return;
    }
    static const QRegularExpression form(QStringLiteral("^(\\d+\\.\\d+) (KB|MB|GB)$"));
    const auto match = form.match(text);
    require(match.hasMatch(), "byte count text has no number and unit");
    const QString unit = match.captured(2);
    // The unit follows from the count before rounding. 1048575 bytes are one short of a megabyte,
    // so they have to read "1024.0 KB" and not "1.0 MB".
    const double size = bytes < (1LL << 20)   ? 1024.0
                        : bytes < (1LL << 30) ? 1048576.0
                                              : 1073741824.0;
    const char* expectedUnit = size == 1024.0 ? "KB" : size == 1048576.0 ? "MB" : "GB";
    require(unit == QLatin1String(expectedUnit), "byte count in the wrong unit");
    const int decimals = match.captured(1).size() - match.captured(1).indexOf(QLatin1Char('.')) - 1;
    require(decimals == (unit == QLatin1String("GB") ? 2 : 1), "byte count with wrong decimals");
    const double shown = match.captured(1).toDouble();
    const double exact = static_cast<double>(bytes) / size;
    // Half a step of the last decimal is allowed, plus a little for the error of doubles. 1100
    // bytes are 1.074 KB, so "1.1" passes and "1.0" fails; 1280 bytes are exactly 1.25 KB, where
    // both "1.2" and "1.3" pass.
    require(std::abs(shown - exact) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + exact * 1e-12,
            "byte count not rounded to its decimals");
}

void checkStats(const QString& text) {
    const std::optional<TunnelStats> frame = TavrikBridge::parseStatsJson(text);
    bool readable = false;
    // An empty text and exactly "{}" have to give no frame, although no member in the table is
    // required. "{ }" with a blank is left to the rules.
    if (!text.isEmpty() && text != QLatin1String("{}")) {
        if (const std::optional<Json> parsed = documentOf(text)) {
            const Json& document = *parsed;
            const Expected rules = expected(document, statsRules(), kNow);
            requireAsRuled(
                rules, [&] { return keptOf(TunnelStats::fromJson(document)); },
                "TunnelStats::fromJson");
            readable = !rules.typeFailure && !rules.formatFailure;
        }
    }
    require(frame.has_value() == readable, "statistics frame present exactly when readable");
    if (frame) {
        requireByteText(frame->bytesUp(), frame->formattedUp());
        requireByteText(frame->bytesDown(), frame->formattedDown());
        require(frame->killSwitchUnarmed() == (frame->killSwitch() && !frame->killSwitchArmed()),
                "kill switch unarmed when on and not armed");
    }
}

void checkProbe(const QString& reply) {
    const ConnectionTestResult result = TavrikBridge::parseProbeReply(reply);
    if (reply.isEmpty()) {
        require(result.latencyMs() == -1 && result.error() == QStringLiteral("No response"),
                "empty probe reply is \"No response\"");
        return;
    }
    Json document;
    const bool parsed = endingOf([&] { document = json_read::parse(reply.toUtf8()); },
                                 "json_read::parse") == Ending::value;
    const auto latency = document.find("latency_ms"); // end() unless an object has it
    // An absent or null latency is readable, but a text, 12.5 or even 12.0 is not. Numbers without
    // a sign are parsed as unsigned, so one above the largest qint64, such as 9223372036854775808,
    // has to be refused before get<qint64>() would wrap it.
    const bool latencyReadable =
        parsed && document.is_object() &&
        (latency == document.end() || latency->is_null() ||
         (latency->is_number_integer() &&
          (!latency->is_number_unsigned() ||
           latency->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))));
    if (!latencyReadable) {
        require(result.latencyMs() == -1 && result.error() && !result.error()->isEmpty(),
                "unreadable probe reply gives -1 and the reason");
        return;
    }
    // A latency beyond the range of int is brought to its limit, not refused: 3000000000 gives
    // 2147483647.
    const qint64 expectedLatency =
        latency == document.end() || latency->is_null()
            ? -1
            : std::clamp<qint64>(latency->get<qint64>(), std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max());
    require(result.latencyMs() == expectedLatency, "probe latency is \"latency_ms\"");
    const auto error = document.find("error");
    if (error == document.end() || error->is_null()) {
        require(!result.error(), "probe reply without \"error\" has no error");
    } else {
        // An error that is no text is shown as its JSON, so 7 gives "7". It is expected next to
        // whatever latency the reply holds.
        const QString text =
            QString::fromStdString(error->is_string() ? error->get<std::string>() : error->dump());
        require(result.error() == text, "probe error is \"error\" as text");
    }
}

} // namespace

void engineReplies(QByteArrayView input) {
    // The engine hands over a C string, which ends at the first zero byte; the binding refuses
    // text that is not UTF-8 before any reader sees it.
    const qsizetype end = input.indexOf('\0');
    const QByteArrayView bytes = end < 0 ? input : input.first(end);
    QString text;
    if (endingOf(
            [&] {
                // The view has no closing zero byte, so its length has to be passed along.
                text = json_read::decodeUtf8(std::string_view(bytes.data(), size_t(bytes.size())));
            },
            "json_read::decodeUtf8") != Ending::value) {
        return;
    }
    checkStats(text);
    checkProbe(text);
}

} // namespace reader_checks
