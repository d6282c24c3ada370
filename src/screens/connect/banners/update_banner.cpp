/*
 * Shows a card while an update is on offer and opens its download page on a click. The update
 * provider's change signal runs refresh, which hides the card when bannerInfo is empty and
 * otherwise fills its colours and texts. The close button hides nothing itself: it snoozes through
 * the provider, and the card goes once a refresh finds no info. A click on the card takes the
 * address from downloadLink, which must pass webLinkFromServer before the opener gets it.
 */
#include "screens/connect/banners/update_banner.h"

#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "platform/url_opener.h"
#include "screens/connect/banners/banner_card.h"
#include "services/account/account_provider.h"
#include "services/update/update_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon_button.h"
#include "toolkit/icon_view.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/themed_label.h"
#include "util/web_link.h"
#include "widgets/banner_surface.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog bannerLog{u"[update_banner] "_s};

constexpr qreal kTintOpacity = 0.6;
constexpr qreal kSubtitleOpacity = 0.75;

// Used both to paint the card and to choose the ink, so contrast is measured against the colour
// that is really behind the text.
QColor cardColor(const TavrikTheme& theme) {
    return bannerSurface(theme,
                         TavrikTheme::withOpacity(theme.colors.tertiaryContainer(), kTintOpacity));
}

// The on-colour of the tertiary role is made for the full-strength colour; over the lighter
// card of a light theme it would fade into it, so the surface's own text colour takes over
// wherever it reads better.
QColor ink(const TavrikTheme& theme) {
    // If onTertiary reaches a ratio of 4 and onSurface 9, the result is onSurface; on a tie
    // onTertiary stays.
    const QColor card = cardColor(theme);
    const QColor onTertiary = theme.colors.onTertiaryContainer();
    const QColor onSurface = theme.colors.onSurface;
    return contrastRatio(onTertiary, card) >= contrastRatio(onSurface, card) ? onTertiary
                                                                             : onSurface;
}

} // namespace

// The update provider, the account and the URL opener are kept by reference and must outlive the
// banner.
UpdateBanner::UpdateBanner(UpdateProvider& update, AccountProvider& account, UrlOpener& urlOpener,
                           QWidget* parent)
    : BannerFrame(parent)
    , _update(update)
    , _account(account)
    , _urlOpener(urlOpener) {
    setObjectName(u"update-banner"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _card = new BannerCard(this);
    _card->setObjectName(u"update-card"_s);
    _card->setRaised();
    _card->setClickable(true);
    outer->addWidget(_card);
    connect(_card, &QAbstractButton::clicked, this, &UpdateBanner::_openDownload);

    auto* row = new QHBoxLayout(_card);
    // The smaller margin of 8 is at the end, next to the close button.
    setStartEndMargins(row, QMargins(14, 10, 8, 10));
    row->setSpacing(12);
    _icon = new IconView(Icon(u"system_update_alt"_s, IconStyle::filled), kIconSize, _card);
    _icon->setColorRole(ink);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    row->addLayout(texts, 1);
    _title = new ThemedLabel(QString(), TextStyle::bodyMedium, _card);
    _title->setObjectName(u"update-title"_s);
    _title->setTextStyle(TextStyle::bodyMedium, 600);
    // The title carries the version from the update's data; plain text keeps QLabel from rendering
    // markup in it.
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    alignToStartEdge(_title);
    _title->setColorRole(ink);
    texts->addWidget(_title);
    auto* subtitle = new ElidedLabel(QString(), TextStyle::bodySmall, _card);
    subtitle->setObjectName(u"update-subtitle"_s);
    subtitle->setColorRole([](const TavrikTheme& theme) {
        return TavrikTheme::withOpacity(ink(theme), kSubtitleOpacity);
    });
    alignToStartEdge(subtitle);
    _subtitle = subtitle;
    texts->addWidget(_subtitle);
    _later =
        new IconButton(Icon(u"close"_s, IconStyle::filled), kCloseIconSize, kCloseBoxSize, _card);
    _later->setObjectName(u"update-later"_s);
    _later->setColorRole(ink);
    row->addWidget(_later, 0, Qt::AlignVCenter);
    // The button takes its own clicks, so putting the update off does not also open the download
    // page.
    connect(_later, &QAbstractButton::clicked, this, [this] { _update.snooze(); });

    connect(&_update, &UpdateProvider::changed, this, &UpdateBanner::refresh);
    followWindow();
}

// The update's own address wins. Without one, the path is built from the account's web origin and
// the language: a locale name of "de" gives the origin followed by "/de/download", and "en" stands
// in when there are no localizations.
QString UpdateBanner::downloadLink() const {
    const std::optional<UpdateInfo> info = _update.bannerInfo();
    if (info && !info->url.isEmpty()) {
        return info->url;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString language = t ? t->localeName() : u"en"_s;
    return _account.webOrigin() + u'/' + language + u"/download"_s;
}

void UpdateBanner::refresh() {
    const std::optional<UpdateInfo> info = _update.bannerInfo();
    if (!info) {
        setShown(false);
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    // Set on each pass because the colour depends on the current theme.
    _card->setColor(cardColor(theme));
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        // A version of 2.1.0 reaches the title as "v2.1.0".
        const QString title = t->updateAvailableTitle(u"v"_s + info->version);
        _title->setText(title);
        _subtitle->setFullText(t->updateBannerSubtitle());
        // The whole card is the clickable control, so it carries the name and description for
        // assistive tools, not just the labels inside it.
        _card->setAccessibleName(title);
        _card->setAccessibleDescription(t->updateBannerSubtitle());
        _later->setLabel(t->updateLater());
    }
    setShown(true);
}

// The check covers both sources of the address, the update's and the built one. An address that
// fails is not opened, and the log line leaves it out.
void UpdateBanner::_openDownload() {
    // The update's link comes from the server: only a web page is opened.
    if (const std::optional<QUrl> url = webLinkFromServer(downloadLink())) {
        _urlOpener.open(*url);
    } else {
        bannerLog.line(u"download page not opened: not a web link"_s);
    }
}
