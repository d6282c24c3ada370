/*
 * Sizes and places a bottom panel by hand, with an optional drag handle stacked above the caller's
 * content. New content, a change of the handle and a layout request all lead to layoutPanel(),
 * which measures the surface through its layout and then sets its geometry. The surface's inner
 * layout arranges the handle and the content within that rectangle.
 */
#include "toolkit/sheet.h"

#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/route_panel.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWideWidth = 640;
constexpr qreal kMaxHeightShare = 0.9;
constexpr qreal kRadius = 20;

// The drag handle: 32 × 4, rounded, in the muted colour.
class DragHandle : public QWidget {
public:
    explicit DragHandle(QWidget* parent)
        : QWidget(parent) {
        // The bar is painted at y = 9 and is 4 high, so 22 leaves 9 above and 9 below it.
        setFixedHeight(22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            TavrikTheme::withOpacity(TavrikTheme::of(this).colors.onSurfaceVariant, 0.4));
        painter.drawRoundedRect(QRectF((width() - 32) / 2.0, 9, 32, 4), 2, 2);
    }
};

} // namespace

Sheet::Sheet(QWidget* parent)
    : Route(Kind::sheet, parent)
    , _surface(new RoutePanel(kRadius, RoutePanel::Corners::top, this))
    , _layout(new QVBoxLayout(_surface))
    , _handle(new DragHandle(_surface)) {
    _surface->setObjectName(QStringLiteral("sheet-surface"));
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _layout->addWidget(_handle);
    // A hidden widget takes no room in the layout, so the content starts at the top edge until the
    // handle is shown.
    _handle->hide();
    setPanel(_surface);
}

void Sheet::setContent(QWidget* content) {
    // Deleting a widget also removes it from its layout, so no removeWidget() is needed. Null
    // leaves the sheet without content.
    delete _content;
    _content = content;
    if (content) {
        _layout->addWidget(content);
    }
    layoutPanel();
}

void Sheet::setDragHandleVisible(bool visible) {
    _handle->setVisible(visible);
    layoutPanel();
}

bool Sheet::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutPanel();
    }
    return Route::event(event);
}

void Sheet::layoutPanel() {
    const int sheetWidth = isWideLayout(size()) ? std::min(kMaxWideWidth, width()) : width();
    // Settles pending layout changes first, so the measurement below counts content or a handle
    // changed just before.
    _layout->activate();
    // Wrapped text grows taller as it gets narrower, so the height is asked for at the final width
    // where the content supports that.
    const int wanted = _surface->hasHeightForWidth() ? _surface->heightForWidth(sheetWidth)
                                                     : _surface->sizeHint().height();
    // In a wide 1000 × 800 sheet, content wanting 900 is cut to 720 and placed at x = 180, y = 80,
    // 640 wide.
    const int sheetHeight = std::min(wanted, int(height() * kMaxHeightShare));
    _surface->setGeometry((width() - sheetWidth) / 2, height() - sheetHeight, sheetWidth,
                          sheetHeight);
}
