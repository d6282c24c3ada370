/*
 * Makes one control out of a row of checkable buttons, drawn in one of three looks. The owner
 * holds the selection: a click, an arrow key or a call from code ends in setCurrentIndex, which
 * checks one button, moves the Tab stop, shares out the widths, moves the pill's highlight and
 * then emits the change. Each button paints its own part from the owner's look, width and button
 * list; in the pill look the owner paints the track and the highlight beneath them. _buttons,
 * _names and the ids in the button group all follow the same index, so they must be changed
 * together.
 */
#include "toolkit/segmented_button.h"

#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/easing.h"
#include "toolkit/motion.h"
#include "toolkit/painted_button.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using Look = SegmentedButton::Look;

constexpr int kPadding = 12;
constexpr int kIconSize = 18;
constexpr int kGap = 8;
// Room kept above and below a label that takes two lines.
constexpr int kLineInset = 2;

// The pill: segments inset on the track, a label cut short this far from the segment's sides.
constexpr int kPillInset = 4;
// Both sides together, so a label that is cut keeps about 8 on each side.
constexpr int kPillLabelRoom = 16;
// The time of one move, however many segments it crosses.
constexpr int kPillSlideMs = 180;
// The pill's highlight in the dark theme, a colour of its own: a step lighter than the card.
const QColor kPillDarkHighlight = QColor::fromRgba(0xFF3A3A50);
// In the light theme a white pill, lifted off the light track by a faint shadow.
const QColor kPillLightHighlight = QColor(Qt::white);
constexpr qreal kPillLightShadowOpacity = 0.06;

// The underline's tabs: a tab is its label's width and this much more; the line under the
// selected label is this much wider than the label and this thick.
constexpr int kTabRoom = 48;
// Both sides together: the line reaches 8 past each end of the label.
constexpr int kTabLineOverhang = 16;
constexpr qreal kTabLineThickness = 3;
constexpr qreal kTabLayerRadius = 10;

} // namespace

// One segment: draws its part of the row in the owner's look, so the row reads as one control.
class SegmentButton : public PaintedButton {
public:
    SegmentButton(SegmentedButton* owner, const SegmentedButton::Segment& segment)
        : PaintedButton(owner)
        , _owner(owner)
        , _icon(segment.icon) {
        setCheckable(true);
        setText(segment.label);
        switch (owner->look()) {
        case Look::outline:
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            break;
        case Look::pill:
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The track's height less both insets. sizeHint and minimumSizeHint hand this fixed
            // height back through height().
            setFixedHeight(SegmentedButton::kPillHeight - 2 * kPillInset);
            break;
        case Look::underline:
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            setFixedHeight(SegmentedButton::kUnderlineHeight);
            break;
        }
    }

    QSize sizeHint() const override {
        // Rounded up: a text measured a fraction short would be elided when painted.
        const int textWidth =
            int(std::ceil(QFontMetricsF(labelFont(), this).horizontalAdvance(text())));
        switch (_owner->look()) {
        case Look::outline:
            break;
        case Look::pill:
            return {textWidth + kPillLabelRoom, height()};
        case Look::underline:
            // Measured with the same kind of metrics as in shownText, so a tab that gets its
            // hinted width shows its label whole.
            return {QFontMetrics(labelFont()).horizontalAdvance(text()) + kTabRoom,
                    SegmentedButton::kUnderlineHeight};
        }
        const int iconWidth = _icon ? kIconSize + kGap : 0;
        // With an icon and a label 60 wide this is 24 + 26 + 60 = 110. The label's weight depends
        // on the selection, so the hint changes when the segment is checked.
        return {kPadding * 2 + iconWidth + textWidth, SegmentedButton::kHeight};
    }

    // Leaves the label out, so the layout may make a segment narrower than its text; shownText
    // then cuts it.
    QSize minimumSizeHint() const override {
        switch (_owner->look()) {
        case Look::outline:
            break;
        case Look::pill:
            return {kPillLabelRoom, height()};
        case Look::underline:
            return {kPadding * 2, SegmentedButton::kUnderlineHeight};
        }
        return {kPadding * 2, SegmentedButton::kHeight};
    }

