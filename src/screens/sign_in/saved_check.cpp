/*
 * Paints a tick box from checkedProgress() and lets a text beside it act on the same box. Both
 * ways end in the button's own checked state, so listeners of its toggled signal need not know
 * where the click landed. Painting keeps no state: fill, outline and tick all follow from the
 * progress.
 */
#include "screens/sign_in/saved_check.h"

#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

SavedCheck::SavedCheck(QWidget* parent)
    : PaintedButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // 22 plus 4 gives a 26-pixel square: 2 pixels on each side stay free for the focus ring drawn
    // around the box.
    setFixedSize(kSize + 4, kSize + 4);
}

void SavedCheck::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(2, 2, kSize, kSize);
    QPainterPath shape;
    shape.addRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
    const qreal t = checkedProgress();
    painter.fillPath(shape, TavrikTheme::withOpacity(theme.colors.primary, t));
    painter.fillPath(shape, stateLayer(theme.colors.onSurface));
    if (t < 1) {
        painter.setPen(QPen(TavrikTheme::blend(theme.colors.outline, theme.colors.primary, t), 2));
        painter.drawPath(shape);
    }
    if (t > 0) {
        painter.setOpacity(t);
        Icon(u"check"_s, IconStyle::filled)
            .paint(painter, box.adjusted(2, 2, -2, -2), theme.colors.onPrimary);
        painter.setOpacity(1);
    }
    if (isFocusVisible()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        paintFocusRing(painter, ring, theme);
    }
}

ClickableLabel::ClickableLabel(QAbstractButton* box, QWidget* parent)
    : ThemedLabel(QString(), TextStyle::bodyMedium, parent)
    , _box(box) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The enabled test is needed because toggle() would change a disabled box too.
    if (event->button() == Qt::LeftButton && _box->isEnabled()) {
        _box->toggle();
        _box->setFocus(Qt::MouseFocusReason);
    }
}
