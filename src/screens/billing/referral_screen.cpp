/*
 * Loads the account's referral code and derives from it what the page shares: the link, its QR
 * code and the text of the code button. The loader fetches the record and passes it to _show,
 * which stores the code and runs the same text update that a language change runs. The link is not
 * stored but built on demand from the web origin, the current language and the code, so the label,
 * the QR code and the copied text follow the same rule. Styles and icons are set separately,
 * whenever the theme is applied.
 */
#include "screens/billing/referral_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/billing/qr_code_view.h"
#include "screens/billing/referral_stats_screen.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/centred_column.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/monospace_font.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/status_view.h"
#include "util/referral_facts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int kQrMargin = 12;
constexpr int kCardMaxWidth = 560;

// The account's referral record, which fails without a code to share. A coroutine of its own
// rather than a lambda's body, so nothing it uses lives in a lambda its caller may let go.
QCoro::Task<ReferralsInfo> referralToShare(AccountProvider& account) {
    const std::optional<ReferralsInfo> info = co_await account.getReferrals();
    // The check must refuse an empty optional, since the return below dereferences it. Throwing
    // turns a record without a code into a failed load, so it ends like a failed request.
    if (!referralLinkShown(info)) {
        throw std::runtime_error("no referral code");
    }
    co_return *info;
}

} // namespace

QString ReferralScreen::inviteLink(const QString& webOrigin, const QString& language,
                                   const QString& code) {
    // The origin must come without a trailing slash, because the path starts with one. A code
    // "a&b" ends the link as "ref=a%26b", so it stays one parameter. The encoded bytes are plain
    // ASCII, so fromLatin1 loses nothing.
    return webOrigin + u"/app/"_s + language + u"/sign-up?ref="_s +
           QString::fromLatin1(QUrl::toPercentEncoding(code));
}

ReferralScreen::ReferralScreen(AccountProvider& account, QWidget* parent)
    : Page(parent)
    , _account(account) {
    setObjectName(u"ReferralScreen"_s);
    _stats = new IconButton(Icon(u"bar_chart"_s, IconStyle::filled), 24, 40);
    _stats->setObjectName(u"referral-stats"_s);
    addTopBarAction(_stats);
    connect(_stats, &QAbstractButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) {
            // Each click makes a new statistics screen, which fetches the record itself; only the
            // account is passed on.
            navigator->show(new ReferralStatsScreen(_account));
        }
    });

    _load = new PendingLoadView;
    _load->setObjectName(u"referral-load"_s);
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(16, 16, 16, 32);
    auto* card = new Card;
    card->setObjectName(u"referral-card"_s);
    outer->addWidget(centredColumn(card, kCardMaxWidth));
    outer->addStretch(1);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    _howItWorks = new QLabel(card);
    _howItWorks->setObjectName(u"referral-how"_s);
    _howItWorks->setWordWrap(true);
    _howItWorks->setAlignment(Qt::AlignHCenter);
    column->addWidget(_howItWorks);
    _qr = new QrCodeView(kQrSize, kQrMargin, card);
    _qr->setObjectName(u"referral-qr"_s);
    column->addWidget(_qr, 0, Qt::AlignHCenter);
    _link = new QLabel(card);
    _link->setObjectName(u"referral-link"_s);
    // The link contains text from the server, so it is shown literally and not tried as rich text.
    _link->setTextFormat(Qt::PlainText);
    _link->setWordWrap(true);
    _link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _link->setAttribute(Qt::WA_StyledBackground);
    // A link reads from left to right in every language, so a right-to-left interface must not
    // reorder it.
    _link->setLayoutDirection(Qt::LeftToRight);
    column->addWidget(_link);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _copyLink = new QPushButton(card);
    _copyLink->setObjectName(u"referral-copy-link"_s);
    _copyLink->setProperty("variant", u"filled"_s);
    _copyLink->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(_copyLink, 1);
    _copyCode = new QPushButton(card);
    _copyCode->setObjectName(u"referral-copy-code"_s);
    _copyCode->setProperty("variant", u"outlined"_s);
    _copyCode->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(_copyCode, 0);
    column->addLayout(buttons);
    // The link is built at the click, so it has the code and the language of that moment.
    connect(_copyLink, &QPushButton::clicked, this, [this] { _copy(shownLink()); });
    connect(_copyCode, &QPushButton::clicked, this, [this] { _copy(_code); });
    _load->setContent(content);
    // The exception is not looked at, so a missing code and a failed request read the same to the
    // user.
    _load->setErrorText([this](std::exception_ptr) {
        const AppLocalizations* t = AppLocalizations::of(this);
        return t ? t->referralLoadError() : QString();
    });
    setBody(_load);
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    bindTheme(this, [this](const TavrikTheme& theme) { _applyTheme(theme); });

    // Captures the account and not the screen, so the fetch itself uses nothing of the page. The
    // account must outlive the load.
    const std::function<QCoro::Task<ReferralsInfo>()> fetch = [&account] {
        return referralToShare(account);
    };
    const std::function<bool(ReferralsInfo)> show = [this](ReferralsInfo info) {
        return _show(info);
    };
    _load->setLoader<ReferralsInfo>(fetch, show);
}

