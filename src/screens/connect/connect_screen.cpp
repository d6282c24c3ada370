/*
 * Builds the connect page and keeps it in step with the tunnel, the account and the brand. The
 * constructor makes the widgets that need no services; attach() then takes the providers, adds the
 * power button and the banners, and ends in bindings that bring a first _refresh(). Later
 * notifications lead there too, and it works the page out anew from what the providers hold, while
 * a timer repeats just the statistics during a connection. Presses go back to the providers or
 * open other pages, and those that have to wait run as coroutines.
 */
#include "screens/connect/connect_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "l10n/word_wrap.h"
#include "platform/settings_store.h"
#include "platform/url_opener.h"
#include "screens/billing/referral_screen.h"
#include "screens/connect/banners/announcement_banner.h"
#include "screens/connect/banners/banner_dismissals.h"
#include "screens/connect/banners/banner_overlay.h"
#include "screens/connect/banners/dismissible_banner.h"
#include "screens/connect/banners/kill_switch_warning_banner.h"
#include "screens/connect/banners/subscription_banner.h"
#include "screens/connect/banners/trial_banner.h"
#include "screens/connect/banners/update_banner.h"
#include "screens/connect/connect_centre.h"
#include "screens/connect/connect_error_line.h"
#include "screens/connect/connect_pill.h"
#include "screens/connect/connect_trust_card.h"
#include "screens/connect/power_button.h"
#include "screens/connect/power_press.h"
#include "screens/onboarding/setup_wizard.h"
#include "screens/qr/qr_approve_confirm_screen.h"
#include "screens/qr/qr_scanner_screen.h"
#include "services/account/account_provider.h"
#include "services/announcements/announcement_provider.h"
#include "services/brand/brand_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "services/update/update_provider.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/tabular_text.h"
#include "toolkit/themed_label.h"
#include "util/qr_links.h"
#include "util/server_config_link.h"
#include "widgets/logo_mark.h"
#include "widgets/onboarding_anchors.h"
#include "widgets/tunnel_state_style.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Status colours at the strengths the chips use.
constexpr qreal kChipTintOpacity = 0.1;
constexpr qreal kChipBorderOpacity = 0.6;

// The camera page, taking a server link or else another device's sign-in link.
QCoro::Task<std::optional<QString>> cameraScanner(QWidget* context) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        // Without a navigator the scan ends with no value, which _scanQr() treats like a page
        // closed without a result.
        co_return std::nullopt;
    }
    co_return co_await navigator->push<QString>(new QrScannerScreen(QrScanMode::either));
}

// Fills the account's cache of the location tree; the account notifies when it arrives.
QCoro::Task<> fetchLocations(AccountProvider& account) {
    // The coroutine keeps a reference, not a copy, so the account has to outlive the fetch.
    co_await account.ensureLocations();
}

} // namespace

