/*
 * Builds the account page once, then fills it from the providers whenever something changes. The
 * constructor creates the widgets and click handlers without any provider and keeps the scroll
 * area hidden; attach() supplies the account, support desk and clock, adds the two cards that need
 * providers, and draws for the first time. From then on the change signals of the account and
 * support desk, and a change of language, all lead to refresh(), which rewrites the texts and
 * visibility from current state. Taps open other screens through the Navigator found above this
 * widget.
 */
#include "screens/account/account_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/account/account_actions_card.h"
#include "screens/account/devices_screen.h"
#include "screens/account/legal_links_card.h"
#include "screens/account/profile_header.h"
#include "screens/account/sessions_screen.h"
#include "screens/billing/referral_screen.h"
#include "screens/billing/referral_stats_screen.h"
#include "screens/billing/subscription_screen.h"
#include "screens/measure/stats_screen.h"
#include "screens/qr/qr_link_device_screen.h"
#include "screens/sign_in/auth_methods_screen.h"
#include "screens/support/support_screen.h"
#include "screens/support/support_tickets_screen.h"
#include "services/account/account_provider.h"
#include "services/brand/brand_provider.h"
#include "services/lock/lock_provider.h"
#include "services/support/support_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/card_of.h"
#include "toolkit/chevron_end.h"
#include "toolkit/count_badge.h"
#include "toolkit/icon_button.h"
#include "toolkit/icon_view.h"
#include "toolkit/list_row.h"
#include "toolkit/message_host.h"
#include "toolkit/monospace_font.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/section_header.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/themed_label.h"
#include "util/account_profile.h"
#include "widgets/section_block.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBlockGap = 24;

} // namespace

AccountScreen::AccountScreen(QWidget* parent)
    : QWidget(parent)
    , _scroll(new QScrollArea(this))
    , _title(new ThemedLabel(QString(), TextStyle::headlineSmall))
    , _profile(new ProfileHeader)
    , _numberHeader(new SectionHeader)
    , _number(new QLabel)
    , _numberHint(new ThemedLabel(QString(), TextStyle::bodySmall))
    , _subscriptionHeader(new SectionHeader)
    , _ticketsBadge(new CountBadge)
    , _methodsHeader(new SectionHeader)
    , _legalHeader(new SectionHeader) {
    setObjectName(u"AccountScreen"_s);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(_scroll);
    _scroll->setObjectName(u"account-scroll"_s);
    // Lets the content follow the width of the viewport; without it the content would keep its own
    // size and the cards would not stretch.
    _scroll->setWidgetResizable(true);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Has no parent yet: the scroll area takes ownership when setWidget() is called at the end of
    // the construction.
    auto* content = new QWidget;
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(16, 16, 16, 32);
    _column->setSpacing(kBlockGap);

    _title->setObjectName(u"account-title"_s);
    _title->setTextStyle(TextStyle::headlineSmall, 700);
    _column->addWidget(_title);
    _column->addWidget(_profile);

    // The account number, to give support.
    auto* numberCard = new Card;
    auto* numberRow = new QHBoxLayout(numberCard);
    setStartEndMargins(numberRow, QMargins(16, 12, 8, 12));
    numberRow->setSpacing(16);
    numberRow->addWidget(new IconView(Icon(u"tag"_s, IconStyle::filled), 24), 0, Qt::AlignVCenter);
    auto* numberTexts = new QVBoxLayout;
    numberTexts->setSpacing(2);
    _number->setObjectName(u"account-number"_s);
    // The number comes from account data. Qt's default format would interpret text that looks like
    // markup; here it appears character for character.
    _number->setTextFormat(Qt::PlainText);
    _number->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _number->setStyleSheet(u"QLabel { %1 }"_s.arg(
        monospaceFontRules(TavrikTheme::of(this).font(TextStyle::titleMedium).pixelSize(), 600)));
    _numberHint->setColorRole(theme_color::muted);
    alignToStartEdge(_number);
    alignToStartEdge(_numberHint);
    _numberHint->setWordWrap(true);
    numberTexts->addWidget(_number);
    numberTexts->addWidget(_numberHint);
    // The stretch of 1 gives the texts the spare width and so pushes the copy button to the end of
    // the row.
    numberRow->addLayout(numberTexts, 1);
    auto* copy = new IconButton(Icon(u"content_copy"_s), 20);
    copy->setObjectName(u"account-copy-number"_s);
    copy->setColorRole(theme_color::muted);
    connect(copy, &QAbstractButton::clicked, this, &AccountScreen::_copyNumber);
    _copyButton = copy;
    numberRow->addWidget(copy, 0, Qt::AlignVCenter);
    // The header and card are kept as one widget, so refresh() can hide both with a single call
    // when there is no number.
    _numberBlock = sectionBlock(_numberHeader, numberCard);
    _numberBlock->setObjectName(u"account-number-block"_s);
    _column->addWidget(_numberBlock);

    _subscription = _tile(u"account-subscription"_s, Icon(u"credit_card"_s));
    _referral = _tile(u"account-referral"_s, Icon(u"card_giftcard"_s));
    _referralStats = _tile(u"account-referral-stats"_s, Icon(u"insights"_s));
    _column->addWidget(
        sectionBlock(_subscriptionHeader, cardOf({_subscription, _referral, _referralStats})));
    // These three screens take the account by reference, so the handlers check the weak pointer
    // first. Before attach() it is null, and a click then does nothing.
    connect(_subscription, &QAbstractButton::clicked, this, [this] {
        if (_account && _clock) {
            _open(new SubscriptionScreen(*_account, *_clock));
        }
    });
    connect(_referral, &QAbstractButton::clicked, this, [this] {
        if (_account) {
            _open(new ReferralScreen(*_account));
        }
    });
    connect(_referralStats, &QAbstractButton::clicked, this, [this] {
        if (_account) {
            _open(new ReferralStatsScreen(*_account));
        }
    });

    _stats = _tile(u"account-stats"_s, Icon(u"data_usage"_s));
    _devices = _tile(u"account-devices"_s, Icon(u"devices"_s));
    _sessions = _tile(u"account-sessions"_s, Icon(u"lock_clock"_s));
    _linkDevice = _tile(u"account-link-device"_s, Icon(u"qr_code"_s, IconStyle::filled));
    _supportTile = _tile(u"account-support"_s, Icon(u"support_agent"_s));
    _tickets = _tile(u"account-tickets"_s, Icon(u"forum"_s));
    _ticketsBadge->setObjectName(u"account-tickets-badge"_s);
    _tickets->setTrailingWidget(new ChevronEnd(_ticketsBadge));
    _column->addWidget(cardOf({_stats, _devices, _sessions, _linkDevice, _supportTile, _tickets}));
    // The screens of this group are constructed without arguments, so their handlers have no
    // provider to check.
    connect(_stats, &QAbstractButton::clicked, this, [this] { _open(new StatsScreen); });
    connect(_devices, &QAbstractButton::clicked, this, [this] { _open(new DevicesScreen); });
    connect(_sessions, &QAbstractButton::clicked, this, [this] { _open(new SessionsScreen); });
    connect(_linkDevice, &QAbstractButton::clicked, this,
            [this] { _open(new QrLinkDeviceScreen); });
    connect(_supportTile, &QAbstractButton::clicked, this, [this] { _open(new SupportScreen); });
    connect(_tickets, &QAbstractButton::clicked, this, &AccountScreen::_openTickets);

    _methods = _tile(u"account-login-methods"_s, Icon(u"lock"_s));
    // Kept as a block of its own because refresh() shows or hides the login methods depending on
    // the profile.
    _methodsBlock = sectionBlock(_methodsHeader, cardOf({_methods}));
    _methodsBlock->setObjectName(u"account-login-methods-block"_s);
    _column->addWidget(_methodsBlock);
    connect(_methods, &QAbstractButton::clicked, this, [this] { _open(new AuthMethodsScreen); });

    // Must remain the last item: attach() finds its insertion place by counting back one from the
    // end.
    _column->addStretch(1);
    _scroll->setWidget(content);
    // Nothing shows before the account is known.
    _scroll->hide();
    // Before attach() has run, refresh() returns at its first check, so a text binding that fires
    // early does no harm to the unfinished page.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
}

