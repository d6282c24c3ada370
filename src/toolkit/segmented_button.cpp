#include "toolkit/segmented_button.h"

#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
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

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPadding = 12;
constexpr int kIconSize = 18;
constexpr int kGap = 8;
// Room kept above and below a label that takes two lines.
constexpr int kLineInset = 2;

} // namespace

// One segment: draws its share of the common outline, so the row reads as one control.
class SegmentButton : public PaintedButton {
public:
    SegmentButton(SegmentedButton* owner, const SegmentedButton::Segment& segment)
        : PaintedButton(owner)
        , _owner(owner)
        , _icon(segment.icon) {
        setCheckable(true);
        setText(segment.label);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        // Rounded up: a text measured a fraction short would be elided when painted.
        const int textWidth =
            int(std::ceil(QFontMetricsF(labelFont(), this).horizontalAdvance(text())));
        const int iconWidth = _icon ? kIconSize + kGap : 0;
        return {kPadding * 2 + iconWidth + textWidth, SegmentedButton::kHeight};
    }

    QSize minimumSizeHint() const override { return {kPadding * 2, SegmentedButton::kHeight}; }

    QString shownText() const {
        const QFontMetrics metrics(labelFont(), this);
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
        const ColorScheme& c = theme.colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            painter.setOpacity(kDisabledOpacity);
        }
        // The whole control's outline in this segment's coordinates; the widget clips it.
        const QRectF whole = QRectF(QPointF(-x(), 0), QSizeF(_owner->width(), height()))
                                 .adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = whole.height() / 2;
        QPainterPath outline;
        outline.addRoundedRect(whole, radius, radius);
        QPainterPath mine;
        mine.addRect(QRectF(rect()));
        const QPainterPath shape = outline.intersected(mine);

        // The tint and the colours ease in and out with the selection.
        const qreal progress = checkedProgress();
        const QColor foreground = TavrikTheme::blend(c.onSurfaceVariant, c.primary, progress);
        if (progress > 0) {
            painter.fillPath(shape, TavrikTheme::withOpacity(c.primary, 0.12 * progress));
        }
        painter.fillPath(shape, stateLayer(foreground));
        painter.setPen(QPen(c.outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
        // The divider at this segment's start edge, except for the first segment.
        if (_owner->_buttons.indexOf(this) > 0) {
            const qreal edge = layoutDirection() == Qt::RightToLeft ? width() - 0.5 : 0.5;
            painter.drawLine(QPointF(edge, 0), QPointF(edge, height()));
        }

        const QFont font = labelFont();
        const int left = _contentLeft();
        const Qt::LayoutDirection direction = layoutDirection();
        if (_icon) {
            const QRect iconBox(left, (height() - kIconSize) / 2, kIconSize, kIconSize);
            _icon->paint(painter, QStyle::visualRect(direction, rect(), iconBox), foreground);
        }
        const QRect textBox(left + _iconWidth(), 0, _textRoom(), height());
        painter.setFont(font);
        painter.setPen(foreground);
        const int flags = _wrapsWhole(QFontMetrics(font, this))
                              ? Qt::AlignCenter | Qt::TextWordWrap
                              : Qt::AlignVCenter | Qt::AlignLeading;
        painter.drawText(QStyle::visualRect(direction, rect(), textBox), flags, shownText());

        if (isFocusVisible()) {
            QPainterPath ringOutline;
            const QRectF inner = whole.adjusted(2, 2, -2, -2);
            ringOutline.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
            QPainterPath innerMine;
            innerMine.addRect(QRectF(rect()).adjusted(2, 2, -2, -2));
            paintFocusRing(painter, ringOutline.intersected(innerMine), theme);
        }
    }

    bool event(QEvent* event) override {
        // A label cut short is there whole as the tooltip.
        if (event->type() == QEvent::ToolTip) {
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
    QFont labelFont() const {
        return TavrikTheme::of(this).font(TextStyle::labelLarge, isChecked() ? 600 : 500);
    }

    int _iconWidth() const { return _icon ? kIconSize + kGap : 0; }

    // Icon and text centred, laid out from the left (mirrored for right to left when painted);
    // the text takes the rest of the room, so only a text that does not fit is elided.
    int _contentLeft() const {
        const int textWidth =
            int(std::ceil(QFontMetricsF(labelFont(), this).horizontalAdvance(text())));
        const int contentWidth = std::min(width() - kPadding * 2, _iconWidth() + textWidth);
        return (width() - contentWidth) / 2;
    }
    int _textRoom() const { return width() - kPadding - _contentLeft() - _iconWidth(); }
    // A label too long for one line takes the lines it needs when they fit the segment's height,
    // before it is cut.
    bool _wrapsWhole(const QFontMetrics& metrics) const {
        if (metrics.horizontalAdvance(text()) <= _textRoom()) {
            return false;
        }
        const QRect lines =
            metrics.boundingRect(QRect(0, 0, _textRoom(), 1000), Qt::TextWordWrap, text());
        return lines.width() <= _textRoom() && lines.height() <= height() - 2 * kLineInset;
    }

    SegmentedButton* _owner;
    std::optional<Icon> _icon;
};

SegmentedButton::SegmentedButton(QWidget* parent)
    : QWidget(parent)
    , _layout(new QHBoxLayout(this))
    , _group(new QButtonGroup(this)) {
    installAccessibleControls();
    setObjectName(u"segmented-button"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _group->setExclusive(true);
    connect(_group, &QButtonGroup::idClicked, this, &SegmentedButton::setCurrentIndex);
    connect(this, &QObject::objectNameChanged, this, &SegmentedButton::_nameSegments);
}

void SegmentedButton::setSegments(const QList<Segment>& segments) {
    for (SegmentButton* button : std::as_const(_buttons)) {
        _group->removeButton(button);
        delete button;
    }
    _buttons.clear();
    for (const Segment& segment : segments) {
        auto* button = new SegmentButton(this, segment);
        _group->addButton(button, int(_buttons.size()));
        _layout->addWidget(button, 1);
        _buttons.append(button);
    }
    _nameSegments();
    _balance();
    const int keep = _current >= 0 && _current < count() ? _current : 0;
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
    _buttons.at(index)->updateGeometry();
    _balance();
}

void SegmentedButton::setCurrentIndex(int index) {
    if (index < 0 || index >= count() || index == _current) {
        return;
    }
    _current = index;
    for (int i = 0; i < count(); ++i) {
        SegmentButton* button = _buttons.at(i);
        button->setChecked(i == index);
        // One Tab stop for the whole row: the selected segment.
        button->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
        button->update();
    }
    // The selected label is drawn bolder, so wider.
    _balance();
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
    if (to < 0 || to >= count()) {
        return;
    }
    setCurrentIndex(to);
    _buttons.at(to)->setFocus(Qt::TabFocusReason);
}

void SegmentedButton::_nameSegments() {
    for (int i = 0; i < count(); ++i) {
        _buttons.at(i)->setObjectName(objectName() + u"-"_s + QString::number(i));
    }
}

void SegmentedButton::_balance() {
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
        if (_layout->stretch(_layout->indexOf(button)) != stretch) {
            _layout->setStretchFactor(button, stretch);
        }
    }
}

void SegmentedButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _balance();
}

void SegmentedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        for (SegmentButton* button : std::as_const(_buttons)) {
            button->update();
        }
    }
    QWidget::changeEvent(event);
}