    // The text as painted. The tooltip and shownLabel use it too, so they agree with what is on
    // the screen.
    QString shownText() const {
        switch (_owner->look()) {
        case Look::outline:
            break;
        case Look::pill:
            return QFontMetricsF(labelFont())
                .elidedText(text(), Qt::ElideRight, width() - kPillLabelRoom);
        case Look::underline:
            return QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, width());
        }
        const QFontMetrics metrics(labelFont(), this);
        // Returned uncut and without line breaks; the painter breaks the lines by itself.
        if (_wrapsWhole(metrics)) {
            return text();
        }
        return metrics.elidedText(text(), Qt::ElideRight, _textRoom());
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        const int index = int(_owner->_buttons.indexOf(this));
        switch (event->key()) {
        case Qt::Key_Left:
            // Left and Right follow the screen: in right to left, Left goes to the next index. At
            // either end the key is still taken, though _step does nothing.
            _owner->_step(index, rightToLeft ? 1 : -1);
            return;
        case Qt::Key_Right:
            _owner->_step(index, rightToLeft ? -1 : 1);
            return;
        default:
            PaintedButton::keyPressEvent(event);
        }
    }

    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            painter.setOpacity(kDisabledOpacity);
        }
        switch (_owner->look()) {
        case Look::outline:
            _paintOutline(painter, theme);
            return;
        case Look::pill:
            _paintPill(painter, theme);
            return;
        case Look::underline:
            _paintUnderline(painter, theme);
            return;
        }
    }

    bool event(QEvent* event) override {
        // A label cut short is there whole as the tooltip.
        if (event->type() == QEvent::ToolTip) {
            // The event counts as handled in both cases, so the base class does not go on to show
            // a tooltip of its own.
            if (shownText() != text()) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
            } else {
                QToolTip::hideText();
                event->ignore();
            }
            return true;
        }
        return PaintedButton::event(event);
    }

