/*
 * Lays out, measures and paints one checkable destination, with its label beside the icon in a
 * rail or under it in a bar. The geometry is worked out left to right in the private boxes, which
 * build on one another (icon, badge, label shift, text), and is mirrored once in the public rects
 * that painting uses; mirroring inside a private box would flip it twice. The checked state
 * switches the icon and the label's weight at once, while the colours follow the eased progress.
 * Arrow keys along the group's direction don't change the selection here: they go out as a step
 * for the owner to act on.
 */
#include "toolkit/navigation_item.h"

#include "theme/tavrik_theme.h"
#include "toolkit/count_badge.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rail: the pill spans the item less a margin at each side; icon and label inside it.
constexpr int kRailMargin = 12;
constexpr int kRailPadding = 16;
constexpr int kRailGap = 12;
constexpr int kRailPillHeight = 48;
// Bar: a 64 × 32 pill around the icon, the label under it.
constexpr QSize kBarPill{64, 32};
constexpr int kBarTop = 12;
constexpr int kBarLabelGap = 4;
// Between a badge that reaches past the icon and the label beside it.
constexpr int kBadgeGap = 4;

} // namespace

NavigationItem::NavigationItem(Kind kind, const NavigationDestination& destination, QWidget* parent)
    : PaintedButton(parent)
    , _kind(kind)
    , _outlined(destination.iconName, IconStyle::outlined)
    , _filled(destination.iconName, IconStyle::filled) {
    setCheckable(true);
    setText(destination.label);
    // The height stays at the size hint's, 56 or 80; in width, bar items expand to share the row.
    setSizePolicy(kind == Kind::rail ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                  QSizePolicy::Fixed);
}

void NavigationItem::setBadge(const QString& text) {
    if (text == _badge) {
        return;
    }
    // A bar's size hint doesn't depend on the badge, so there a repaint is enough.
    const bool moves = _kind == Kind::rail;
    _badge = text;
    if (moves) {
        // The label may make room for it.
        updateGeometry();
    }
    update();
}

QFont NavigationItem::labelFont() const {
    return TavrikTheme::of(this).font(TextStyle::labelMedium, isChecked() ? 600 : 500);
}

QRect NavigationItem::indicatorRect() const {
    QRect box;
    if (_kind == Kind::rail) {
        box = QRect(kRailMargin, (height() - kRailPillHeight) / 2, width() - 2 * kRailMargin,
                    kRailPillHeight);
    } else {
        box = QRect(QPoint((width() - kBarPill.width()) / 2, kBarTop), kBarPill);
    }
    return QStyle::visualRect(layoutDirection(), rect(), box);
}

QRect NavigationItem::_iconBox() const {
    if (_kind == Kind::rail) {
        return {kRailMargin + kRailPadding, (height() - kIconSize) / 2, kIconSize, kIconSize};
    }
    return {(width() - kIconSize) / 2, kBarTop + (kBarPill.height() - kIconSize) / 2, kIconSize,
            kIconSize};
}

QRect NavigationItem::iconRect() const {
    // In a rail item 196 wide the icon's box starts at x = 28; right to left that becomes 196 - 28
    // - 24 = 144.
    return QStyle::visualRect(layoutDirection(), rect(), _iconBox());
}

QRect NavigationItem::_badgeBox() const {
    // Over the icon's top end corner.
    const QRect icon = _iconBox();
    // The start is fixed and a longer text grows the box towards the label. In a rail it starts at
    // x = 45: right() is the icon's last pixel, 51, less 6. Callers check for an empty badge
    // first.
    return {QPoint(icon.right() - 6, icon.top() - 4), CountBadge::badgeSize(_badge)};
}

QRect NavigationItem::badgeRect() const {
    return _badge.isEmpty() ? QRect() : QStyle::visualRect(layoutDirection(), rect(), _badgeBox());
}

int NavigationItem::_railLabelShift() const {
    // A wide count ("999+") reaches past the gap after the icon: the label makes room for it
    // rather than run under it.
    if (_kind != Kind::rail || _badge.isEmpty()) {
        return 0;
    }
    const int labelStart = kRailMargin + kRailPadding + kIconSize + kRailGap;
    // The + 1 turns the inclusive right() into the edge just past the badge. A badge 30 wide
    // covers x = 45 to 74, so the label moves by 75 + 4 - 64 = 15; one up to 15 wide moves
    // nothing.
    return std::max(0, _badgeBox().right() + 1 + kBadgeGap - labelStart);
}

