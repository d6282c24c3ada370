#include "util/speed_test_texts.h"

#include "l10n/app_localizations.h"
#include "services/speed_test/speed_test_records.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

QString speedTestMbps(double value, const AppLocalizations& t) {
    return u"%1 %2"_s.arg(QString::number(value, 'f', 1), t.speedTestUnit());
}

QString speedTestSummaryLine(const SpeedTestSample& sample, const AppLocalizations& t) {
    if (sample.error()) {
        return *sample.error();
    }
    return u"%1: %2\n%3: %4   %5: %6%7   %8: %9%7"_s.arg(
        t.speedTestDownload(), speedTestMbps(sample.downloadMbps(), t), t.speedTestUpload(),
        speedTestMbps(sample.uploadMbps(), t), t.speedTestLatency(),
        QString::number(sample.latencyMs(), 'f', 0), t.speedTestMs(), t.speedTestJitter(),
        QString::number(sample.jitterMs(), 'f', 1));
}

QString speedTestTimestamp(Clock::WallTime time) {
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-dd HH:mm"_s);
}

QString speedTestServerName(const SpeedTestResult& result) {
    return result.serverLabel().isEmpty() ? result.serverAddress() : result.serverLabel();
}
