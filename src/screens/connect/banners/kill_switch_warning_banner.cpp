/*
 * Builds a warning card for the connect screen and keeps it in step with the tunnel. The tunnel's
 * change signal runs refresh, which has kindFor pick a kind from three tunnel values, shows or
 * hides the frame and fills widgets the constructor made once. In the blocked kind, two buttons
 * start coroutines: one shows an explanation that can lead on to the confirmation, the other goes
 * straight to it. Both paths meet in _confirmDisable, the one place here that writes to the
 * tunnel.
 */
#include "screens/connect/banners/kill_switch_warning_banner.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/connect/banners/banner_card.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/dialog.h"
#include "toolkit/flow_layout.h"
#include "toolkit/icon_view.h"
#include "toolkit/navigator.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kShieldIconSize = 20;
constexpr qreal kTintOpacity = 0.12;
constexpr qreal kBorderOpacity = 0.4;
constexpr qreal kUnarmedBodyOpacity = 0.8;
constexpr qreal kReasonOpacity = 0.6;
// Room at the end of the texts for the overlay's close button.
constexpr int kCloseRoom = 20;

// The colour goes in as #AARRGGBB, so a translucent one keeps its alpha; the default name() format
// would drop it.
QString textButtonSheet(const QColor& color) {
    return u"QPushButton { color: %1; padding: 4px 8px; font-size: 13px; border-radius: 8px; }"_s
        .arg(color.name(QColor::HexArgb));
}

} // namespace

