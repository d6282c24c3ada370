/*
 * Mirrors contents margins for right-to-left reading, on a layout or on a widget. A shared event
 * filter keeps the margins as given, listens for direction changes on a watched widget and passes
 * the new direction to a subclass, which knows where to set them. The filter reacts to changes
 * alone, so the entry points also call apply() once for the present direction.
 */
#include "toolkit/start_end_margins.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QWidget>

namespace {

// In right to left, margins of 16, 0, 4, 0 become 4, 0, 16, 0; top and bottom stay.
QMargins visual(const QMargins& margins, Qt::LayoutDirection direction) {
    if (direction == Qt::RightToLeft) {
        return {margins.right(), margins.top(), margins.left(), margins.bottom()};
    }
    return margins;
}

// Re-applies the margins when the direction of `watched` changes; owned by the target.
class MarginFollower : public QObject {
public:
    // The target owns the follower, while events come from `watched`. They differ for a layout,
    // which has no direction of its own and follows its parent widget.
    MarginFollower(QObject* target, QWidget* watched, const QMargins& margins)
        : QObject(target)
        , _watched(watched)
        , _margins(margins) {
        watched->installEventFilter(this);
    }

    // Called by the entry points after construction, since a virtual call from the base
    // constructor would not reach the subclass.
    virtual void apply(Qt::LayoutDirection direction) = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _watched && event->type() == QEvent::LayoutDirectionChange) {
            apply(_watched->layoutDirection());
        }
        return QObject::eventFilter(watched, event);
    }

    QPointer<QWidget> _watched;
    // Stays in start and end order and is never overwritten with the mirrored pair, so repeated
    // direction changes do not add up.
    QMargins _margins;
};

class LayoutMargins final : public MarginFollower {
public:
    LayoutMargins(QLayout* layout, QWidget* watched, const QMargins& margins)
        : MarginFollower(layout, watched, margins)
        , _layout(layout) {}

    void apply(Qt::LayoutDirection direction) override {
        _layout->setContentsMargins(visual(_margins, direction));
    }

private:
    QLayout* _layout;
};

class WidgetMargins final : public MarginFollower {
public:
    WidgetMargins(QWidget* widget, const QMargins& margins)
        : MarginFollower(widget, widget, margins) {}

    void apply(Qt::LayoutDirection direction) override {
        _watched->setContentsMargins(visual(_margins, direction));
    }
};

} // namespace

void setStartEndMargins(QLayout* layout, const QMargins& margins) {
    QWidget* widget = layout->parentWidget();
    if (!widget) {
        // Not placed yet: the application's direction is the best guess, and nothing to follow.
        layout->setContentsMargins(visual(margins, QGuiApplication::layoutDirection()));
        return;
    }
    (new LayoutMargins(layout, widget, margins))->apply(widget->layoutDirection());
}

void setStartEndMargins(QWidget* widget, const QMargins& margins) {
    (new WidgetMargins(widget, margins))->apply(widget->layoutDirection());
}
