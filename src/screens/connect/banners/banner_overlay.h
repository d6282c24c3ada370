#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

// The connect screen's body with its banners over its top. The content fills the whole overlay;
// the banners, top to bottom in the order given, form a column pinned to the top, left and right
// edges and only as tall as the banners that show, so it covers the top of the content instead of
// pushing it down. A banner that has nothing to show hides itself and takes no room, and the
// others close up. The overlay draws the shadows of the banner cards (BannerCard) beneath them,
// where a card's own widget would cut them off.
class BannerOverlay : public QWidget {
    Q_OBJECT

public:
    // Takes the content and the banners as its children.
    BannerOverlay(QWidget* content, const QList<QWidget*>& banners, QWidget* parent = nullptr);

    QWidget* content() const { return _content; }
    // The column of banners (hidden while none shows).
    QWidget* bannerColumn() const { return _column; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();

    QWidget* _content;
    QWidget* _shadows;
    QWidget* _column;
};
