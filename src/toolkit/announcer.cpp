#include "toolkit/announcer.h"

#include "toolkit/accessible_controls.h"
#include "toolkit/message_host.h"

#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr char kName[] = "announcement";
// How many were told in the window, and when each of the two last told.
constexpr char kTurn[] = "tavrikAnnouncementTurn";

} // namespace

void announce(QWidget* widget, const QString& text) {
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window || text.isEmpty()) {
        return;
    }
    // A reader reads what it is told as it gets to it, and the next may have come by then (a
    // connect that ends at once): two take turns, so the one before keeps its text meanwhile.
    QList<QWidget*> turns =
        window->findChildren<QWidget*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
    while (turns.size() < 2) {
        auto* told = new QWidget(window);
        told->setObjectName(QLatin1String(kName));
        setAccessibleRole(told, QAccessible::Notification);
        told->setAttribute(Qt::WA_TransparentForMouseEvents);
        told->setFocusPolicy(Qt::NoFocus);
        // Screen readers pass over what has no size.
        told->setGeometry(0, 0, 1, 1);
        told->hide();
        auto* leave = new QTimer(told);
        leave->setObjectName(u"announcement-leave"_s);
        leave->setSingleShot(true);
        leave->setInterval(MessageHost::kDefaultDuration);
        QObject::connect(leave, &QTimer::timeout, told, &QWidget::hide);
        turns.append(told);
    }
    // The one told longer ago takes this turn (raising one reorders them).
    QWidget* told =
        turns.at(0)->property(kTurn).toLongLong() <= turns.at(1)->property(kTurn).toLongLong()
            ? turns.at(0)
            : turns.at(1);
    const qlonglong last = window->property(kTurn).toLongLong() + 1;
    window->setProperty(kTurn, last);
    told->setProperty(kTurn, last);
    // Coming on screen anew is what a reader speaks, also for a text it was told before.
    told->hide();
    told->setAccessibleName(spokenText(text));
    told->show();
    told->raise();
    told->findChild<QTimer*>(u"announcement-leave"_s)->start();
}
