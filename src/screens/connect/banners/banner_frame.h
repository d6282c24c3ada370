#pragma once

#include <QFont>
#include <QWidget>

// The base of the banners over the connect screen: what their cards hold in common and how they
// follow the window. A banner redraws (refresh) whenever it shows and whenever the language or
// the theme changes, besides whatever state of its own it follows; one that has nothing to show
// hides itself and takes no room.
class BannerFrame : public QWidget {
    Q_OBJECT

public:
    // The leading icon, and the compact close buttons of the announcement and update banners.
    static constexpr int kIconSize = 22;
    static constexpr int kCloseIconSize = 18;
    static constexpr int kCloseBoxSize = 32;
    // The title of the announcement and account banners, and the body under it in the title's
    // colour at kBodyOpacity.
    static constexpr qreal kTitlePixels = 13.5;
    static constexpr qreal kBodyPixels = 12;
    static constexpr qreal kBodyOpacity = 0.9;

    // `font` at `pixels` and `weight`: the banners' texts have sizes of their own.
    static QFont sized(QFont font, qreal pixels, int weight);

protected:
    explicit BannerFrame(QWidget* parent = nullptr);

    // Shows what the banner's state calls for.
    virtual void refresh() = 0;
    // Redraws now and from here on in the window's language and theme: the last step of a
    // banner's constructor.
    void followWindow();
    // Hides the banner, or shows it once it lies inside its holder: before, it would open a window
    // of its own.
    void setShown(bool shown);

    bool event(QEvent* event) override;
};
