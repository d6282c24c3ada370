#include "screens/connect/banners/banner_frame.h"

#include "toolkit/bindings.h"

#include <QEvent>

#include <cmath>

BannerFrame::BannerFrame(QWidget* parent)
    : QWidget(parent) {}

QFont BannerFrame::sized(QFont font, qreal pixels, int weight) {
    font.setPixelSize(qRound(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

void BannerFrame::followWindow() {
    // The theme's binding runs at once.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    bindTheme(this, [this](const TavrikTheme&) { refresh(); });
}

void BannerFrame::setShown(bool shown) {
    if (!shown) {
        hide();
    } else if (parentWidget()) {
        show();
    }
}

bool BannerFrame::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Shown again after it was closed, it tells what holds now.
    if (event->type() == QEvent::Show) {
        refresh();
    }
    return handled;
}
