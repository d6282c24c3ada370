/*
 * Describes a widget, which must not be null, by walking up its parents from the nearest and
 * joining the named ones, ending at the first route or screen.
 */
#include "support/widget_path.h"

#include "toolkit/route.h"

#include <QStringList>
#include <QWidget>

using namespace Qt::StringLiterals;

QString describeWidget(const QWidget* widget) {
    QStringList parts{QString::fromLatin1(widget->metaObject()->className()) + u"#"_s +
                      widget->objectName()};
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (qobject_cast<const Route*>(parent) || parent->objectName().endsWith(u"Screen"_s)) {
            parts.append(parent->objectName());
            break;
        }
        // Qt names its own inner widgets this way, such as a scroll area's
        // "qt_scrollarea_viewport"; they are left out.
        if (!parent->objectName().isEmpty() && !parent->objectName().startsWith(u"qt_"_s)) {
            parts.append(QString::fromLatin1(parent->metaObject()->className()) + u"#"_s +
                         parent->objectName());
        }
    }
    return parts.join(u" in "_s);
}