// Makes the parts that can stand without services. The provider pointers are set only in attach(),
// so nothing here may call _refresh(); the slots connected below that use the tunnel or the
// account also count on attach() having run before the first press.
ConnectScreen::ConnectScreen(std::function<void()> openLocations, QWidget* parent)
    : QWidget(parent)
    , _openLocations(std::move(openLocations))
    , _scanner(cameraScanner) {
    setObjectName(u"ConnectScreen"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the brand (narrow only; the rail shows it in the wide layout) and two actions.
    auto* header = new QWidget(this);
    header->setObjectName(u"connect-header"_s);
    auto* headerRow = new QHBoxLayout(header);
    setStartEndMargins(headerRow, QMargins(16, 8, 8, 4));
    headerRow->setSpacing(4);
    _narrowBrand = new QWidget(header);
    auto* brandRow = new QHBoxLayout(_narrowBrand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(10);
    _logo = new LogoMark(34, _narrowBrand);
    brandRow->addWidget(_logo);
    _brandName = new ElidedLabel(QString(), TextStyle::titleLarge, _narrowBrand);
    _brandName->setObjectName(u"connect-brand-name"_s);
    _brandName->setTextStyle(TextStyle::titleLarge, 700);
    // The brand's Latin name stays beside the logo in Persian too.
    alignToStartEdge(_brandName);
    brandRow->addWidget(_brandName, 1);
    headerRow->addWidget(_narrowBrand, 1);
    // Takes up the free room when the brand is hidden in the wide layout, so the two actions stay
    // at the end edge.
    headerRow->addStretch();
    _scanButton = new IconButton(Icon(u"qr_code_scanner"_s, IconStyle::filled), 22, 40, header);
    _scanButton->setObjectName(u"connect-scan-qr"_s);
    _scanButton->setColorRole(theme_color::onSurface);
    headerRow->addWidget(_scanButton);
    _wizardButton = new IconButton(Icon(u"auto_fix_high"_s, IconStyle::filled), 22, 40, header);
    _wizardButton->setObjectName(u"connect-setup-assistant"_s);
    _wizardButton->setColorRole(theme_color::onSurface);
    headerRow->addWidget(_wizardButton);
    column->addWidget(header);
    connect(_scanButton, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_scanQr(), u"connect screen: scan"_s); });
    connect(_wizardButton, &QAbstractButton::clicked, this, &ConnectScreen::_openSetupWizard);

    // The body, which the banners will lie over.
    _body = new QWidget(this);
    _body->setObjectName(u"connect-body"_s);
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 12, 0, 16);
    body->setSpacing(0);
    auto* trustRow = new QHBoxLayout;
    trustRow->setContentsMargins(16, 0, 16, 0);
    _trustCard = new ConnectTrustCard(_body);
    trustRow->addWidget(_trustCard);
    body->addLayout(trustRow);

    _scroll = new QScrollArea(_body);
    // Keeps the scroll area itself out of the keyboard's path, so Tab goes from control to control
    // without a stop on the container.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setObjectName(u"connect-centre-scroll"_s);
    // The inner widget grows with the viewport, and the stretches above and below then hold the
    // centre in the middle. Once the viewport is lower than the centre needs, the stretches are
    // used up and the area scrolls.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scrolled = new QWidget;
    auto* scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(16, 0, 16, 0);
    scrolledColumn->addStretch();
    _centre = new ConnectCentre(scrolled);
    scrolledColumn->addWidget(_centre);
    scrolledColumn->addStretch();
    _scroll->setWidget(scrolled);
    body->addWidget(_scroll, 1);
    connect(_centre->errorLine(), &QAbstractButton::clicked, this, &ConnectScreen::_copyError);

    // The chip sits in a row widget of its own, so hiding the row takes its bottom margin of 8
    // away together with the chip.
    _inviteRow = new QWidget(_body);
    auto* inviteLayout = new QHBoxLayout(_inviteRow);
    inviteLayout->setContentsMargins(16, 0, 16, 8);
    _inviteChip = new ConnectPill(u"connect-invite-chip"_s, _inviteRow);
    // The background is a function of the theme, worked out at each paint, while the border is a
    // plain colour fixed here. A border that depended on the theme would have to be set again when
    // the theme changes.
    _inviteChip->setColors(
        [](const TavrikTheme&) {
            return TavrikTheme::withOpacity(status_colors::green, kChipTintOpacity);
        },
        TavrikTheme::withOpacity(status_colors::green, kChipBorderOpacity));
    _inviteChip->setLeading(Icon(u"card_giftcard"_s, IconStyle::filled),
                            [](const TavrikTheme&) { return status_colors::green; });
    _inviteChip->setTrailingIcon(Icon(u"qr_code"_s, IconStyle::filled), status_colors::green);
    inviteLayout->addWidget(_inviteChip, 0, Qt::AlignHCenter);
    body->addWidget(_inviteRow);
    new OnboardingAnchor(_inviteChip, u"invite_chip"_s);
    connect(_inviteChip, &QAbstractButton::clicked, this, &ConnectScreen::_openReferral);

    auto* locationRow = new QHBoxLayout;
    locationRow->setContentsMargins(16, 0, 16, 8);
    _locationChip = new ConnectPill(u"connect-location-chip"_s, _body);
    _locationChip->setColors([](const TavrikTheme& theme) { return theme.cardColor; },
                             TavrikTheme::withOpacity(status_colors::green, kChipBorderOpacity));
    _locationChip->setLeading(Icon(u"public"_s, IconStyle::filled), theme_color::muted);
    locationRow->addWidget(_locationChip, 0, Qt::AlignHCenter);
    body->addLayout(locationRow);
    new OnboardingAnchor(_locationChip, u"location_chip"_s);
    connect(_locationChip, &QAbstractButton::clicked, this, [this] {
        // The callback may be empty; a press then does nothing.
        if (_openLocations) {
            _openLocations();
        }
    });
    column->addWidget(_body, 1);

    // Only set up here: _syncUptimeTicker() starts and stops it with the connection.
    _uptimeTicker.setObjectName(u"uptime-ticker"_s);
    connect(&_uptimeTicker, &QTimer::timeout, this, &ConnectScreen::_refreshStats);
}

