#pragma once

#include "toolkit/icon.h"
#include "toolkit/navigation_destination.h"
#include "toolkit/painted_button.h"

// One destination of a navigation rail (icon and label side by side, in a pill) or of a bottom
// bar (icon in a pill over the label), with an optional count badge on the icon. Used by
// NavigationGroup; the arrow keys along the group's direction ask it to step.
class NavigationItem : public PaintedButton {
    Q_OBJECT

public:
    enum class Kind { rail, bar };

    NavigationItem(Kind kind, const NavigationDestination& destination, QWidget* parent);

    const QString& badge() const { return _badge; }
    void setBadge(const QString& text);

    // Where the icon, the selection indicator, the badge (none without one) and the label's text
    // are drawn, in this widget's coordinates. The badge never covers the label.
    QRect iconRect() const;
    QRect indicatorRect() const;
    QRect badgeRect() const;
    QRect labelRect() const;
    // The label as it is drawn: cut with an ellipsis when the item is too narrow for it.
    QString shownText() const;
    // The font the label is drawn in (its weight follows the selection).
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // One tab of the group's tab list, selected while it is the current one.
    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    void addAccessibleStates(QAccessible::State& state) const override {
        state.selectable = true;
        state.selected = isChecked();
    }

    static constexpr int kIconSize = 24;
    static constexpr int kRailHeight = 56;
    static constexpr int kBarHeight = 80;

signals:
    void stepRequested(int delta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The shown label's line, measured in the faces that draw it.
    QSize _labelSize() const;
    // The icon and the badge before mirroring for right to left.
    QRect _iconBox() const;
    QRect _badgeBox() const;
    // How far the rail's label moves along to stay clear of a wide badge.
    int _railLabelShift() const;
    // Where the label is drawn, before mirroring for right to left.
    QRect _textBox() const;

    Kind _kind;
    // Both made with the item, so a name missing from the icon list throws there
    // rather than in a paint event.
    Icon _outlined;
    Icon _filled;
    QString _badge;
};