private:
    // Only the outline look changes weight with the selection. A pill or a tab has one weight, so
    // its width stays the same when it is checked.
    QFont labelFont() const {
        const TavrikTheme& theme = TavrikTheme::of(this);
        switch (_owner->look()) {
        case Look::outline:
            break;
        case Look::pill:
            return theme.font(TextStyle::labelLarge, 600);
        case Look::underline:
            return theme.font(TextStyle::titleSmall, 600);
        }
        return theme.font(TextStyle::labelLarge, isChecked() ? 600 : 500);
    }

    // Every segment draws the outline of the whole control, moved left by its own x: a segment at
    // x 200 in a control 300 wide starts the shape at -200. That way only the outer segments show
    // the round ends. The half-pixel inset keeps the one-pixel line inside the widget.
    void _paintOutline(QPainter& painter, const TavrikTheme& theme) {
        const ColorScheme& c = theme.colors;
        // The whole control's outline in this segment's coordinates; the widget clips it.
        const QRectF whole = QRectF(QPointF(-x(), 0), QSizeF(_owner->width(), height()))
                                 .adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = whole.height() / 2;
        QPainterPath outline;
        outline.addRoundedRect(whole, radius, radius);
        QPainterPath mine;
        mine.addRect(QRectF(rect()));
        // Used for the fills, so that the tint and the hover layer stop at the round ends.
        const QPainterPath shape = outline.intersected(mine);

        // The tint and the colours ease in and out with the selection.
        const qreal progress = checkedProgress();
        const QColor foreground = TavrikTheme::blend(c.onSurfaceVariant, c.primary, progress);
        // At half progress the tint has an opacity of 0.06.
        if (progress > 0) {
            painter.fillPath(shape, TavrikTheme::withOpacity(c.primary, 0.12 * progress));
        }
        painter.fillPath(shape, stateLayer(foreground));
        painter.setPen(QPen(c.outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
        // The divider at this segment's start edge, except for the first segment.
        if (_owner->_buttons.indexOf(this) > 0) {
            // The start edge is the right one in right to left. The half pixel puts the line on a
            // single column of pixels.
            const qreal edge = layoutDirection() == Qt::RightToLeft ? width() - 0.5 : 0.5;
            painter.drawLine(QPointF(edge, 0), QPointF(edge, height()));
        }

        const QFont font = labelFont();
        const int left = _contentLeft();
        const Qt::LayoutDirection direction = layoutDirection();
        if (_icon) {
            const QRect iconBox(left, (height() - kIconSize) / 2, kIconSize, kIconSize);
            // The box is laid out from the left and mirrored here: in a segment 200 wide, an icon
            // box at 40 lands at 142 in right to left.
            _icon->paint(painter, QStyle::visualRect(direction, rect(), iconBox), foreground);
        }
        const QRect textBox(left + _iconWidth(), 0, _textRoom(), height());
        painter.setFont(font);
        painter.setPen(foreground);
        // Wrapped lines are centred in their box; a single line starts at the leading side, next
        // to the icon.
        const int flags = _wrapsWhole(QFontMetrics(font, this))
                              ? Qt::AlignCenter | Qt::TextWordWrap
                              : Qt::AlignVCenter | Qt::AlignLeading;
        painter.drawText(QStyle::visualRect(direction, rect(), textBox), flags, shownText());

        if (isFocusVisible()) {
            // The ring lies 2 inside the segment's share of the outline: it follows the curve at
            // the control's ends and is straight between segments.
            QPainterPath ringOutline;
            const QRectF inner = whole.adjusted(2, 2, -2, -2);
            ringOutline.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
            QPainterPath innerMine;
            innerMine.addRect(QRectF(rect()).adjusted(2, 2, -2, -2));
            paintFocusRing(painter, ringOutline.intersected(innerMine), theme);
        }
    }

    // The label over the owner's track and highlight; hover and press show on the others.
    void _paintPill(QPainter& painter, const TavrikTheme& theme) {
        const qreal radius = height() / 2.0;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        if (!isChecked()) {
            painter.fillPath(shape, stateLayer(theme.colors.onSurface));
        }
        painter.setFont(labelFont());
        // The ink changes at once with the selection, while the highlight beneath is still
        // sliding.
        painter.setPen(isChecked() ? theme.colors.primary : theme.colors.onSurfaceVariant);
        painter.drawText(rect(), Qt::AlignCenter, shownText());
        if (isFocusVisible()) {
            paintFocusRing(painter, shape, theme);
        }
    }

    void _paintUnderline(QPainter& painter, const TavrikTheme& theme) {
        const QColor ink = isChecked() ? theme.colors.primary : theme.colors.onSurfaceVariant;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), kTabLayerRadius,
                             kTabLayerRadius);
        // The same inset shape serves the hover layer and the focus ring, so the two line up.
        painter.fillPath(shape, stateLayer(ink));
        const QFont font = labelFont();
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, shownText());
        if (isChecked()) {
            const int textWidth = QFontMetrics(font).horizontalAdvance(text());
            // Measured from the full label, so a long one needs the limit. In a tab 100 wide, a
            // label of 60 gives a line of 76 starting at 12; a label of 120 gives 92 starting at
            // 4.
            const qreal line = std::min<qreal>(width() - 8, textWidth + kTabLineOverhang);
            const QRectF indicator((width() - line) / 2, height() - kTabLineThickness, line,
                                   kTabLineThickness);
            QPainterPath bar;
            bar.addRoundedRect(indicator, kTabLineThickness / 2, kTabLineThickness / 2);
            painter.fillPath(bar, theme.colors.primary);
        }
        if (isFocusVisible()) {
            paintFocusRing(painter, shape, theme);
        }
    }

    int _iconWidth() const { return _icon ? kIconSize + kGap : 0; }

    // Icon and text centred, laid out from the left (mirrored for right to left when painted);
    // the text takes the rest of the room, so only a text that does not fit is elided.
    int _contentLeft() const {
        const int textWidth =
            int(std::ceil(QFontMetricsF(labelFont(), this).horizontalAdvance(text())));
        // In a segment 100 wide without an icon, a label of 60 starts at 20 and has 68 of room, up
        // to the far padding. A label of 120 is held to 76, starts at 12 and is then wrapped or
        // cut.
        const int contentWidth = std::min(width() - kPadding * 2, _iconWidth() + textWidth);
        return (width() - contentWidth) / 2;
    }
    int _textRoom() const { return width() - kPadding - _contentLeft() - _iconWidth(); }
    // A label too long for one line takes the lines it needs when they fit the segment's height,
    // before it is cut.
    bool _wrapsWhole(const QFontMetrics& metrics) const {
        // One line is enough, so there is nothing to wrap.
        if (metrics.horizontalAdvance(text()) <= _textRoom()) {
            return false;
        }
        // The 1000 is only a height generous enough not to limit the lines. The width is tested as
        // well, because a single word longer than the room cannot be broken and would stick out.
        const QRect lines =
            metrics.boundingRect(QRect(0, 0, _textRoom(), 1000), Qt::TextWordWrap, text());
        return lines.width() <= _textRoom() && lines.height() <= height() - 2 * kLineInset;
    }

    // Also the parent widget, which deletes the segment, so a plain pointer is enough.
    SegmentedButton* _owner;
    std::optional<Icon> _icon;
};

