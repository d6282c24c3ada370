/*
 * Paints a small rounded control with an optional leading icon or flag and an elided label. The
 * leading setters decide which of the two is held, _leadingWidth() and _textStart() turn that into
 * the label's offset, and sizeHint(), shownText() and paintEvent() share that offset, so
 * measuring, eliding and drawing agree. paintEvent() takes its selection colours from one progress
 * value and lays things out left to right before mirroring them.
 */
#include "toolkit/chip.h"

#include "theme/tavrik_theme.h"
#include "toolkit/country_flag.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPadding = 12;
constexpr int kLeadingPadding = 8;
constexpr int kIconSize = 18;
constexpr int kGap = 8;

} // namespace

Chip::Chip(const QString& text, Kind kind, QWidget* parent)
    : PaintedButton(parent)
    , _kind(kind) {
    setObjectName(u"chip"_s);
    setText(text);
    setCheckable(kind == Kind::filter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont Chip::_labelFont() const {
    return TavrikTheme::of(this).font(TextStyle::labelLarge);
}

void Chip::setLeadingIcon(const Icon& icon) {
    _icon = icon;
    // The leading place holds one thing, so an icon drops the flag; the size hint depends on it,
    // hence updateGeometry().
    _flag.clear();
    updateGeometry();
    update();
}

void Chip::setLeadingFlag(const QString& countryCode) {
    _icon.reset();
    _flag = countryCode;
    updateGeometry();
    update();
}

void Chip::clearLeading() {
    _icon.reset();
    _flag.clear();
    updateGeometry();
    update();
}

int Chip::_leadingWidth() const {
    if (_icon) {
        return kIconSize;
    }
    return _flag.isEmpty() ? 0 : CountryFlag::kSize.width();
}

int Chip::_textStart() const {
    const int leading = _leadingWidth();
    // With an icon the label starts at 8 + 18 + 8 = 34, with nothing leading at 12.
    return leading > 0 ? kLeadingPadding + leading + kGap : kPadding;
}

QString Chip::shownText() const {
    return QFontMetrics(_labelFont(), this)
        .elidedText(text(), Qt::ElideRight, width() - _textStart() - kPadding);
}

QSize Chip::sizeHint() const {
    // Rounded up: a text measured a fraction short would be elided when painted.
    const int textWidth =
        int(std::ceil(QFontMetricsF(_labelFont(), this).horizontalAdvance(text())));
    // A label 50.2 wide counts as 51, so a chip with an icon asks for 34 + 51 + 12 = 97.
    return {_textStart() + textWidth + kPadding, kHeight};
}

QSize Chip::minimumSizeHint() const {
    return sizeHint();
}

void Chip::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const ColorScheme& c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // The opacity stays on the painter, so it fades everything drawn below, the icon and flag
        // included.
        painter.setOpacity(kDisabledOpacity);
    }
    // The chip keeps its height in a taller widget and is centred there: at height 40 the box
    // starts at 4.
    const QRectF box = QRectF(0, (height() - kHeight) / 2.0, width(), kHeight);
    QPainterPath shape;
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    // The tint and the colours ease in and out with the selection.
    const qreal progress = isCheckable() ? checkedProgress() : 0.0;
    const QColor foreground = TavrikTheme::blend(c.onSurface, c.primary, progress);
    if (progress > 0) {
        // Half way through the change the tint has an opacity of 0.06.
        painter.fillPath(shape, TavrikTheme::withOpacity(c.primary, 0.12 * progress));
    }
    painter.fillPath(shape, stateLayer(foreground));
    painter.setPen(QPen(
        TavrikTheme::blend(c.outlineVariant, TavrikTheme::withOpacity(c.primary, 0.5), progress),
        1));
    painter.drawPath(shape);

    // Laid out from the left, then mirrored for right to left.
    const Qt::LayoutDirection direction = layoutDirection();
    const QRect area = box.toRect();
    const int x = _textStart();
    if (_icon) {
        // QRect::center() rounds down: for a box from 0 to 31 it gives 15, so the icon starts at
        // 15 - 9 + 1 = 7 and leaves 7 below it too.
        const QRect iconBox(kLeadingPadding, area.center().y() - kIconSize / 2 + 1, kIconSize,
                            kIconSize);
        const QColor tint = TavrikTheme::blend(c.onSurfaceVariant, c.primary,
                                               _kind == Kind::action ? 1.0 : progress);
        // Only a filter chip between its two states has a passing tint; an action chip's icon
        // stays in the primary colour.
        const bool easing = _kind != Kind::action && progress > 0 && progress < 1;
        _icon->paint(painter, QStyle::visualRect(direction, rect(), iconBox), tint, direction,
                     easing ? IconTint::passing : IconTint::kept);
    } else if (!_flag.isEmpty()) {
        const QSize flag = CountryFlag::kSize;
        const QRect flagBox(QPoint(kLeadingPadding, area.center().y() - flag.height() / 2 + 1),
                            flag);
        painter.drawPixmap(QStyle::visualRect(direction, rect(), flagBox),
                           CountryFlag::pixmap(_flag, devicePixelRatioF()));
    }
    const QRect textBox(x, area.top(), width() - x - kPadding, area.height());
    painter.setPen(foreground);
    painter.setFont(_labelFont());
    painter.drawText(QStyle::visualRect(direction, rect(), textBox),
                     Qt::AlignVCenter | Qt::AlignLeading, shownText());

    if (isFocusVisible()) {
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
        paintFocusRing(painter, ring, theme);
    }
}