QRect NavigationItem::_textBox() const {
    if (_kind == Kind::rail) {
        const int left = kRailMargin + kRailPadding + kIconSize + kRailGap + _railLabelShift();
        // Keeps the pill's margin and half its padding free at the end: 196 wide with no shift
        // leaves 196 - 64 - 12 - 8 = 112.
        return {left, 0, width() - left - kRailMargin - kRailPadding / 2, height()};
    }
    // To the bottom edge: fallback faces (Arabic script, Han) run taller than Inter.
    const int top = kBarTop + kBarPill.height() + kBarLabelGap;
    return {2, top, width() - 4, height() - top};
}

QString NavigationItem::shownText() const {
    return QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, _textBox().width());
}

QSize NavigationItem::_labelSize() const {
    // Laid out as drawn: a script the label's face lacks comes from a fallback face, whose line
    // (Arabic script, Han) runs taller than the face's own metrics say.
    QTextLayout layout(shownText(), labelFont());
    // No line width is set, so endLayout() lays the text out at unlimited width; the line is
    // measured after that call.
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) {
        return {0, QFontMetrics(labelFont()).height()};
    }
    return {int(std::ceil(line.naturalTextWidth())), int(std::ceil(line.height()))};
}

QRect NavigationItem::labelRect() const {
    const QSize size = _labelSize();
    const QRect box = _textBox();
    if (_kind == Kind::rail) {
        const QRect text(QPoint(box.left(), box.top() + (box.height() - size.height()) / 2), size);
        return QStyle::visualRect(layoutDirection(), rect(), text);
    }
    // Centred across the item, so it needs no mirroring.
    return {QPoint(box.left() + (box.width() - size.width()) / 2, box.top()), size};
}

QSize NavigationItem::sizeHint() const {
    // Measured at the selected weight, 600, in either state, so selecting an item doesn't change
    // its hint and move its neighbours.
    const int label =
        int(std::ceil(QFontMetricsF(TavrikTheme::of(this).font(TextStyle::labelMedium, 600), this)
                          .horizontalAdvance(text())));
    if (_kind == Kind::rail) {
        // Counts the full end padding where _textBox() keeps half, so an item of this width has 8
        // pixels more than the label needs.
        return {2 * kRailMargin + 2 * kRailPadding + kIconSize + kRailGap + _railLabelShift() +
                    label,
                kRailHeight};
    }
    return {std::max(kBarPill.width(), label) + 8, kBarHeight};
}

QSize NavigationItem::minimumSizeHint() const {
    // The label isn't counted: an item narrower than its text cuts it instead.
    return _kind == Kind::rail ? QSize(2 * kRailMargin + kIconSize, kRailHeight)
                               : QSize(kBarPill.width(), kBarHeight);
}

void NavigationItem::keyPressEvent(QKeyEvent* event) {
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    int delta = 0;
    if (_kind == Kind::rail) {
        delta = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    } else if (event->key() == Qt::Key_Left) {
        // Right to left, the next destination lies to the left, so Left steps by +1.
        delta = rightToLeft ? 1 : -1;
    } else if (event->key() == Qt::Key_Right) {
        delta = rightToLeft ? -1 : 1;
    }
    if (delta != 0) {
        emit stepRequested(delta);
        return;
    }
    PaintedButton::keyPressEvent(event);
}

void NavigationItem::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const ColorScheme& c = theme.colors;
    const bool selected = isChecked();
    // The indicator and the colours ease in and out with the selection.
    const qreal progress = checkedProgress();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    const QColor foreground = TavrikTheme::blend(c.onSurfaceVariant, c.primary, progress);
    const QRectF pill = indicatorRect();
    const qreal radius = pill.height() / 2;
    QPainterPath pillShape;
    pillShape.addRoundedRect(pill, radius, radius);
    if (progress > 0) {
        // Halfway through the change the tint is at 0.06.
        painter.fillPath(pillShape, TavrikTheme::withOpacity(c.primary, 0.12 * progress));
    }
    // Outside the progress check, so an unselected item gets its state layer too.
    painter.fillPath(pillShape, stateLayer(foreground));

    (selected ? _filled : _outlined)
        .paint(painter, iconRect(), foreground, Qt::LeftToRight,
               progress > 0 && progress < 1 ? IconTint::passing : IconTint::kept);

    painter.setPen(foreground);
    painter.setFont(labelFont());
    painter.drawText(labelRect(), Qt::AlignCenter, shownText());

    if (!_badge.isEmpty()) {
        CountBadge::paintBadge(painter, badgeRect(), _badge, theme);
    }
    if (isFocusVisible()) {
        QPainterPath ring;
        // The radius grows with the rectangle, which keeps the ring 2 pixels off the pill around
        // its ends as well.
        ring.addRoundedRect(pill.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
        paintFocusRing(painter, ring, theme);
    }
}
