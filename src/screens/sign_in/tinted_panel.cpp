/*
 * Paints a rounded panel whose tint is worked out from the theme at each paint, so no finished
 * colour is kept.
 */
#include "screens/sign_in/tinted_panel.h"

#include "theme/tavrik_theme.h"

#include <QPainter>

TintedPanel::TintedPanel(ThemeColor tint, QWidget* parent)
    : QWidget(parent)
    , _tint(std::move(tint)) {}

void TintedPanel::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QColor tint = _tint(theme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TavrikTheme::withOpacity(tint, 0.3), 1));
    painter.setBrush(TavrikTheme::withOpacity(tint, theme.isDark() ? 0.14 : 0.08));
    // Moved in by half the pen's width, so the border is not cut off at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
