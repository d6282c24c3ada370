/*
 * Sets a label's alignment from its layout direction at the call, then leaves behind an event
 * filter that sets it again when the direction changes.
 */
#include "toolkit/start_edge_alignment.h"

#include <QEvent>
#include <QLabel>

namespace {

void apply(QLabel* label, Qt::Alignment vertical) {
    const Qt::Alignment start =
        label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // Without AlignAbsolute, Qt mirrors left and right itself in a right-to-left label, which
    // would turn AlignRight back to the left.
    label->setAlignment(Qt::AlignAbsolute | start | vertical);
}

// Re-applies the alignment when the label's direction changes; owned by the label.
class StartEdgeFollower : public QObject {
public:
    StartEdgeFollower(QLabel* label, Qt::Alignment vertical)
        : QObject(label)
        , _label(label)
        , _vertical(vertical) {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _label && event->type() == QEvent::LayoutDirectionChange) {
            apply(_label, _vertical);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* _label;
    Qt::Alignment _vertical;
};

} // namespace

void alignToStartEdge(QLabel* label, Qt::Alignment vertical) {
    // Drops horizontal flags, which would otherwise be combined with the side chosen in apply().
    vertical &= Qt::AlignVertical_Mask;
    apply(label, vertical);
    new StartEdgeFollower(label, vertical);
}
