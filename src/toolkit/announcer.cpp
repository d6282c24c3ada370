#include "toolkit/announcer.h"

#include "toolkit/accessible_controls.h"
#include "toolkit/message_host.h"

#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr char kName[] = "announcement";

} // namespace

void announce(QWidget* widget, const QString& text) {
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window || text.isEmpty()) {
        return;
    }
    auto* told = window->findChild<QWidget*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
    if (!told) {
        told = new QWidget(window);
        told->setObjectName(QLatin1String(kName));
        setAccessibleRole(told, QAccessible::Notification);
        told->setAttribute(Qt::WA_TransparentForMouseEvents);
        told->setFocusPolicy(Qt::NoFocus);
        // Screen readers pass over what has no size.
        told->setGeometry(0, 0, 1, 1);
        auto* leave = new QTimer(told);
        leave->setObjectName(u"announcement-leave"_s);
        leave->setSingleShot(true);
        leave->setInterval(MessageHost::kDefaultDuration);
        QObject::connect(leave, &QTimer::timeout, told, &QWidget::hide);
    }
    // Coming on screen anew is what a reader speaks, also for a text it was told before.
    told->hide();
    told->setAccessibleName(spokenText(text));
    told->show();
    told->raise();
    told->findChild<QTimer*>(u"announcement-leave"_s)->start();
}
