/*
 * Shows a short count as a pill in the error colour. setCount() turns the number into text and
 * setText() stores it, which also decides whether the badge is visible. badgeSize() and
 * paintBadge() work from the text they are given, so the size hint and the painting use the same
 * measure.
 */
#include "toolkit/count_badge.h"

#include "theme/tavrik_theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace {

QFont badgeFont() {
    QFont font(TavrikTheme::kFontFamily);
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

CountBadge::CountBadge(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void CountBadge::setText(const QString& text) {
    // Set before the early return, so that giving the same text again still shows a badge that was
    // hidden in the meantime.
    setVisible(!text.isEmpty());
    if (text == _text) {
        return;
    }
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void CountBadge::setCount(qint64 count) {
    setText(countText(count));
}

QString CountBadge::countText(qint64 count) {
    // Zero and negative counts give an empty text, which hides the badge.
    if (count <= 0) {
        return {};
    }
    return count > kMaxCount ? QStringLiteral("999+") : QString::number(count);
}

QSize CountBadge::badgeSize(const QString& text) {
    const int textWidth = QFontMetrics(badgeFont()).horizontalAdvance(text);
    // The 10 leaves 5 on each side of the centred text, and a short text still gets a width equal
    // to the height, so it sits in a circle.
    return {std::max(kHeight, textWidth + 10), kHeight};
}

void CountBadge::paintBadge(QPainter& painter, const QRect& rect, const QString& text,
                            const TavrikTheme& theme) {
    // Saved and restored so that the caller's pen, brush and font survive.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.error);
    const qreal radius = rect.height() / 2.0;
    painter.drawRoundedRect(QRectF(rect), radius, radius);
    painter.setPen(theme.colors.onError);
    painter.setFont(badgeFont());
    // Counts read left to right in every language ("999+" stays so in Persian).
    QTextOption option(Qt::AlignCenter);
    option.setTextDirection(Qt::LeftToRight);
    painter.drawText(QRectF(rect), text, option);
    painter.restore();
}

QSize CountBadge::sizeHint() const {
    return badgeSize(_text);
}

void CountBadge::paintEvent(QPaintEvent*) {
    if (_text.isEmpty()) {
        return;
    }
    QPainter painter(this);
    const QSize size = badgeSize(_text);
    paintBadge(painter, QRect(QPoint(0, (height() - size.height()) / 2), size), _text,
               TavrikTheme::of(this));
}