AccountScreen::~AccountScreen() = default;

// The row is created without a parent and belongs to the caller until a card takes it in.
ListRow* AccountScreen::_tile(const QString& objectName, const Icon& icon) {
    auto* row = new ListRow;
    row->setObjectName(objectName);
    row->setLeadingIcon(icon);
    row->setShowsChevron(true);
    return row;
}

// The pointers are set before the signals are connected and before refresh() runs, since refresh()
// gives up without an account.
void AccountScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    _support = &providers.get<SupportProvider>();
    _clock = &providers.get<const Clock>();
    connect(_account, &AccountProvider::changed, this, &AccountScreen::refresh);
    connect(_support, &SupportProvider::changed, this, &AccountScreen::refresh);
    // The cards that act on the account go after the login methods, before the closing stretch.
    _column->insertWidget(
        _column->count() - 1,
        sectionBlock(_legalHeader, new LegalLinksCard(*_account, providers.get<BrandProvider>())));
    // The count is read anew for the second insertion. The constructor leaves 7 items with the
    // stretch at index 6: the legal block goes in at 6, the count becomes 8, and this card goes in
    // at 7, after the legal block and still before the stretch.
    _column->insertWidget(_column->count() - 1,
                          new AccountActionsCard(*_account, providers.get<LockProvider>()));
    // The providers may have held their data long before this page was attached, in which case no
    // signal would come to trigger the first drawing.
    refresh();
}

