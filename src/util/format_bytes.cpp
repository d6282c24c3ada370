/*
 * Scales a byte count to a unit and sets its precision by size.
 */
#include "util/format_bytes.h"

using namespace Qt::StringLiterals;

QString formatBytes(qint64 bytes) {
    if (bytes < 1) {
        return u"0 B"_s;
    }
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // The limit of 4 is the index of the last unit, so larger values stay in TB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // 123456 bytes are 120.5625 KB, so no decimals: "121 KB".
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return u"%1 %2"_s.arg(QString::number(value, 'f', decimals), QLatin1String(units[unit]));
}
