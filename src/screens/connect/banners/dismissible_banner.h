#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class BannerDismissals;
class IconButton;

// A banner of the connect screen's overlay that the user can close for a while: a small close
// button over the banner's top end corner dismisses `id` in the window's BannerDismissals until
// they are restored. It takes no room while its id is dismissed or while the banner itself shows
// nothing (the banner hides itself then). Without BannerDismissals there is no close button and
// the banner is never hidden.
//
// The close button lies over the banner and never changes its size; a press on the button never
// reaches a control of the banner under it.
class DismissibleBanner : public QWidget {
    Q_OBJECT

public:
    // The close button's end edge lies this far from the banner's end edge (outer margins
    // included), its top this far below the banner's top.
    static constexpr int kCloseEndInset = 22;
    static constexpr int kCloseTop = 6;

    // Takes `banner` as its child; `dismissals` (none: not closable) must outlive it.
    DismissibleBanner(QString id, QWidget* banner, BannerDismissals* dismissals,
                      QWidget* parent = nullptr);

    const QString& id() const { return _id; }
    QWidget* banner() const { return _banner; }
    // None without BannerDismissals.
    IconButton* closeButton() const { return _close; }

    // Where a close button of `closeSize` sits on a banner of `bannerSize`, from the left: its
    // right edge kCloseEndInset inside the banner's, kCloseTop down, both kept on the banner.
    static QPoint closePosition(QSize bannerSize, QSize closeSize);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _refresh();
    void _placeClose();

    QString _id;
    QWidget* _banner;
    IconButton* _close = nullptr;
    QPointer<BannerDismissals> _dismissals;
};
