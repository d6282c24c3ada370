#include "toolkit/segmented_button.h"

#include "theme/tavrik_theme.h"
#include "toolkit/painted_button.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPadding = 12;
constexpr int kIconSize = 18;
constexpr int kGap = 8;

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
        const int iconWidth = _icon ? kIconSize + kGap : 0;
        const int textWidth = int(std::ceil(QFontMetricsF(font, this).horizontalAdvance(text())));
        const int available = width() - kPadding * 2;
        const int contentWidth = std::min(available, iconWidth + textWidth);
        // Centred, laid out from the left, then mirrored for right to left; the text box takes
        // the rest of the room, so only a text that does not fit is elided.
        int left = (width() - contentWidth) / 2;
        const Qt::LayoutDirection direction = layoutDirection();
        if (_icon) {
            const QRect iconBox(left, (height() - kIconSize) / 2, kIconSize, kIconSize);
            _icon->paint(painter, QStyle::visualRect(direction, rect(), iconBox), foreground);
            left += iconWidth;
        }
        const QRect textBox(left, 0, width() - kPadding - left, height());
        painter.setFont(font);
        painter.setPen(foreground);
        painter.drawText(
            QStyle::visualRect(direction, rect(), textBox), Qt::AlignVCenter | Qt::AlignLeading,
            QFontMetrics(font, this).elidedText(text(), Qt::ElideRight, textBox.width()));

        if (isFocusVisible()) {
            QPainterPath ringOutline;
            const QRectF inner = whole.adjusted(2, 2, -2, -2);
            ringOutline.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
            QPainterPath innerMine;
            innerMine.addRect(QRectF(rect()).adjusted(2, 2, -2, -2));
            paintFocusRing(painter, ringOutline.intersected(innerMine), theme);
        }
    }

private:
    QFont labelFont() const {
        return TavrikTheme::of(this).font(TextStyle::labelLarge, isChecked() ? 600 : 500);
    }

    SegmentedButton* _owner;
    std::optional<Icon> _icon;
};

SegmentedButton::SegmentedButton(QWidget* parent)
    : QWidget(parent)
    , _layout(new QHBoxLayout(this))
    , _group(new QButtonGroup(this)) {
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
    emit currentIndexChanged(index);
}

QWidget* SegmentedButton::segment(int index) const {
    return index >= 0 && index < count() ? _buttons.at(index) : nullptr;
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

void SegmentedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        for (SegmentButton* button : std::as_const(_buttons)) {
            button->update();
        }
    }
    QWidget::changeEvent(event);
}
