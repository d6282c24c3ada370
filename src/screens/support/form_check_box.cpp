/*
 * Paints a check box row by hand and adds such a row, with its explanation, to a form. The size
 * hint, the painting and the explanation's indent share the same measures, so a change to the
 * hover radius or the gap moves them together. The text, the font and the checked state stay with
 * the base class.
 */
#include "screens/support/form_check_box.h"

#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBoxSize = 18;

} // namespace

FormCheckBox::FormCheckBox(QWidget* parent)
    : QCheckBox(parent) {
    // Has the row repainted as the pointer enters or leaves, which the hover layer in paintEvent
    // relies on.
    setAttribute(Qt::WA_Hover);
}

QSize FormCheckBox::sizeHint() const {
    const QFontMetrics metrics(font());
    return {kTitleIndent + metrics.horizontalAdvance(text()),
            std::max(2 * kHoverRadius, metrics.height())};
}

QSize FormCheckBox::minimumSizeHint() const {
    return sizeHint();
}

bool FormCheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void FormCheckBox::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const ColorScheme& c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.38);
    }
    // The layer sits at the row's start edge.
    const bool rtl = isRightToLeft();
    const qreal haloSize = 2 * kHoverRadius;
    const QRectF halo(rtl ? rect().right() + 1 - haloSize : rect().left(),
                      rect().center().y() + 0.5 - haloSize / 2, haloSize, haloSize);
    // Centred in the layer: 17 - 9 = 8 taken off each side of the 34-wide layer leaves 18.
    const QRectF box =
        halo.adjusted(kHoverRadius - kBoxSize / 2.0, kHoverRadius - kBoxSize / 2.0,
                      -(kHoverRadius - kBoxSize / 2.0), -(kHoverRadius - kBoxSize / 2.0));
    const QColor accent = isChecked() ? c.primary : c.onSurface;
    if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
        // Pressed wins over focused, and focused over merely hovered.
        const qreal share = isDown() ? 0.16 : hasFocus() ? 0.14 : 0.08;
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrikTheme::withOpacity(accent, share));
        painter.drawEllipse(halo);
    }
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.primary);
        painter.drawRoundedRect(box, 3, 3);
        Icon(u"check"_s, IconStyle::filled).paint(painter, box.adjusted(1, 1, -1, -1), c.onPrimary);
    } else {
        painter.setPen(QPen(c.onSurfaceVariant, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-wide pen reaches 1 beyond its path, so this inset gives the outline the same outer
        // edge as the filled box.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    painter.setPen(c.onSurface);
    painter.setFont(font());
    // The title keeps 46 clear on the left, or on the right in a right-to-left layout.
    const QRect textRect = rect().adjusted(rtl ? 0 : kTitleIndent, 0, rtl ? -kTitleIndent : 0, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, text());
}

QLabel* addCheckRow(QVBoxLayout* column, FormCheckBox* box, QWidget* parent) {
    auto* text = new QLabel(parent);
    text->setWordWrap(true);
    column->addWidget(box);
    auto* indented = new QHBoxLayout;
    // A layout's spacing follows the direction; the explanation starts under the title.
    indented->addSpacing(FormCheckBox::kTitleIndent);
    indented->addWidget(text, 1);
    column->addLayout(indented);
    return text;
}
