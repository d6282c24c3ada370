/*
 * Shows the provider's first announcement in a set of widgets that is built once and refilled by
 * refresh(). A change in the provider triggers refresh(), while the interface language travels the
 * other way, from the text binding to the provider. refresh() also records the id and address of
 * what is on display, and the two click handlers work from those: one asks the provider to dismiss
 * that id, the other opens the address if it qualifies as a web link.
 */
#include "screens/connect/banners/announcement_banner.h"

#include "core/async/fire_and_forget.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "platform/url_opener.h"
#include "screens/connect/banners/banner_card.h"
#include "services/announcements/announcement_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon_button.h"
#include "toolkit/icon_view.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/themed_label.h"
#include "util/web_link.h"
#include "widgets/banner_surface.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog bannerLog{u"[announcement_banner] "_s};

} // namespace

AnnouncementBanner::Palette AnnouncementBanner::paletteFor(const QString& style,
                                                           const TavrikTheme& theme) {
    if (style == u"success"_s) {
        return {theme.colors.successContainer, theme.colors.onSuccessContainer,
                Icon(u"celebration"_s, IconStyle::filled)};
    }
    if (style == u"warning"_s) {
        return {theme.colors.warningContainer, theme.colors.onWarningContainer,
                Icon(u"warning_amber"_s, IconStyle::outlined)};
    }
    // Unlike the two styles above, this one has no container colour of its own: its tint is the
    // accent at a tenth of its strength, with the accent itself as the ink.
    return {TavrikTheme::withOpacity(theme.colors.primary, 0.1), theme.colors.primary,
            Icon(u"campaign"_s, IconStyle::filled)};
}

AnnouncementBanner::AnnouncementBanner(AnnouncementProvider& announcements, UrlOpener& urlOpener,
                                       QWidget* parent)
    : BannerFrame(parent)
    , _announcements(announcements)
    , _urlOpener(urlOpener) {
    setObjectName(u"announcement-banner"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _card = new BannerCard(this);
    _card->setRaised();
    outer->addWidget(_card);

    auto* row = new QHBoxLayout(_card);
    setStartEndMargins(row, QMargins(14, 12, 8, 10));
    row->setSpacing(12);
    // The icon given here is only a starting value; refresh() sets the one that belongs to the
    // style.
    _icon = new IconView(Icon(u"campaign"_s, IconStyle::filled), kIconSize, _card);
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    row->addLayout(texts, 1);
    _title = new ThemedLabel(QString(), TextStyle::titleSmall, _card);
    _title->setObjectName(u"announcement-title"_s);
    // The text comes from the service and is shown literally, never interpreted as markup.
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    alignToStartEdge(_title);
    texts->addWidget(_title);
    _body = new ThemedLabel(QString(), TextStyle::bodySmall, _card);
    _body->setObjectName(u"announcement-body"_s);
    _body->setTextFormat(Qt::PlainText);
    _body->setWordWrap(true);
    alignToStartEdge(_body);
    texts->addWidget(_body);
    _cta = new QPushButton(_card);
    _cta->setObjectName(u"announcement-cta"_s);
    _cta->setProperty("variant", u"text"_s);
    _cta->setCursor(Qt::PointingHandCursor);
    texts->addWidget(_cta, 0, Qt::AlignLeading);
    connect(_cta, &QPushButton::clicked, this, &AnnouncementBanner::_openCallToAction);
    _close =
        new IconButton(Icon(u"close"_s, IconStyle::filled), kCloseIconSize, kCloseBoxSize, _card);
    _close->setObjectName(u"announcement-close"_s);
    row->addWidget(_close, 0, Qt::AlignTop);
    connect(_close, &QAbstractButton::clicked, this, [this] {
        // Without an announcement on display there is no id to dismiss. The click hides nothing by
        // itself; what is shown changes only in refresh().
        if (!_shownId.isEmpty()) {
            fireAndForget(_announcements.dismiss(_shownId), u"AnnouncementProvider.dismiss"_s);
        }
    });

    // Connected before the language is handed over, so a change the provider reports in response
    // already reaches refresh().
    connect(&_announcements, &AnnouncementProvider::changed, this, &AnnouncementBanner::refresh);
    // The announcements are asked for in the interface's language; the provider ignores a code
    // it already has.
    bindTexts(this,
              [this](const AppLocalizations& t) { _announcements.setLanguage(t.localeName()); });
    followWindow();
}

void AnnouncementBanner::refresh() {
    const std::optional<Announcement> top = _announcements.top();
    // A title of spaces with an empty body counts as blank and hides the banner; a blank title
    // with a real body does not. The stored id and address are cleared too, so nothing stale is
    // left for the click handlers.
    if (!top || (top->title.trimmed().isEmpty() && top->body.trimmed().isEmpty())) {
        _shownId.clear();
        _ctaUrl.clear();
        setShown(false);
        return;
    }
    // Copies of what is being displayed: a click acts on the announcement the user sees, even if
    // the provider's first one has changed by then.
    _shownId = top->id;
    _ctaUrl = top->ctaUrl;
    const Palette palette = paletteFor(top->style, TavrikTheme::of(this));
    const QColor card = bannerSurface(this, palette.tint);
    _card->setColor(card);
    // The styles' fixed dark inks are made for a light card; on the dark theme's card (and the
    // accent on the light theme's pale one) they are brought to where they can be read.
    const QColor foreground = legibleOn(palette.foreground, card);
    _icon->setIcon(palette.icon);
    _icon->setColor(foreground);

    _title->setText(top->title);
    // The role ignores the theme it is given, because the ink was computed for this particular
    // card colour. A new theme takes effect through another refresh().
    _title->setColorRole([foreground](const TavrikTheme&) { return foreground; });
    // The font has to be set before the minimum height below, which is measured from it.
    _title->setFont(sized(_title->font(), kTitlePixels, 600));
    // An empty title still takes its line above the body.
    _title->setMinimumHeight(_title->fontMetrics().height());
    _body->setText(top->body);
    _body->setColorRole([foreground](const TavrikTheme&) {
        return TavrikTheme::withOpacity(foreground, kBodyOpacity);
    });
    _body->setVisible(!top->body.isEmpty());

    // Both parts are needed: an address without a label, or a label without an address, shows no
    // button. Whether the address is a web link is decided only on the click.
    const bool hasCta = !top->ctaUrl.isEmpty() && !top->ctaLabel.isEmpty();
    _cta->setVisible(hasCta);
    if (hasCta) {
        _cta->setText(top->ctaLabel);
        _cta->setAccessibleName(top->ctaLabel);
        // Rebuilt on each refresh because the ink is written into it. The side margins of -6px
        // cancel the 6px padding, so the label lines up with the texts above while the button
        // keeps its padding.
        _cta->setStyleSheet(
            u"QPushButton { color: %1; padding: 2px 6px; margin-left: -6px; margin-right: -6px;"
            " font-size: 13px; font-weight: 700; border-radius: 8px; }"_s.arg(
                foreground.name(QColor::HexArgb)));
    }
    _close->setVisible(top->dismissible);
    _close->setColor(foreground);
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _close->setLabel(t->closeLabel());
    }
    setShown(true);
}

void AnnouncementBanner::_openCallToAction() {
    // The address comes from the server: only a web page is opened.
    if (const std::optional<QUrl> url = webLinkFromServer(_ctaUrl)) {
        _urlOpener.open(*url);
    } else {
        // The log says only that the address was refused, not what it was.
        bannerLog.line(u"call to action not opened: not a web link"_s);
    }
}
