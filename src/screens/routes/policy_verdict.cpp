/*
 * Turns a rule's verdict into a text, icon and colour, then measures and paints them as a chip.
 * Measuring and painting use the same font and spacing constants, so a change to one must reach
 * the other or the text no longer fits.
 */
#include "screens/routes/policy_verdict.h"

#include "l10n/app_localizations.h"
#include "services/policy/personal_rule.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kIcon = 14;
constexpr int kPadding = 8;
constexpr int kIconGap = 4;

} // namespace

VerdictLook VerdictLook::of(const QString& verdict, const AppLocalizations& t,
                            const TavrikTheme& theme) {
    if (verdict == PersonalRule::kTunnel) {
        return {t.rtVerdictVpn(), u"public"_s, status_colors::green};
    }
    if (verdict == PersonalRule::kBlock) {
        return {t.rtBlock(), u"block"_s, theme.colors.error};
    }
    // Any verdict other than the two above is shown as direct.
    return {t.rtDirect(), u"north_east"_s, theme.colors.onSurface};
}

QSize VerdictLook::chipSize(const TavrikTheme& theme) const {
    // Rounded up, since a truncated width could clip the text: 41.2 becomes 42, making the chip 8
    // + 14 + 4 + 42 + 8 = 76 wide.
    const int textWidth = int(
        std::ceil(QFontMetricsF(theme.font(TextStyle::labelSmall, 600)).horizontalAdvance(text)));
    return {kPadding + kIcon + kIconGap + textWidth + kPadding, kHeight};
}

void VerdictLook::paintChip(QPainter& painter, const QRect& box, const TavrikTheme& theme,
                            Qt::LayoutDirection direction) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TavrikTheme::withOpacity(colour, 0.4), 1));
    painter.setBrush(TavrikTheme::withOpacity(colour, 0.08));
    // The half-pixel inset keeps the 1-wide outline inside the box and sharp under antialiasing.
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Laid out left to right; visualRect mirrors it for right-to-left, so in a 76-wide box the
    // icon's offset goes from 8 to 54.
    const QRect iconBox(box.left() + kPadding, box.top() + (box.height() - kIcon) / 2, kIcon,
                        kIcon);
    Icon(icon, IconStyle::filled)
        .paint(painter, QStyle::visualRect(direction, box, iconBox), colour);
    painter.setFont(theme.font(TextStyle::labelSmall, 600));
    painter.setPen(colour);
    const QRect textBox(box.left() + kPadding + kIcon + kIconGap, box.top(),
                        box.width() - kPadding * 2 - kIcon - kIconGap, box.height());
    painter.drawText(QStyle::visualRect(direction, box, textBox), Qt::AlignCenter, text);
    painter.restore();
}
