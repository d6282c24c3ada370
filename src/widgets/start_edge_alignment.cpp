/*
 * Aligns a label to the left or right edge by its layout direction, once at the call and again on
 * each direction change, which an event filter owned by the label catches.
 */
#include "widgets/start_edge_alignment.h"

#include <QEvent>
#include <QLabel>

namespace {

void apply(QLabel* label, Qt::Alignment vertical) {
    // Without AlignAbsolute Qt would mirror left and right itself in a right-to-left label and
    // undo the choice made here.
    label->setAlignment(
        Qt::AlignAbsolute | vertical |
        (label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
}

class DirectionWatch : public QObject {
public:
    DirectionWatch(QLabel* label, Qt::Alignment vertical)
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
        // Not consumed, so the label still handles the change itself.
        return false;
    }

private:
    QLabel* _label;
    Qt::Alignment _vertical;
};

} // namespace

void alignToStartEdge(QLabel* label, Qt::Alignment vertical) {
    apply(label, vertical);
    new DirectionWatch(label, vertical);
}
