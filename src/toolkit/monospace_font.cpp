/*
 * Builds style-sheet text around the system's fixed-pitch font.
 */
#include "toolkit/monospace_font.h"

#include <QFontDatabase>

using namespace Qt::StringLiterals;

QString monospaceFontRules(int pixelSize, int weight) {
    const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // The family is quoted because its name may contain spaces.
    return u"font-family: \"%1\", monospace; font-size: %2px; font-weight: %3;"_s.arg(
        family, QString::number(pixelSize), QString::number(weight));
}
