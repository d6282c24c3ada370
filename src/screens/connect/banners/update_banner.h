#pragma once

#include "screens/connect/banners/banner_frame.h"

#include <QString>

class AccountProvider;
class BannerCard;
class ElidedLabel;
class IconButton;
class IconView;
class ThemedLabel;
class UpdateProvider;
class UrlOpener;

// The last banner over the connect screen: a newer version of the client is published. A tap on
// the card opens its download page in the browser; "Later" puts this version off for good (a
// newer one shows again). Hidden while no newer version is known or it was put off. It follows
// the update check.
class UpdateBanner : public BannerFrame {
    Q_OBJECT

public:
    UpdateBanner(UpdateProvider& update, AccountProvider& account, UrlOpener& urlOpener,
                 QWidget* parent = nullptr);

    // The update's own link, else the web origin's download page in the interface language.
    QString downloadLink() const;

protected:
    void refresh() override;

private:
    void _openDownload();

    UpdateProvider& _update;
    AccountProvider& _account;
    UrlOpener& _urlOpener;
    BannerCard* _card;
    IconView* _icon;
    ThemedLabel* _title;
    ElidedLabel* _subtitle;
    IconButton* _later;
};
