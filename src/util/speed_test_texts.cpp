#include "util/speed_test_texts.h"

#include "l10n/app_localizations.h"
#include "l10n/message_join.h"
#include "services/speed_test/speed_test_records.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

// A figure and its unit never part at a line's end, and read in the same order in every paragraph.
QString speedTestMbps(double value, const AppLocalizations& t) {
    return leftToRightRun(u"%1\u00A0%2"_s.arg(QString::number(value, 'f', 1), t.speedTestUnit()));
}

namespace {

QString speedTestMilliseconds(double value, int decimals, const AppLocalizations& t) {
    return leftToRightRun(QString::number(value, 'f', decimals) + t.speedTestMs());
}

} // namespace

QString speedTestSummaryLine(const SpeedTestSample& sample, const AppLocalizations& t) {
    if (sample.error()) {
        return *sample.error();
    }
    // A label keeps its value on its line: the space after each colon does not break.
    return u"%1:\u00A0%2\n%3:\u00A0%4   %5:\u00A0%6   %7:\u00A0%8"_s.arg(
        t.speedTestDownload(), speedTestMbps(sample.downloadMbps(), t), t.speedTestUpload(),
        speedTestMbps(sample.uploadMbps(), t), t.speedTestLatency(),
        speedTestMilliseconds(sample.latencyMs(), 0, t), t.speedTestJitter(),
        speedTestMilliseconds(sample.jitterMs(), 1, t));
}

QString speedTestTimestamp(Clock::WallTime time) {
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-dd HH:mm"_s);
}

QString speedTestServerName(const SpeedTestResult& result) {
    return result.serverLabel().isEmpty() ? result.serverAddress() : result.serverLabel();
}
