/*
 * Draws a pill with a leading icon, a label and either an icon or a short text at its end. The
 * setters store what is shown and ask for a repaint, and those that can change the width also tell
 * the layout. sizeHint() and paintEvent() add up the same paddings and gaps, with _trailingWidth()
 * as the shared measure of the end part. When room is short the label alone gives way.
 * setLeading() has to come before the first paint, which uses the leading icon without checking
 * for it.
 */
#include "screens/connect/connect_pill.h"

#include "theme/layout.h"
#include "theme/tavrik_theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

ConnectPill::ConnectPill(const QString& objectName, QWidget* parent)
    : PaintedButton(parent) {
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ConnectPill::setColors(ThemeColor background, QColor border) {
    _background = std::move(background);
    _border = border;
    update();
}

void ConnectPill::setLeading(const Icon& icon, ThemeColor color) {
    _leading = icon;
    _leadingColor = std::move(color);
    update();
}

void ConnectPill::setLabel(const QString& label, int weight) {
    if (label == _label && weight == _labelWeight) {
        return;
    }
    _label = label;
    _labelWeight = weight;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void ConnectPill::setTrailingIcon(const Icon& icon, const QColor& color) {
    _trailingIcon = icon;
    // The end holds an icon or a text, not both: each of the two setters clears the other's value,
    // and the icon wins wherever the two are told apart.
    _trailingText.clear();
    _trailingColor = color;
    updateGeometry();
    update();
}

void ConnectPill::setTrailingText(const QString& text, const QColor& color) {
    // The icon is part of the test, so a switch from an icon to a text goes through even if text
    // and colour equal the stored ones.
    if (!_trailingIcon && text == _trailingText && color == _trailingColor) {
        return;
    }
    _trailingIcon.reset();
    _trailingText = text;
    _trailingColor = color;
    setAccessibleDescription(text);
    updateGeometry();
    update();
}

QSize ConnectPill::sizeHint() const {
    const qreal label = QFontMetricsF(_labelFont()).horizontalAdvance(_label);
    // A label 100.3 wide with an icon at the end gives 101 + 1 + 28 + 16 + 7 + 8 + 16 = 177.
    // Painting at 177 leaves the label 102, so the rounding does not cost it an ellipsis.
    const int width = int(std::ceil(label)) + 1 + 2 * kPaddingX + kIconSize + kLeadingGap +
                      kTrailingGap + _trailingWidth();
    return {std::min(width, kMaxWidth), kHeight};
}

QSize ConnectPill::minimumSizeHint() const {
    // The same sum without the label, which may shrink to nothing: 59 plus the end part, so 75
    // with an icon there.
    return {2 * kPaddingX + kIconSize + kLeadingGap + kTrailingGap + _trailingWidth(), kHeight};
}

void ConnectPill::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the border's one-pixel pen falls on whole pixels and is not
    // cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, _background(theme));
    painter.fillPath(shape, stateLayer(theme.colors.onSurface));
    painter.setPen(QPen(_border, 1));
    painter.drawPath(shape);
    if (isFocusVisible()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        paintFocusRing(painter, ring, theme);
    }

    // Laid out from the start edge; mirrored in right to left, where the texts read from the
    // right too, also one that starts with a Latin name.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    painter.setLayoutDirection(layoutDirection());
    // Takes a distance from the start edge and returns the box on the proper side. In a pill 177
    // wide the leading icon, at 14 and 16 wide, lies at x = 14 in left to right and at 177 - 14 -
    // 16 = 147 in right to left.
    const auto place = [&](qreal start, qreal width) {
        return rtl ? QRectF(this->width() - start - width, 0, width, height())
                   : QRectF(start, 0, width, height());
    };
    const qreal middle = (height() - kIconSize) / 2.0;
    QRectF lead = place(kPaddingX, kIconSize);
    _leading->paint(painter, QRectF(lead.x(), middle, kIconSize, kIconSize), _leadingColor(theme));
    const int trailing = _trailingWidth();
    const qreal labelStart = kPaddingX + kIconSize + kLeadingGap;
    // What is left after the fixed parts; the floor of 0 keeps the width from going negative in a
    // pill narrower than its minimum.
    const qreal labelWidth =
        std::max<qreal>(0, width() - labelStart - kTrailingGap - trailing - kPaddingX);
    const QFont font = _labelFont();
    painter.setFont(font);
    painter.setPen(theme.colors.onSurface);
    const QString shown = QFontMetricsF(font).elidedText(_label, Qt::ElideRight, labelWidth);
    painter.drawText(place(labelStart, labelWidth), Qt::AlignVCenter | startAlignment(this), shown);
    const QRectF end = place(labelStart + labelWidth + kTrailingGap, trailing);
    if (_trailingIcon) {
        _trailingIcon->paint(painter, QRectF(end.x(), middle, kIconSize, kIconSize),
                             _trailingColor);
    } else {
        painter.setFont(theme.font(TextStyle::labelSmall));
        painter.setPen(_trailingColor);
        painter.drawText(end, Qt::AlignCenter, _pointingToTheEnd(_trailingText, rtl));
    }
}

QString ConnectPill::_pointingToTheEnd(const QString& text, bool rtl) {
    if (!rtl) {
        return text;
    }
    // A right-to-left line ought to show a chevron mirrored, pointing to its end (left), but Qt's
    // layout of such a line leaves it as typed in some texts: it is drawn mirrored here, alone in
    // a left-to-right isolate, where no layout mirrors it again.
    QString shown;
    // One chevron becomes three characters: the isolate's opening mark, the opposite chevron and
    // the closing mark. Other characters pass through unchanged.
    for (const QChar ch : text) {
        if (ch == QChar(0x203A) || ch == QChar(0x2039)) {
            shown += QChar(0x2066);
            shown += ch == QChar(0x203A) ? QChar(0x2039) : QChar(0x203A);
            shown += QChar(0x2069);
        } else {
            shown += ch;
        }
    }
    return shown;
}

QFont ConnectPill::_labelFont() const {
    return TavrikTheme::of(this).font(TextStyle::bodyMedium, _labelWeight);
}

int ConnectPill::_trailingWidth() const {
    if (_trailingIcon) {
        return kIconSize;
    }
    const QFont font = TavrikTheme::of(this).font(TextStyle::labelSmall);
    // Measured in the same small label font the text is painted in; rounding up and the spare
    // pixel keep it from being clipped by a fraction.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(_trailingText))) + 1;
}