// Makes the widgets of both visible kinds up front, with empty texts, so that refresh only fills,
// shows and hides them. The tunnel is kept by reference and must outlive the banner.
KillSwitchWarningBanner::KillSwitchWarningBanner(TunnelProvider& tunnel, QWidget* parent)
    : BannerFrame(parent)
    , _tunnel(tunnel) {
    setObjectName(u"kill-switch-banner"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _card = new BannerCard(this);
    _card->setRadius(12);
    _card->setShadows(bannerShadow());
    outer->addWidget(_card);

    auto* row = new QHBoxLayout(_card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    _icon = new IconView(Icon(u"shield"_s, IconStyle::outlined), kShieldIconSize, _card);
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The stretch of 1 gives the texts the width that the icon and the close room leave over, and
    // the wrapping labels break their lines within it.
    row->addLayout(texts, 1);
    row->addSpacing(kCloseRoom);

    _title = new ThemedLabel(QString(), TextStyle::bodyMedium, _card);
    _title->setObjectName(u"kill-switch-banner-title"_s);
    _title->setTextStyle(TextStyle::bodyMedium, 600);
    _title->setWordWrap(true);
    alignToStartEdge(_title);
    texts->addWidget(_title);
    _body = new ThemedLabel(QString(), TextStyle::bodySmall, _card);
    _body->setObjectName(u"kill-switch-banner-body"_s);
    _body->setWordWrap(true);
    alignToStartEdge(_body);
    // Given as a function of the theme, not as a fixed colour, so it can be worked out again for
    // another theme.
    _body->setColorRole([](const TavrikTheme& theme) {
        return TavrikTheme::withOpacity(theme.colors.onSurface, kUnarmedBodyOpacity);
    });
    texts->addWidget(_body);
    _reason = new QLabel(_card);
    _reason->setObjectName(u"kill-switch-banner-reason"_s);
    _reason->setWordWrap(true);
    // The reason comes from the tunnel's statistics. Plain text keeps QLabel from guessing the
    // format and rendering anything that looks like markup.
    _reason->setTextFormat(Qt::PlainText);
    _reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    alignToStartEdge(_reason);
    texts->addWidget(_reason);

    // Under the text, not the icon; the two buttons wrap when the width runs out.
    _actions = new QWidget(_card);
    auto* actions = new FlowLayout(_actions, 4, 0);
    _explainButton = new QPushButton(_actions);
    _explainButton->setObjectName(u"kill-switch-explain"_s);
    _explainButton->setProperty("variant", u"text"_s);
    _explainButton->setCursor(Qt::PointingHandCursor);
    actions->addWidget(_explainButton);
    _disableButton = new QPushButton(_actions);
    _disableButton->setObjectName(u"kill-switch-disable"_s);
    _disableButton->setProperty("variant", u"text"_s);
    _disableButton->setCursor(Qt::PointingHandCursor);
    actions->addWidget(_disableButton);
    texts->addWidget(_actions);
    connect(_explainButton, &QPushButton::clicked, this,
            [this] { fireAndForget(_explain(), u"kill-switch banner: explanation"_s); });
    connect(_disableButton, &QPushButton::clicked, this,
            [this] { fireAndForget(_confirmDisable(), u"kill-switch banner: disable"_s); });

    connect(&_tunnel, &TunnelProvider::changed, this, &KillSwitchWarningBanner::refresh);
    followWindow();
}

// The order of the tests is the priority. With unarmed true, the setting on and the tunnel neither
// connected nor connecting, both conditions hold and the result is unarmed.
KillSwitchWarningBanner::Kind KillSwitchWarningBanner::kindFor(bool unarmed, bool killSwitchOn,
                                                               TunnelState state) {
    // The frame tells whether the system armed it, whatever the setting says by now.
    if (unarmed) {
        return Kind::unarmed;
    }
    // The two passing states are named and the rest count as blocked, so a state added to
    // TunnelState lands here unless it is excluded too.
    if (killSwitchOn && state != TunnelState::connected && state != TunnelState::connecting) {
        return Kind::blocked;
    }
    return Kind::none;
}

void KillSwitchWarningBanner::refresh() {
    // Stored before the early return below, so kind() is right even when there are no
    // localizations to fill the card with.
    _kind = kindFor(_tunnel.killSwitchUnarmed(), _tunnel.killSwitch(), _tunnel.state());
    setShown(_kind != Kind::none);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (_kind == Kind::none || !t) {
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    const bool unarmed = _kind == Kind::unarmed;
    // One accent colours both the card and its border, at 12 and 40 percent opacity, so the two
    // stay in the same hue.
    const QColor accent = unarmed ? theme.colors.error : status_colors::amber;
    _card->setColor(bannerSurface(this, TavrikTheme::withOpacity(accent, kTintOpacity)));
    _card->setBorderColor(TavrikTheme::withOpacity(accent, kBorderOpacity));
    // Both branches use the same widgets, so each must set or hide whatever the other one changes;
    // a row left out here would linger after a switch of kind.
    if (unarmed) {
        _icon->setIcon(Icon(u"gpp_bad"_s, IconStyle::outlined));
        _icon->setColorRole(theme_color::error);
        _title->setText(t->killSwitchUnarmedTitle());
        _body->setText(t->killSwitchUnarmedBody());
        // Without statistics the reason is empty, and its label is then hidden below instead of
        // leaving a blank row.
        const QString reason = _tunnel.stats() ? _tunnel.stats()->killSwitchError() : QString();
        _reason->setText(reason);
        // The sheet holds a colour already resolved from the theme, so it is built again on each
        // pass; set once in the constructor, it would keep the old theme's colour.
        _reason->setStyleSheet(
            u"QLabel { color: %1; font-family: monospace; font-size: 11px; }"_s.arg(
                TavrikTheme::withOpacity(theme.colors.onSurface, kReasonOpacity)
                    .name(QColor::HexArgb)));
        _body->show();
        _reason->setVisible(!reason.isEmpty());
        _actions->hide();
    } else {
        _icon->setIcon(Icon(u"shield"_s, IconStyle::outlined));
        // A deeper amber than its tint.
        _icon->setColor(status_colors::darkAmber);
        _title->setText(t->killSwitchActiveBanner());
        _body->hide();
        _reason->hide();
        _explainButton->setText(t->whatDoesItMean());
        _explainButton->setAccessibleName(t->whatDoesItMean());
        _explainButton->setStyleSheet(textButtonSheet(theme.colors.primary));
        _disableButton->setText(t->killSwitchTemporaryDisable());
        _disableButton->setAccessibleName(t->killSwitchTemporaryDisable());
        _disableButton->setStyleSheet(textButtonSheet(theme.colors.error));
        _actions->show();
    }
}

QCoro::Task<> KillSwitchWarningBanner::_explain() {
    // The banner may be destroyed while the dialog is open. The coroutine then resumes with a
    // dangling this, and only this local pointer can tell.
    QPointer self(this);
    Navigator* navigator = Navigator::of(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!navigator || !t) {
        co_return;
    }
    auto* dialog = new Dialog;
    dialog->setObjectName(u"kill-switch-explain-dialog"_s);
    dialog->setTitle(t->killSwitchExplainTitle());
    dialog->setText(t->killSwitchExplainBody());
    QPushButton* cancel =
        dialog->addButton(t->cancel(), Dialog::ButtonStyle::text, u"dialog-cancel"_s);
    QPushButton* disable = dialog->addButton(t->killSwitchTemporaryDisable(),
                                             Dialog::ButtonStyle::text, u"dialog-disable"_s);
    // The dialog is the context of both connections, so they last as long as it does and do not
    // depend on the banner.
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->pop(false); });
    connect(disable, &QPushButton::clicked, dialog, [dialog] { dialog->pop(true); });
    const std::optional<bool> goOn = co_await navigator->push<bool>(dialog);
    // The pointer is tested before anything else after the wait. An empty result, with neither
    // true nor false given, counts as a no.
    if (!self || !goOn.value_or(false)) {
        co_return;
    }
    // A yes in the explanation is not the final one: the user is still asked to confirm.
    co_await _confirmDisable();
}

QCoro::Task<> KillSwitchWarningBanner::_confirmDisable() {
    QPointer self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        co_return;
    }
    ConfirmOptions options(t->killSwitchTemporaryDisable(), t->killSwitchTemporaryDisableConfirm(),
                           t->killSwitchDisable(), t->cancel(), true);
    const bool yes = co_await confirm(this, std::move(options));
    // This must come before the call below, because _tunnel is reached through this, which may be
    // gone by now.
    if (!self || !yes) {
        co_return;
    }
    co_await _tunnel.setKillSwitch(false);
}