SegmentedButton::SegmentedButton(QWidget* parent)
    : SegmentedButton(Look::outline, parent) {}

SegmentedButton::SegmentedButton(Look look, QWidget* parent)
    : QWidget(parent)
    , _look(look)
    , _layout(new QHBoxLayout(this))
    , _group(new QButtonGroup(this)) {
    installAccessibleControls();
    setObjectName(u"segmented-button"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // Only this look gets an animation; a null _slide is how _moveHighlight knows that there is no
    // highlight to move.
    if (look == Look::pill) {
        setFixedHeight(kPillHeight);
        _layout->setContentsMargins(kPillInset, kPillInset, kPillInset, kPillInset);
        _slide = new QVariantAnimation(this);
        _slide->setDuration(kPillSlideMs);
        _slide->setEasingCurve(easing::easeOutCubicCurve());
        // _highlight is a place counted in segments: 1.5 is halfway between the second and the
        // third.
        connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _highlight = value.toReal();
            update();
        });
    }
    _group->setExclusive(true);
    // Sent for clicks only, not for setChecked, so the checking done in setCurrentIndex does not
    // come back here.
    connect(_group, &QButtonGroup::idClicked, this, &SegmentedButton::setCurrentIndex);
    // Default segment names are built from the control's own, so a later rename has to reach them
    // too.
    connect(this, &QObject::objectNameChanged, this, &SegmentedButton::_nameSegments);
}

// Replaces all the segments. The old buttons are deleted at once, so a pointer taken from
// segment() earlier must not be used afterwards.
void SegmentedButton::setSegments(const QList<Segment>& segments) {
    for (SegmentButton* button : std::as_const(_buttons)) {
        _group->removeButton(button);
        delete button;
    }
    _buttons.clear();
    _names.clear();
    for (const Segment& segment : segments) {
        auto* button = new SegmentButton(this, segment);
        // The id is the index, which lets a click go straight to setCurrentIndex.
        _group->addButton(button, int(_buttons.size()));
        // The outline balances its shares below; a tab keeps its label's width.
        _layout->addWidget(button, _look == Look::underline ? 0 : 1);
        _buttons.append(button);
        _names.append(segment.objectName);
    }
    _nameSegments();
    _balance();
    // The selected index survives when the new list is long enough, else the first segment is
    // taken: index 2 stays with three segments and becomes 0 with two.
    const int keep = _current >= 0 && _current < count() ? _current : 0;
    // Without this, setCurrentIndex would return early for a kept index and leave the new buttons
    // unchecked. It also means that a non-empty list emits currentIndexChanged even when the index
    // is the same as before. With an empty list the index stays at -1.
    _current = -1;
    if (count() > 0) {
        setCurrentIndex(keep);
    }
}

void SegmentedButton::setSegmentLabel(int index, const QString& label) {
    if (index < 0 || index >= count()) {
        return;
    }
    _buttons.at(index)->setText(label);
    // The new label has another width, so the layout must ask for the size hint again.
    _buttons.at(index)->updateGeometry();
    _balance();
}

void SegmentedButton::setCurrentIndex(int index) {
    // An index out of range or already current changes nothing and emits nothing.
    if (index < 0 || index >= count() || index == _current) {
        return;
    }
    _current = index;
    for (int i = 0; i < count(); ++i) {
        SegmentButton* button = _buttons.at(i);
        // The group is exclusive, so checking the new segment also unchecks the old one, whichever
        // of them the loop reaches first.
        button->setChecked(i == index);
        // One Tab stop for the whole row: the selected segment.
        button->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
        button->update();
    }
    // The selected label is drawn bolder, so wider.
    _balance();
    _moveHighlight();
    // Emitted last, so a listener finds the checked button, the Tab stop and the widths already in
    // their new state.
    emit currentIndexChanged(index);
}

QWidget* SegmentedButton::segment(int index) const {
    return index >= 0 && index < count() ? _buttons.at(index) : nullptr;
}

QString SegmentedButton::shownLabel(int index) const {
    return index >= 0 && index < count() ? _buttons.at(index)->shownText() : QString();
}

