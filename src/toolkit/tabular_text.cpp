/*
 * Lays out and paints a centred line whose digits sit in cells of equal width. Measuring and
 * painting follow the same advance rule, so a width taken beforehand matches what is drawn. The
 * widget keeps the content last set: a call that changes nothing stops early, while a change
 * renews the accessible name, the size hint and the picture. Painting first collects pieces with
 * their widths, then draws them one after another from a single starting x.
 */
#include "toolkit/tabular_text.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

TabularText::TabularText(const QFont& font)
    : metrics(font) {
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QChar(digit)));
    }
}

qreal TabularText::width(const QString& text) const {
    qreal total = 0;
    for (const QChar c : text) {
        total += c.isDigit() ? digitWidth : metrics.horizontalAdvance(c);
    }
    return total;
}

void TabularText::draw(QPainter& painter, qreal x, qreal baseline, const QString& text) const {
    for (const QChar c : text) {
        const qreal advance = metrics.horizontalAdvance(c);
        if (c.isDigit()) {
            // A digit narrower than the cell gets half the spare width on each side: 5 wide in a
            // cell of 8, it starts 1.5 after x.
            painter.drawText(QPointF(x + (digitWidth - advance) / 2, baseline), QString(c));
            x += digitWidth;
        } else {
            painter.drawText(QPointF(x, baseline), QString(c));
            x += advance;
        }
    }
}

TabularLine::TabularLine(const QString& objectName, QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TabularLine::setContent(std::optional<Icon> icon, int iconSize, QStringList segments,
                             const QString& separator, const QFont& font, const QColor& color) {
    // Two missing icons count as the same. Where only one is missing the first test already fails,
    // so both hold an icon by the time names and styles are read.
    const bool sameIcon =
        icon.has_value() == _icon.has_value() &&
        (!icon || (icon->name() == _icon->name() && icon->style() == _icon->style()));
    if (sameIcon && iconSize == _iconSize && segments == _segments && separator == _separator &&
        font == _font && color == _color) {
        return;
    }
    _icon = std::move(icon);
    _iconSize = iconSize;
    _segments = std::move(segments);
    _separator = separator;
    _font = font;
    _color = color;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize TabularLine::sizeHint() const {
    const TabularText tabular(_font);
    qreal width = 0;
    for (const QString& segment : _segments) {
        width += tabular.width(segment);
    }
    // Separators stand between segments only: three segments take two, and the max keeps an empty
    // list from counting minus one.
    width += std::max<qsizetype>(0, _segments.size() - 1) * tabular.width(_separator);
    if (_icon) {
        width += _iconSize + kIconGap;
    }
    const qreal height = std::max<qreal>(tabular.metrics.height(), _icon ? _iconSize : 0);
    return {int(std::ceil(width)) + 1, int(std::ceil(height))};
}

void TabularLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(_font);
    painter.setPen(_color);
    const TabularText tabular(_font);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Pieces from the start edge, laid out from the left.
    struct Piece {
        qreal width;
        std::function<void(qreal x)> draw;
    };
    QList<Piece> pieces;
    const qreal baseline = (height() - tabular.metrics.height()) / 2 + tabular.metrics.ascent();
    if (_icon) {
        pieces.append({qreal(_iconSize), [&](qreal x) {
                           _icon->paint(
                               painter,
                               QRectF(x, (height() - _iconSize) / 2.0, _iconSize, _iconSize),
                               _color);
                       }});
        pieces.append({qreal(kIconGap), [](qreal) {}});
    }
    for (qsizetype i = 0; i < _segments.size(); ++i) {
        if (i > 0) {
            pieces.append({tabular.width(_separator), [](qreal) {}});
        }
        // The piece is drawn after this loop has ended, so it holds its own copy.
        const QString segment = _segments.at(i);
        pieces.append({tabular.width(segment), [&tabular, &painter, baseline, segment](qreal x) {
                           tabular.draw(painter, x, baseline, segment);
                       }});
    }
    // Only the order of the pieces turns round, which puts the icon at the right end.
    if (rtl) {
        std::reverse(pieces.begin(), pieces.end());
    }
    qreal total = 0;
    for (const Piece& piece : pieces) {
        total += piece.width;
    }
    // A line of 60 in a width of 100 starts at 20; one wider than the widget starts below zero and
    // overhangs both ends equally.
    qreal x = (width() - total) / 2;
    for (const Piece& piece : pieces) {
        piece.draw(x);
        x += piece.width;
    }
}