QString ReferralScreen::shownLink() const {
    if (_code.isEmpty()) {
        return {};
    }
    // Without a catalogue the link falls back to the English sign-up page.
    const AppLocalizations* t = AppLocalizations::of(this);
    return inviteLink(_account.webOrigin(), t ? t->localeName() : u"en"_s, _code);
}

bool ReferralScreen::_show(const ReferralsInfo& info) {
    // The code has to be stored before the texts are applied, because the link, the QR code and
    // the code button are all filled from it.
    _code = info.referralCode;
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _applyTexts(*t);
    }
    return true;
}

void ReferralScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.referralTitle());
    _stats->setLabel(t.referralStatsTooltip());
    _howItWorks->setText(t.referralHowItWorks());
    // The language is part of the link, so a language change alters the QR code too: for the code
    // ABC in German the link ends in "/app/de/sign-up?ref=ABC". Before the first load the link is
    // empty, and the QR view then draws nothing.
    const QString link = shownLink();
    _qr->setText(link);
    _link->setText(link);
    _copyLink->setText(t.referralCopyLink());
    _copyLink->setAccessibleName(t.referralCopyLink());
    _copyCode->setText(_code);
    // Read as what it shows, the code, with what the code is and what the button does: the code
    // alone says neither.
    _copyCode->setAccessibleName(t.referralCodeLabel() + u" "_s + _code);
    _copyCode->setAccessibleDescription(t.copyLabel());
    // The button's handler cannot wait for a coroutine, so the refresh is started on its own, with
    // a name to tell it by.
    _load->errorView()->setButton(
        t.referralRetry(), [this] { fireAndForget(_load->refresh(), u"ReferralScreen.retry"_s); });
}

void ReferralScreen::_applyTheme(const TavrikTheme& theme) {
    _howItWorks->setStyleSheet(
        u"QLabel { color: %1; }"_s.arg(theme.colors.onSurfaceVariant.name(QColor::HexArgb)));
    // The window's style sheet names the interface font, which a set font would not win over.
    const int textSize = theme.font(TextStyle::bodyMedium).pixelSize();
    // One arg call with three values replaces the markers in a single pass, so a percent sign
    // inside a value is not taken for a marker.
    _link->setStyleSheet(
        u"QLabel { background: %1; border: 1px solid %2; border-radius: 10px; padding: 10px 12px;"
        " %3 }"_s.arg(theme.fieldFill.name(QColor::HexArgb),
                      theme.colors.outlineVariant.name(QColor::HexArgb),
                      monospaceFontRules(textSize)));
    _copyCode->setStyleSheet(u"QPushButton { %1 }"_s.arg(monospaceFontRules(textSize, 600)));
    // These icons are made with a fixed colour, so they have to be made again for each theme.
    _copyLink->setIcon(Icon(u"content_copy"_s, IconStyle::filled).icon(theme.colors.onPrimary));
    _load->errorView()->setIcon(
        Icon(u"cloud_off"_s, IconStyle::filled).icon(theme.colors.onSurfaceVariant), 48);
}

void ReferralScreen::_copy(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    const AppLocalizations* t = AppLocalizations::of(this);
    // The text is already on the clipboard here; without a message host or a catalogue only the
    // confirmation is left out.
    if (MessageHost* host = MessageHost::of(this); host && t) {
        host->showMessage(t->referralCopied());
    }
}