void SegmentedButton::_step(int from, int delta) {
    const int to = from + delta;
    // No wrapping round: the first and the last segment are the ends.
    if (to < 0 || to >= count()) {
        return;
    }
    // Selected before it is focused, so the segment is already the Tab stop when the focus
    // arrives.
    setCurrentIndex(to);
    _buttons.at(to)->setFocus(Qt::TabFocusReason);
}

void SegmentedButton::_nameSegments() {
    for (int i = 0; i < count(); ++i) {
        const QString& name = _names.at(i);
        // A segment without a name of its own is called after the control and its index, such as
        // "segmented-button-1" for the second.
        _buttons.at(i)->setObjectName(name.isEmpty() ? objectName() + u"-"_s + QString::number(i)
                                                     : name);
    }
}

void SegmentedButton::_moveHighlight() {
    if (!_slide) {
        return;
    }
    _slide->stop();
    // Slides only when it can be seen, so a selection made before the control is shown is in place
    // at the first paint. A slide that is interrupted goes on from _highlight, where the pill
    // stands now.
    if (Motion::enabled() && isVisible()) {
        _slide->setStartValue(_highlight);
        _slide->setEndValue(qreal(_current));
        _slide->start();
    } else {
        _highlight = _current;
        update();
    }
}

// Chooses between equal shares and widths by need. With labels that need 60, 60 and 120, a width
// of 400 gives equal shares, since 3 times 120 fits. At 270 it does not fit but the sum of 240
// does, so each segment gets what it needs. At 200 neither fits, and the shares are equal again.
void SegmentedButton::_balance() {
    if (_look != Look::outline) {
        return;
    }
    int widest = 0;
    int total = 0;
    for (const SegmentButton* button : std::as_const(_buttons)) {
        widest = std::max(widest, button->sizeHint().width());
        total += button->sizeHint().width();
    }
    // Past what one line each can hold, equal shares again: the labels take two lines.
    const bool byNeed = widest * count() > width() && total <= width();
    const int stretch = byNeed ? 0 : 1;
    for (SegmentButton* button : std::as_const(_buttons)) {
        // Set only when it differs, because a changed stretch makes the layout run again, and this
        // method is called from resizeEvent.
        if (_layout->stretch(_layout->indexOf(button)) != stretch) {
            _layout->setStretchFactor(button, stretch);
        }
    }
}

void SegmentedButton::paintEvent(QPaintEvent*) {
    // The other looks are painted wholly by their segments.
    if (_look != Look::pill || _buttons.isEmpty()) {
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(PaintedButton::kDisabledOpacity);
    }
    const QRectF track = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        TavrikTheme::withOpacity(theme.colors.onSurface, theme.isDark() ? 0.06 : 0.05));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // Between the places of the two segments it is passing, which the layout has mirrored.
    const int before = std::clamp(int(std::floor(_highlight)), 0, count() - 1);
    // At the last segment both places are the same, so the highlight rests there whatever `t` is.
    // This also covers a _highlight left beyond the end by a longer list.
    const int after = std::min(before + 1, count() - 1);
    const QRectF from = _buttons.at(before)->geometry();
    const QRectF to = _buttons.at(after)->geometry();
    const qreal t = _highlight - before;
    // At 1.25, between segments at x 100 and 200 with widths 100 and 80, the highlight is at 125
    // and 95 wide.
    const QRectF highlight(from.x() + (to.x() - from.x()) * t, from.y(),
                           from.width() + (to.width() - from.width()) * t, from.height());
    const qreal radius = highlight.height() / 2;
    if (!theme.isDark()) {
        // Drawn before the highlight and one pixel lower, so only its lower rim shows.
        painter.setBrush(TavrikTheme::withOpacity(Qt::black, kPillLightShadowOpacity));
        painter.drawRoundedRect(highlight.translated(0, 1), radius, radius);
    }
    painter.setBrush(theme.isDark() ? kPillDarkHighlight : kPillLightHighlight);
    painter.drawRoundedRect(highlight, radius, radius);
}

void SegmentedButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Whether equal shares fit depends on the width, so the choice is made again at each resize.
    _balance();
}

void SegmentedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        // The layout moves the segments, but the middle one of three stays in place and still has
        // to repaint its divider and icon on the other side.
        for (SegmentButton* button : std::as_const(_buttons)) {
            button->update();
        }
    }
    QWidget::changeEvent(event);
}
