/*
 * Drives a horizontal pager from one fractional position: 1.0 means page 1 at rest, 1.4 means page
 * 1 sliding out while page 2 slides in. Drags, the animation and jumps without motion all end in
 * _setPosition, which makes and discards pages, places them, then reports the pages passed.
 * adopt() sets the position directly and so reports nothing.
 */
#include "screens/shell/tab_pager.h"

#include "toolkit/easing.h"
#include "toolkit/motion.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

TabPager::TabPager(int count, Factory factory, PageChanged onPageChanged, QWidget* parent)
    : QWidget(parent)
    , _count(count)
    , _factory(std::move(factory))
    , _onPageChanged(std::move(onPageChanged)) {
    setObjectName(u"main-pager"_s);
    _animation.setDuration(kAnimationMs);
    _animation.setEasingCurve(easing::easeOutCubicCurve());
    QObject::connect(&_animation, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) { _setPosition(value.toDouble()); });
}

// Rounds to the nearest page, so the current page changes halfway through a slide: 0.4 is page 0,
// 0.5 is already page 1.
int TabPager::page() const {
    return static_cast<int>(std::lround(_position));
}

int TabPager::target() const {
    return _animation.state() == QAbstractAnimation::Running
               ? static_cast<int>(std::lround(_animation.endValue().toDouble()))
               : page();
}

QWidget* TabPager::pageWidget(int index) const {
    const auto it = _pages.find(index);
    return it == _pages.end() ? nullptr : it->second.data();
}

// A drag under way is ended too, or its next move event would pull the adopted page away.
// setParent() hides a widget, hence the show() once it is placed.
void TabPager::adopt(int index, QWidget* widget) {
    _animation.stop();
    _dragging = false;
    _dropPagesBut(widget);
    _position = index;
    _pages[index] = widget;
    widget->setParent(this);
    _layoutPages();
    widget->show();
}

// Only the map entry goes: the widget stays a child of the pager until the caller gives it another
// parent. Null when no such page is held.
QWidget* TabPager::release(int index) {
    QWidget* widget = pageWidget(index);
    _pages.erase(index);
    return widget;
}

void TabPager::clear() {
    _animation.stop();
    _dragging = false;
    _dropPagesBut(nullptr);
}

// Starts from wherever the pager stands, so a new target in mid-slide continues without a jump.
void TabPager::animateTo(int index) {
    _animation.stop();
    if (std::abs(_position - index) < 1e-9) {
        return;
    }
    if (!Motion::enabled()) {
        _setPosition(index);
        return;
    }
    _animation.setStartValue(_position);
    _animation.setEndValue(static_cast<double>(index));
    _animation.start();
}

void TabPager::resizeEvent(QResizeEvent*) {
    _layoutPages();
}

void TabPager::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _animation.stop();
        _dragStartX = event->position().x();
        _dragStartPosition = _position;
        _dragging = true;
    }
}

// Dragging 100 px to the left in a 400 px wide pager moves the position by +0.25; right to left
// the sign flips. The clamp stops the drag at the first and last page.
void TabPager::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging || width() <= 0) {
        return;
    }
    const double moved = (event->position().x() - _dragStartX) / width();
    const double direction = layoutDirection() == Qt::RightToLeft ? 1.0 : -1.0;
    _setPosition(
        std::clamp(_dragStartPosition + direction * moved, 0.0, static_cast<double>(_count - 1)));
}

void TabPager::mouseReleaseEvent(QMouseEvent*) {
    if (!_dragging) {
        return;
    }
    _dragging = false;
    const double delta = _position - _dragStartPosition;
    // From page 1, letting go at 1.3 goes on to 2, while 1.2 falls back to 1.
    int target = static_cast<int>(std::lround(_dragStartPosition));
    if (delta > kTurnShare) {
        target = static_cast<int>(std::ceil(_position));
    } else if (delta < -kTurnShare) {
        target = static_cast<int>(std::floor(_position));
    }
    animateTo(std::clamp(target, 0, _count - 1));
}

void TabPager::_dropPagesBut(QWidget* kept) {
    for (const auto& [index, page] : _pages) {
        if (page && page != kept) {
            // Hidden at once, since deleteLater() leaves the page alive until control is back in
            // the event loop.
            page->hide();
            page->deleteLater();
        }
    }
    _pages.clear();
}

void TabPager::_setPosition(double position) {
    const int before = page();
    _position = position;
    // Pages are made and placed before the report, so the callback finds the page of the final
    // position in place.
    _syncPages();
    _layoutPages();
    const int after = page();
    if (after == before || !_onPageChanged) {
        return;
    }
    // A slow frame or a long drag can move over a page at once: it was still passed.
    const int step = after > before ? 1 : -1;
    for (int index = before + step; index != after + step; index += step) {
        _onPageChanged(index);
    }
}

void TabPager::_syncPages() {
    // The tolerance keeps rounding noise from creating a neighbour: 1.0000000001 still needs page
    // 1 alone, while 1.4 needs pages 1 and 2.
    const int low = static_cast<int>(std::floor(_position + 1e-9));
    const int high = static_cast<int>(std::ceil(_position - 1e-9));
    for (auto it = _pages.begin(); it != _pages.end();) {
        if (it->first < low || it->first > high || !it->second) {
            if (it->second) {
                it->second->deleteLater();
                it->second->hide();
            }
            it = _pages.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = std::max(low, 0); index <= std::min(high, _count - 1); ++index) {
        if (!_pages.contains(index)) {
            QWidget* widget = _factory(index);
            widget->setParent(this);
            _pages[index] = widget;
            // In its place before it shows.
            widget->setGeometry(_pageRect(index));
            widget->show();
        }
    }
}

QRect TabPager::_pageRect(int index) const {
    // At position 1.25 and width 400, page 1 lies at x = -100 and page 2 at 300; mirrored, at 100
    // and -300.
    const double offset = (index - _position) * width();
    const int x =
        static_cast<int>(std::lround(layoutDirection() == Qt::RightToLeft ? -offset : offset));
    return {x, 0, width(), height()};
}

void TabPager::_layoutPages() {
    for (const auto& [index, widget] : _pages) {
        if (widget) {
            widget->setGeometry(_pageRect(index));
        }
    }
}