// Collects the names in a fixed order and puts them into one sentence. With a passphrase, no
// password and the provider "google", the list has two entries and is joined as the passphrase
// text, a comma and "Google".
QString AccountScreen::_summariseMethods(const MeResponse& me, const AppLocalizations& t) {
    QStringList methods;
    if (me.hasPassphrase) {
        methods.append(t.accPassphrase());
    }
    // Not catalogue texts: the e-mail and Google methods keep these two words, and the list its
    // comma, in every language (the README lists the texts that stay English).
    if (me.hasPassword) {
        methods.append(u"email"_s);
    }
    // An exact comparison: any other value, the empty one included, adds nothing to the list.
    if (me.oauthProvider == u"google"_s) {
        methods.append(u"Google"_s);
    }
    // An empty list gets a sentence of its own rather than a "linked" sentence with nothing in it.
    return methods.isEmpty() ? t.accNoLoginMethods() : t.accLinkedMethods(methods.join(u", "_s));
}

void AccountScreen::refresh() {
    if (!_account) {
        return;
    }
    // Comes before the catalogue check, so that signing out hides the page even when no texts are
    // available. The session decides here, not the profile: with a session but no profile yet, the
    // page is already visible.
    _scroll->setVisible(_account->session().has_value());
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    const std::optional<MeResponse>& me = _account->me();
    // Accepts an empty profile too, so the fields below have values to show while the account data
    // is still on its way.
    const AccountProfile profile = accountProfile(me, *t);
    _profile->set(profile.name, profile.plan, t->deviceCountLabel(profile.deviceCount));

    _title->setText(t->account());
    // Hides the header, hint and copy button together with the number.
    _numberBlock->setVisible(!profile.number.isEmpty());
    _numberHeader->setText(t->accAccountId());
    _number->setText(profile.number);
    _numberHint->setText(t->accCallSupportNumber());
    _copyButton->setToolTip(t->copyLabel());
    _copyButton->setAccessibleName(t->copyAccountNumber());

    _subscriptionHeader->setText(t->subscription());
    // Sets both texts every time, so a row keeps no subtitle from an earlier state or language.
    const auto label = [](ListRow* row, const QString& title, const QString& subtitle) {
        row->setTitle(title);
        row->setSubtitle(subtitle);
    };
    label(_subscription, t->manageSubscription(), t->manageSubscriptionDesc());
    label(_referral, t->referralTitle(), t->referralTileSubtitle());
    label(_referralStats, t->referralStatsTitle(), t->referralStatsTileSubtitle());
    label(_stats, t->statsTitle(), t->statsTileDesc());
    label(_devices, t->myDevices(), t->myDevicesDesc());
    label(_sessions, t->mySessions(), t->mySessionsDesc());
    label(_linkDevice, t->linkDeviceTileTitle(), t->linkDeviceTileDesc());
    label(_supportTile, t->support(), t->supportDesc());
    label(_tickets, t->myTickets(), t->myTicketsDesc());
    // Falls back to 0 when the support desk is gone, so an old count does not linger.
    _ticketsBadge->setCount(_support ? _support->unreadCount() : 0);

    _methodsBlock->setVisible(profile.showsLoginMethods);
    _methodsHeader->setText(t->accLoginMethods());
    // Without profile data the subtitle is empty; claiming that no method is linked would be wrong
    // while that is unknown.
    label(_methods, t->accManageLoginMethods(), me ? _summariseMethods(*me, *t) : QString());
    _legalHeader->setText(t->legalSection());
}

// Takes over the page it is given. The callers construct it before anyone knows whether a
// Navigator exists, so without one it has to be deleted here or it would leak.
void AccountScreen::_open(Route* page) {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(page);
    } else {
        delete page;
    }
}

void AccountScreen::_openTickets() {
    Navigator* navigator = Navigator::of(this);
    // Checked before the page is created, so here, unlike in _open(), there is nothing to dispose
    // of.
    if (!navigator) {
        return;
    }
    // What was read there clears the badge: the count is asked again once the screen closes.
    const auto openAndRefresh = [](QPointer<AccountScreen> self,
                                   Navigator* navigator) -> QCoro::Task<> {
        // Resumes when the tickets screen has closed, which is why this uses push() and not the
        // show() that _open() calls.
        co_await navigator->push(new SupportTicketsScreen);
        // The account page or the support desk may have been destroyed while the tickets were
        // open.
        if (self && self->_support) {
            fireAndForget(self->_support->refresh(), u"SupportProvider.refresh"_s);
        }
    };
    // The lambda captures nothing on purpose: it is destroyed when this method returns, while its
    // coroutine is still waiting. The page and the Navigator go in as parameters, which the
    // coroutine's frame keeps.
    fireAndForget(openAndRefresh(this, navigator), u"account: tickets"_s);
}

void AccountScreen::_copyNumber() {
    // Read from the account and not from the label, so the copy does not depend on what was last
    // drawn. A missing account or profile gives an empty string.
    const QString number = _account && _account->me() ? _account->me()->accountNumber : QString();
    // Leaves the clipboard as it was instead of overwriting it with nothing.
    if (number.isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(number);
    // The number is already copied at this point; without a host or a catalogue just the
    // confirmation is missing.
    if (MessageHost* messages = MessageHost::of(this)) {
        if (const AppLocalizations* t = AppLocalizations::of(this)) {
            messages->showMessage(t->copied());
        }
    }
}