ConnectScreen::~ConnectScreen() = default;

// No start time gives dashes. Otherwise 3725 seconds become 01:02:05, and the hours do not roll
// over into days: 360000 seconds read 100:00:00.
QString ConnectScreen::formatUptime(std::optional<Clock::WallTime> since, Clock::WallTime now) {
    if (!since) {
        return u"--:--:--"_s;
    }
    // Wall time can be set back during a session, which would make the difference negative; the
    // uptime then reads 00:00:00.
    const auto seconds =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(now - *since).count());
    // Pads to at least two digits and leaves longer numbers whole, as the hours may need three.
    const auto two = [](qint64 value) { return u"%1"_s.arg(value, 2, 10, QLatin1Char('0')); };
    return u"%1:%2:%3"_s.arg(two(seconds / 3600), two(seconds / 60 % 60), two(seconds % 60));
}

// Call it once, after construction: a second call would connect the signals twice and build a
// second power button and overlay. The order inside matters, since _refresh() uses the power
// button and _chainTabOrder() uses the overlay as well, so both exist before the bindings at the
// end run the first refresh.
void ConnectScreen::attach(Providers& providers) {
    _tunnel = &providers.get<TunnelProvider>();
    _account = &providers.get<AccountProvider>();
    _clock = &providers.get<const Clock>();
    _settings = &providers.get<SettingsStore>();
    // Looked up with find() because a window may have no brand provider; the pointer is then null
    // and _brandNow() falls back to a default brand.
    _brand = providers.find<BrandProvider>();
    connect(_tunnel, &TunnelProvider::changed, this, &ConnectScreen::_refresh);
    connect(_account, &AccountProvider::changed, this, &ConnectScreen::_refresh);
    if (_brand) {
        connect(_brand, &BrandProvider::changed, this, &ConnectScreen::_refresh);
    }

    // Made with the state of the moment, so a screen that opens while connected shows the full
    // mark rather than filling it again.
    _power = new PowerButton(
        _tunnel->state(), [this] { _onPowerPressed(); }, _brandNow().isPartner());
    _centre->setPowerButton(_power);
    // The anchor's area is the mark without the room for its light: a button 200 wide with a glow
    // of 30 gives a square of 140. The rectangle is computed on each call, so it follows the
    // button's current size.
    new OnboardingAnchor(_power, u"power_button"_s, [power = _power] {
        const int glow = power->glowMargin();
        return power->rect().adjusted(glow, glow, -glow, -glow);
    });

    UrlOpener& urlOpener = providers.get<UrlOpener>();
    // Closable only in a window that keeps what was closed.
    BannerDismissals* dismissals = providers.find<BannerDismissals>();
    // Top to bottom in this order.
    const QList<QWidget*> banners{
        new DismissibleBanner(BannerDismissals::kKillSwitch, new KillSwitchWarningBanner(*_tunnel),
                              dismissals),
        new AnnouncementBanner(providers.get<AnnouncementProvider>(), urlOpener),
        new DismissibleBanner(BannerDismissals::kTrial, new TrialBanner(*_account, urlOpener),
                              dismissals),
        new DismissibleBanner(BannerDismissals::kSubscription,
                              new SubscriptionBanner(*_account, *_clock), dismissals),
        new DismissibleBanner(
            BannerDismissals::kUpdate,
            new UpdateBanner(providers.get<UpdateProvider>(), *_account, urlOpener), dismissals),
    };
    // The cast relies on the constructor having installed a QVBoxLayout on this widget.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The body's place is read before the overlay is built around it, while the body is certain to
    // be in this column. The overlay then goes in at that index with the stretch the body had,
    // below the header.
    const int at = column->indexOf(_body);
    _overlay = new BannerOverlay(_body, banners, this);
    column->insertWidget(at, _overlay, 1);
    _overlay->show();
    // Needs the overlay and the power button, whose controls go into the chain.
    _chainTabOrder();
    // Everything shown is worked out again in the window's language and theme as they change; a
    // theme binding runs at once.
    bindTexts(this, [this](const AppLocalizations&) { _refresh(); });
    bindTheme(this, [this](const TavrikTheme&) { _refresh(); });
}

void ConnectScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rail of the wide layout shows the brand.
    _narrowBrand->setVisible(!isWideLayout(this));
}

RuntimeBrand ConnectScreen::_brandNow() const {
    return _brand ? _brand->brand() : RuntimeBrand{};
}

// Works the whole page out from the providers' present state rather than from what changed, so it
// may run at any time after attach() and as often as notifications come.
void ConnectScreen::_refresh() {
    const TunnelState state = _tunnel->state();
    const bool partner = _brandNow().isPartner();
    // The tab chain names the widget that _power->button() returns at the time it is built, so it
    // is built again after the power button changes its look.
    if (partner != _power->isPartner()) {
        _power->setPartner(partner);
        _chainTabOrder();
    }
    _power->setState(state);
    _inviteRow->setVisible(_account->session().has_value());
    // The trust card and the location chip name the exit's country and city from the location
    // tree, which nothing may have fetched yet in this session.
    if (!_account->session()) {
        // Signing out clears the mark, so the next session asks for the tree again.
        _locationsAsked = false;
    } else if (!_locationsAsked && !_account->locations()) {
        // Set before the fetch starts: the coroutine runs at once up to its first wait, and a
        // notification from the account in that time comes back into _refresh(), which must not
        // start a second fetch. It also limits a session to one request from here, so a fetch that
        // brought nothing is not repeated at each notification.
        _locationsAsked = true;
        fireAndForget(fetchLocations(*_account), u"AccountProvider.ensureLocations"_s);
    }
    _refreshTexts();
    _refreshStats();
    _syncUptimeTicker(state == TunnelState::connected);
}

