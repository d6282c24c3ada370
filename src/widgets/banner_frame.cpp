/*
 * Calls refresh() when the banner is shown or its language or palette changes, after QWidget has
 * handled the event.
 */
#include "widgets/banner_frame.h"

#include <QEvent>

#include <cmath>

BannerFrame::BannerFrame(QWidget* parent)
    : QWidget(parent) {}

QFont BannerFrame::sized(QFont font, qreal pixels, int weight) {
    // Pixel sizes are whole numbers in QFont, so 13.5 becomes 14.
    font.setPixelSize(qRound(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Without a parent, show() would open the banner as a window of its own.
void BannerFrame::setShown(bool shown) {
    if (!shown) {
        hide();
    } else if (parentWidget()) {
        show();
    }
}

bool BannerFrame::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    // The window's catalogue and theme are known once the banner shows inside it.
    case QEvent::Show:
    case QEvent::LanguageChange:
    case QEvent::PaletteChange:
        refresh();
        break;
    default:
        break;
    }
    return handled;
}
