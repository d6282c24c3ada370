/*
 * Paints an error text as one pressable block with a copy icon beside it, and works out how much
 * room that block needs. Measuring and painting both wrap through _lines() with the same font and
 * subtract the same paddings, so the lines counted in sizeFor() are the lines drawn. A change to
 * the paddings or the icon's size has to reach both sums.
 */
#include "screens/connect/connect_error_line.h"

#include "screens/connect/connect_trust_card.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

ConnectErrorLine::ConnectErrorLine(QWidget* parent)
    : PaintedButton(parent) {
    setObjectName(u"connect-error"_s);
}

void ConnectErrorLine::setErrorText(const QString& text) {
    if (text == _text) {
        return;
    }
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize ConnectErrorLine::sizeFor(int maxWidth) const {
    // The paddings, the gap and the icon take 16 + 4 + 14 = 34 pixels, so a limit of 100 leaves 66
    // for text. The floor of 1 keeps the wrapping width positive under a very small limit.
    const int textWidth = std::max(1, maxWidth - 2 * kPaddingX - kIconGap - kIconSize);
    const QStringList lines = _lines(textWidth);
    const QFontMetricsF metrics(_font());
    qreal widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // The inverse of the sum above, rounded up with a spare pixel: a widest line of 40.2 gives 41
    // + 1 + 34 = 76, and painting at 76 has 42 for the text, so it does not wrap again.
    const int width = int(std::ceil(widest)) + 1 + 2 * kPaddingX + kIconGap + kIconSize;
    const int height =
        std::max<int>(int(std::ceil(metrics.lineSpacing() * lines.size())), kIconSize) +
        2 * kPaddingY;
    return {std::min(width, maxWidth), height};
}

QSize ConnectErrorLine::sizeHint() const {
    return sizeFor(ConnectTrustCard::kMaxWidth);
}

void ConnectErrorLine::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = theme.colors.error;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(shape, stateLayer(ink));
    if (isFocusVisible()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
        paintFocusRing(painter, ring, theme);
    }
    const int textWidth = width() - 2 * kPaddingX - kIconGap - kIconSize;
    const QStringList lines = _lines(std::max(1, textWidth));
    const QFont font = _font();
    const QFontMetricsF metrics(font);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal blockHeight = metrics.lineSpacing() * lines.size();
    const qreal textLeft = rtl ? kPaddingX + kIconSize + kIconGap : kPaddingX;
    painter.setFont(font);
    painter.setPen(ink);
    qreal y = (height() - blockHeight) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(textLeft, y, textWidth, metrics.lineSpacing()),
                         Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
    // The icon stands at the end edge, on the left in right to left, where textLeft has already
    // moved the text past it.
    const qreal iconLeft = rtl ? kPaddingX : width() - kPaddingX - kIconSize;
    Icon(u"content_copy"_s, IconStyle::outlined)
        .paint(painter, QRectF(iconLeft, (height() - kIconSize) / 2.0, kIconSize, kIconSize), ink);
}

QFont ConnectErrorLine::_font() const {
    return TavrikTheme::of(this).font(TextStyle::bodySmall);
}

QStringList ConnectErrorLine::_lines(int textWidth) const {
    const QFont font = _font();
    QTextLayout layout(_text, font);
    QTextOption option(Qt::AlignHCenter);
    // Breaks at words where it can, but inside one that is wider than the line, such as a long
    // host name or path.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<std::pair<int, int>> spans;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    QStringList lines;
    for (qsizetype i = 0; i < spans.size() && i < kMaxLines; ++i) {
        // Only a text of more than four lines is cut. One that wraps to six keeps its first three
        // lines, and the fourth is made of everything from there to the end, with line breaks and
        // runs of spaces folded into single spaces before the ellipsis is applied. A text of
        // exactly four lines is shown whole.
        if (i == kMaxLines - 1 && spans.size() > kMaxLines) {
            lines.append(QFontMetricsF(font).elidedText(_text.mid(spans[i].first).simplified(),
                                                        Qt::ElideRight, textWidth));
        } else {
            lines.append(_text.mid(spans[i].first, spans[i].second).trimmed());
        }
    }
    return lines;
}