void ConnectScreen::_refreshTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without texts there is nothing to show yet; the binding made in attach() runs a refresh when
    // they are there.
    if (!t) {
        return;
    }
    const TunnelState state = _tunnel->state();
    _brandName->setFullText(_brandNow().name);
    _scanButton->setLabel(t->scanQr());
    _wizardButton->setLabel(t->setupAssistantCardTitle());

    const std::optional<TunnelConfig> active = _tunnel->activeConfig();
    // The card describes the chosen server, connected or not, and goes away when none is chosen.
    _trustCard->setVisible(active.has_value());
    if (active) {
        const std::optional<LocationPath> path =
            _account->lookupLocationPathByHost(active->server());
        ConnectTrustCard::Facts facts;
        facts.host = TunnelProvider::configLabel(*active);
        // A host that is not in the location tree, or a tree that has not arrived, leaves country,
        // city and logging at their defaults; the card still gets its host and transport.
        if (path) {
            facts.countryCode = path->country.code;
            facts.city = path->city.name;
            facts.logsKept = path->server.trafficLogEnabled;
        }
        // The transport reported by the running tunnel comes first; the one in the configuration
        // stands in while there are no statistics or they leave it empty.
        facts.transport = _tunnel->stats() && !_tunnel->stats()->transport().isEmpty()
                              ? _tunnel->stats()->transport()
                              : active->transport();
        const QMap<int, int> latencies = _tunnel->latencies();
        // Looked up with constFind() so a server without a measurement leaves the fact unset;
        // value() would hand back 0, which reads like a real latency.
        if (const auto latency = latencies.constFind(_tunnel->activeIndex());
            latency != latencies.constEnd()) {
            facts.latency = *latency;
        }
        _trustCard->setFacts(facts, *t);
    }

    _centre->status()->setText(tunnel_state_style::stateText(state, *t));
    // The state is captured but the colour is not, so the role gives the right colour for
    // whichever theme it is called with.
    _centre->status()->setColorRole([state](const TavrikTheme& current) {
        return tunnel_state_style::stateColor(state, current);
    });
    const std::optional<QString>& error = _tunnel->error();
    // An error text left in the tunnel after it has moved to another state is not shown; both the
    // state and a text that is not empty are required.
    const bool showError = state == TunnelState::error && error && !error->isEmpty();
    // Codes stay as they are here; the status strip of the other tabs translates them.
    ConnectErrorLine* errorLine = _centre->errorLine();
    errorLine->setErrorText(showError ? *error : QString());
    errorLine->setToolTip(showError ? t->copyLabel() : QString());
    // Its name is the error itself; what a press does comes after it.
    errorLine->setAccessibleDescription(showError ? t->copyErrorText() : QString());
    // Hidden and wanted, or shown and not wanted, are the two cases where the values are equal and
    // something has to change. isHidden() is the line's own flag; isVisible() would also be false
    // while the whole screen is out of sight, and would mislead this test.
    if (errorLine->isHidden() == showError) {
        errorLine->setVisible(showError);
        // The error counts in the centre's height only while it is shown, so the outer layout has
        // to ask for that height again.
        _centre->updateGeometry();
    }

    _inviteChip->setLabel(t->referralTitle(), 600);
    _locationChip->setLabel(_regionLabel(), 400);
    _locationChip->setTrailingText(t->cnChange(), status_colors::green);
}

// The part that the ticker repeats. It touches the two statistics lines alone, so a tick does not
// rebuild the texts, the trust card or the chips.
void ConnectScreen::_refreshStats() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const bool connected = _tunnel->state() == TunnelState::connected;
    // The start time is passed on only while connected, so in the other states the line shows
    // dashes, whatever the tunnel still remembers.
    const QString uptime =
        formatUptime(connected ? _tunnel->connectedSince() : std::nullopt, _clock->wallNow());
    _centre->uptime()->setContent(Icon(u"schedule"_s, IconStyle::outlined), 14, {uptime}, QString(),
                                  theme.font(TextStyle::bodyMedium, 600),
                                  connected ? theme.colors.onSurface
                                            : theme.colors.onSurfaceVariant);
    const std::optional<TunnelStats>& stats = _tunnel->stats();
    // Statistics may be absent just after connecting or remain after a disconnect; in both cases
    // dashes stand in for the amounts.
    const bool counted = connected && stats;
    _centre->traffic()->setContent(std::nullopt, 0,
                                   {u"↑ "_s + (counted ? stats->formattedUp() : u"—"_s),
                                    u"↓ "_s + (counted ? stats->formattedDown() : u"—"_s)},
                                   u"     "_s, theme.font(TextStyle::bodySmall),
                                   theme.colors.onSurfaceVariant);
}

