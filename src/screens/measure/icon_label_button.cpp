/*
 * Paints a push button in two passes: the style draws the button with neither icon nor label, then
 * both are drawn by hand as one centred group. The group's width decides its left edge, and the
 * layout direction decides which end of it the icon takes.
 */
#include "screens/measure/icon_label_button.h"

#include "theme/tavrik_theme.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

using namespace Qt::StringLiterals;

void IconLabelButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text;
    const QIcon icon = option.icon;
    // Cleared only after the copies above are taken, so that the style draws the frame and
    // background but no content of its own.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    painter.setFont(font());
    const QFontMetrics metrics = painter.fontMetrics();
    const QSize iconSize = icon.isNull() ? QSize() : this->iconSize();
    const int gap = icon.isNull() ? 0 : 8;
    const int textWidth = metrics.horizontalAdvance(label) + 2;
    // Eight pixels stay free at each side. In a button 100 wide, an icon of 18, the gap of 8 and a
    // text of 70 want 96 but get 84; the text then has 84 - 18 - 8 = 58 left and is elided.
    const int contentWidth = std::min(width() - 16, iconSize.width() + gap + textWidth);
    const int left = (width() - contentWidth) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconLeft = rtl ? left + contentWidth - iconSize.width() : left;
    const int textLeft = rtl ? left : left + iconSize.width() + gap;
    if (!icon.isNull()) {
        const QRect iconRect(QPoint(iconLeft, (height() - iconSize.height()) / 2), iconSize);
        icon.paint(&painter, iconRect, Qt::AlignCenter,
                   isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    const bool filled = property("variant").toString() == u"filled"_s;
    // Being disabled wins over the variant, so a disabled filled button also gets the faded ink.
    const QColor ink = !isEnabled() ? TavrikTheme::withOpacity(theme.colors.onSurface, 0.38)
                       : filled     ? theme.colors.onPrimary
                                    : theme.colors.primary;
    painter.setPen(ink);
    const QRect textRect(textLeft, 0, contentWidth - iconSize.width() - gap, height());
    painter.drawText(textRect, Qt::AlignCenter,
                     metrics.elidedText(label, Qt::ElideRight, textRect.width()));
}
