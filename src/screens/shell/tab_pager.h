#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <map>

// The main screen's horizontally swipeable pager of the narrow layout. It holds only the pages on
// screen: the one at rest, or the two a drag or an animation shows in part; a page that leaves is
// destroyed, and one that comes is made by the factory. Every page passed on the way (by a drag or
// an animation) is reported, in order. While the wide layout shows the tab it holds none.
class TabPager : public QWidget {
    Q_OBJECT

public:
    using Factory = std::function<QWidget*(int)>;
    using PageChanged = std::function<void(int)>;

    static constexpr int kAnimationMs = 260;
    // A drag further than this share of the width turns the page.
    static constexpr double kTurnShare = 0.25;

    TabPager(int count, Factory factory, PageChanged onPageChanged, QWidget* parent = nullptr);

    int page() const;
    // The page a slide under way is heading for, else the one at rest.
    int target() const;
    double position() const { return _position; }
    QWidget* pageWidget(int index) const;

    // Comes to rest at `index` holding `widget` as its only page (a page handed over from the wide
    // layout); any page it still held goes. No page change is reported: the tab was on screen.
    void adopt(int index, QWidget* widget);
    // Gives the page at `index` away (to the wide layout) without destroying it.
    QWidget* release(int index);
    // Stops where it is and destroys every page it holds: the wide layout shows the tab meanwhile.
    void clear();

    void animateTo(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _dropPagesBut(QWidget* kept);
    void _setPosition(double position);
    void _syncPages();
    QRect _pageRect(int index) const;
    void _layoutPages();

    int _count;
    Factory _factory;
    PageChanged _onPageChanged;
    std::map<int, QPointer<QWidget>> _pages;
    double _position = 0;
    QVariantAnimation _animation;
    bool _dragging = false;
    double _dragStartX = 0;
    double _dragStartPosition = 0;
};