// Acts only on a change. Starting a QTimer that already runs begins its interval anew, so
// notifications that come faster than the tick would otherwise keep putting the tick off.
void ConnectScreen::_syncUptimeTicker(bool connected) {
    if (connected && !_uptimeTicker.isActive()) {
        _uptimeTicker.start(uptimeTick);
    } else if (!connected && _uptimeTicker.isActive()) {
        _uptimeTicker.stop();
    }
}

QString ConnectScreen::_regionLabel() const {
    const AppLocalizations* t = AppLocalizations::of(this);
    const std::optional<TunnelConfig> active = _tunnel->activeConfig();
    if (!t) {
        return {};
    }
    if (!active) {
        return t->cnChooseLocation();
    }
    // The same lookup as for the trust card, so chip and card name the same place. Code "de" and
    // city "Frankfurt" give "DE · Frankfurt" after the word for automatic; a code without a city
    // stands alone; without a code the chip shows the configuration's SNI, even if a city is
    // known.
    const std::optional<LocationPath> path = _account->lookupLocationPathByHost(active->server());
    const QString code = path ? path->country.code.toUpper() : QString();
    const QString city = path ? path->city.name : QString();
    QString where;
    if (!code.isEmpty() && !city.isEmpty()) {
        where = code + u" · "_s + city;
    } else if (!code.isEmpty()) {
        where = code;
    } else {
        where = active->sni();
    }
    return t->auto_() + u" · "_s + where;
}

