/*
 * Writes red, green and blue as 0 to 255, opacity as 0 to 1.
 */
#include "screens/support/css_color.h"

using namespace Qt::StringLiterals;

QString cssColor(const QColor& color) {
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}
