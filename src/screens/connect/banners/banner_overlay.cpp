/*
 * Stacks three children over the same area: the content, a layer that paints card shadows, and a
 * column of banners. A resize of the overlay or a layout request from the column leads to _place,
 * which measures the column, sizes all three and repaints the shadows. The shadow layer looks up
 * the cards at each paint, so it needs no list of them.
 */
#include "screens/connect/banners/banner_overlay.h"

#include "screens/connect/banners/banner_card.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Under the banners and over the content: the shadows of every banner card that shows. Presses
// pass through it.
class BannerShadowLayer : public QWidget {
public:
    BannerShadowLayer(QWidget* column, QWidget* parent)
        : QWidget(parent)
        , _column(column) {
        setObjectName(QStringLiteral("banner-shadows"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!_column->isVisible()) {
            return;
        }
        QPainter painter(this);
        for (BannerCard* card : _column->findChildren<BannerCard*>()) {
            // Asks about visibility relative to the column, so a card inside a hidden wrapper
            // casts no shadow.
            if (card->isVisibleTo(_column)) {
                // The card's origin is taken to the overlay's coordinates first, then to this
                // layer's by subtracting its position.
                card->paintShadows(painter, card->mapTo(parentWidget(), QPoint()) - pos());
            }
        }
    }

private:
    QWidget* _column;
};

} // namespace

BannerOverlay::BannerOverlay(QWidget* content, const QList<QWidget*>& banners, QWidget* parent)
    : QWidget(parent)
    , _content(content) {
    setObjectName(QStringLiteral("banner-overlay"));
    _content->setParent(this);
    // Setting a parent hides a widget, so the content has to be shown again.
    _content->show();
    _column = new QWidget(this);
    _column->setObjectName(QStringLiteral("banner-column"));
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget* banner : banners) {
        column->addWidget(banner);
    }
    _shadows = new BannerShadowLayer(_column, this);
    _column->installEventFilter(this);
    // Content at the bottom, the shadows over it, the banners on top.
    _shadows->raise();
    _column->raise();
}

void BannerOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _place();
}

bool BannerOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _column && event->type() == QEvent::LayoutRequest) {
        // A banner appeared, went, or changed its height.
        _column->layout()->activate();
        _place();
    }
    return QWidget::eventFilter(watched, event);
}

void BannerOverlay::_place() {
    _content->setGeometry(rect());
    _shadows->setGeometry(rect());
    const int height = _column->hasHeightForWidth() ? _column->heightForWidth(width())
                                                    : _column->sizeHint().height();
    _column->setGeometry(0, 0, width(), height);
    _column->setVisible(height > 0);
    // The layer's own geometry may be unchanged while a card under the column moved or went, so
    // the repaint is asked for explicitly.
    _shadows->update();
}
