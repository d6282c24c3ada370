#pragma once

#include "screens/connect/banners/banner_frame.h"
#include "toolkit/icon.h"

#include <QColor>
#include <QString>

class AnnouncementProvider;
class BannerCard;
class IconButton;
class IconView;
class QPushButton;
class TavrikTheme;
class ThemedLabel;
class UrlOpener;

// The second banner over the connect screen: the first announcement the service has for the
// user, in the interface language, in the look of its style, with its call to action and, when the
// announcement allows it, a close button that dismisses it on the server (the next one then takes
// its place). Hidden while there is none, or when its title and body are both blank. It follows
// the announcements and hands the interface language to them.
class AnnouncementBanner : public BannerFrame {
    Q_OBJECT

public:
    // What an announcement's style gives: the card's tint, the colour of icon, texts and
    // buttons, and the icon.
    struct Palette {
        QColor tint;
        QColor foreground;
        Icon icon;
    };
    // "success", "warning" (compared exactly), and the default look for anything else.
    static Palette paletteFor(const QString& style, const TavrikTheme& theme);

    AnnouncementBanner(AnnouncementProvider& announcements, UrlOpener& urlOpener,
                       QWidget* parent = nullptr);

    // The id of the announcement shown; empty while hidden.
    const QString& shownId() const { return _shownId; }

protected:
    void refresh() override;

private:
    void _openCallToAction();

    AnnouncementProvider& _announcements;
    UrlOpener& _urlOpener;
    QString _shownId;
    QString _ctaUrl;
    BannerCard* _card;
    IconView* _icon;
    ThemedLabel* _title;
    ThemedLabel* _body;
    QPushButton* _cta;
    IconButton* _close;
};