void ConnectScreen::_chainTabOrder() {
    // Reading order: the header, the banners, the power button, the error, the chips.
    QList<QWidget*> chain{_scanButton, _wizardButton};
    // The search goes through the whole tree under the column, since a banner's buttons lie deeper
    // than the banner itself. Hidden widgets are included, so a banner that appears later already
    // has its place in the chain.
    for (QWidget* widget : _overlay->bannerColumn()->findChildren<QWidget*>()) {
        // Tests the Tab bit alone: it is part of Qt::StrongFocus too, while widgets that take
        // focus only by click are left out.
        if (widget->focusPolicy() & Qt::TabFocus) {
            chain.append(widget);
        }
    }
    chain << _power->button() << _centre->errorLine() << _inviteChip << _locationChip;
    // Each call puts the second widget right after the first, so the pairs must be linked from
    // front to back: A to B, then B to C. In the other order, moving B behind A would tear it away
    // from C.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

void ConnectScreen::_showMessage(const QString& text) {
    // Outside a window with a message host the text is dropped without a word, so callers must not
    // rely on it having been seen.
    if (MessageHost* messages = MessageHost::of(this)) {
        messages->showMessage(text);
    }
}

void ConnectScreen::_onPowerPressed() {
    const AppLocalizations* t = AppLocalizations::of(this);
    // The decision is made in powerPressFor() from the state at the moment of the press; this
    // switch only carries it out. The texts may be missing here, which silences the messages but
    // does not stop the tunnel or account actions.
    switch (powerPressFor(_tunnel->state(), _tunnel->activeConfig().has_value(),
                          !_tunnel->configs().empty(), _account->session().has_value(),
                          _account->me(), _account->subscription().has_value())) {
    case PowerPress::toggle:
        fireAndForget(_tunnel->toggle(), u"TunnelProvider.toggle"_s);
        break;
    case PowerPress::connect:
        // No server is chosen (the user's own servers after a sign-out): the tunnel picks its
        // dial target first, since a connect without an active server only fails.
        _tunnel->resolveDialTarget();
        // Runs after the target has been resolved above; both steps belong to the same press, and
        // the connection goes on without this screen waiting for it.
        fireAndForget(_tunnel->connect(), u"TunnelProvider.connect"_s);
        break;
    case PowerPress::openLocations:
        if (_openLocations) {
            _openLocations();
        }
        break;
    case PowerPress::refetchServers:
        // The message follows at once and does not wait for the answer. Servers that arrive later
        // reach the page through the account's notification.
        fireAndForget(_account->forceRefreshConfig(), u"AccountProvider.forceRefreshConfig"_s);
        if (t) {
            _showMessage(t->noServersYet());
        }
        break;
    case PowerPress::accessEnded:
        if (t) {
            _showMessage(t->trialEndedBody());
        }
        break;
    }
}

// Waits for a scanned text and then takes one of two ways: a sign-in link of another device is put
// to the user for approval, and anything else is tried as a server link. A scan that was given up
// ends quietly.
QCoro::Task<> ConnectScreen::_scanQr() {
    // The screen can be destroyed while the camera page is open, and the coroutine would go on
    // with a dangling this. The guard is therefore checked after each wait, before any member is
    // touched.
    QPointer self(this);
    const std::optional<QString> scanned = co_await _scanner(this);
    if (!self || !scanned) {
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        co_return;
    }
    // Tried first, so a text that holds a sign-in link does not reach the server parser and end as
    // an invalid code.
    if (const std::optional<QString> nonce = parseQrLoginNonce(*scanned)) {
        // Approving signs another device in to this account, so without a session there is nothing
        // to approve with.
        if (!_account->session()) {
            _showMessage(t->qrApproveNeedLogin());
            co_return;
        }
        Navigator* navigator = Navigator::of(this);
        if (!navigator) {
            co_return;
        }
        const std::optional<bool> approved =
            co_await navigator->push<bool>(new QrApproveConfirmScreen(*nonce));
        // No answer counts as no approval, and neither shows a message. The texts are fetched
        // again here rather than reused from before the wait, as the language may have changed in
        // between.
        if (self && approved.value_or(false)) {
            _showMessage(AppLocalizations::of(this)->qrApproveSuccess());
        }
        co_return;
    }
    try {
        // The parser can fail in two ways: an empty result gives the plain message for an invalid
        // code, while an exception adds its reason after a colon.
        const std::optional<TunnelConfig> config = parseServerConfigLink(*scanned);
        if (!config) {
            _showMessage(t->scanQrInvalid());
            co_return;
        }
        // Inside the try block as well, so a standard exception from adding the server also ends
        // as a message and the success text is not shown.
        _tunnel->addConfig(*config);
        _showMessage(t->scanQrSuccess());
    } catch (const ServerConfigLinkError& failure) {
        _showMessage(t->scanQrInvalid() + u": "_s + failure.reason());
    } catch (const std::exception& failure) {
        _showMessage(t->scanQrInvalid() + u": "_s + QString::fromUtf8(failure.what()));
    }
}

void ConnectScreen::_copyError() {
    // Reads the tunnel's present error, not the text on the line. If the error has gone by the
    // time of the press, the clipboard keeps what it had.
    const std::optional<QString>& error = _tunnel->error();
    if (!error || error->isEmpty()) {
        return;
    }
    // Word joiners are invisible and only steer line breaks; left in, they would spoil a search or
    // a comparison with the pasted text.
    QGuiApplication::clipboard()->setText(withoutWordJoiners(*error));
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _showMessage(t->copied());
    }
}

void ConnectScreen::_openReferral() {
    if (Navigator* navigator = Navigator::of(this)) {
        // The page is created only once a navigator is found, which then takes it, so without one
        // nothing is left unowned.
        navigator->show(new ReferralScreen(*_account));
    }
}

void ConnectScreen::_openSetupWizard() {
    // The wizard works on the same tunnel and settings objects as this screen, so what it changes
    // in the tunnel comes back here through the usual notification.
    fireAndForget(SetupWizard::show(this, *_tunnel, *_settings), u"connect screen: setup wizard"_s);
}
