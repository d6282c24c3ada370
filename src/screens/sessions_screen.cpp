/*
 * Lists the account's device sessions, ends one after a confirmation and lets a new device in by
 * its QR code. The first show gives the load view a loader; its result goes to _show(), which
 * makes one tile per session, and _applyTexts() then writes the words on them. _sessions and the
 * tiles share their order, so an index means the same session in both. Ending a session and adding
 * one are coroutines that finish by refreshing the load view. Either may outlive the screen, so
 * they check a QPointer to it after a wait before touching it again.
 */
#include "screens/sessions_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/qr_approve_confirm_screen.h"
#include "screens/qr_scanner_screen.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/status_view.h"
#include "util/qr_links.h"
#include "util/relative_time.h"
#include "widgets/entry_list.h"
#include "widgets/entry_tile.h"

#include <QEvent>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStatusIconSize = 56;

// Used for both the tile's title and the question before ending a session, so the two name the
// device alike.
QString sessionLabel(const DeviceSession& session, const AppLocalizations& t) {
    return session.deviceLabel.isEmpty() ? t.sessionUnknown() : session.deviceLabel;
}

} // namespace

SessionsScreen::SessionsScreen(QWidget* parent)
    : Page(parent)
    , _addButton(new IconButton(Icon(u"qr_code_scanner"_s, IconStyle::filled)))
    , _load(new PendingLoadView)
    , _list(new EntryList)
    , _empty(new StatusView) {
    setObjectName(u"SessionsScreen"_s);
    _addButton->setObjectName(u"sessions-add-by-qr"_s);
    _addButton->setColorRole(theme_color::onSurface);
    addTopBarAction(_addButton);
    connect(_addButton, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_addByQr(), u"sessions: add by QR"_s); });
    _empty->setObjectName(u"sessions-empty"_s);
    _load->setContent(_list);
    _load->setEmptyView(_empty);
    setBody(_load);
    // Comes last because it writes to the views set up above. There may be no catalogue yet; the
    // ParentChange case in changeEvent() runs it again.
    _applyTexts();
}

// Looks for known words anywhere in the lower-cased text. An agent with "Linux; Android" gets
// phone_android, because "android" is tried before "linux"; one with none of the words, or an
// empty one, gets devices_other.
QString SessionsScreen::platformIconName(const QString& userAgent) {
    const QString agent = userAgent.toLower();
    // The first match decides: "ipad" comes before "mac", as iPads name both.
    static const std::pair<const char*, const char*> kRules[] = {
        {"android", "phone_android"},   {"iphone", "phone_iphone"}, {"ios", "phone_iphone"},
        {"ipad", "tablet_mac"},         {"mac", "laptop_mac"},      {"windows", "laptop_windows"},
        {"linux", "laptop_chromebook"},
    };
    for (const auto& [word, icon] : kRules) {
        if (agent.contains(QLatin1String(word))) {
            return QString::fromLatin1(icon);
        }
    }
    return u"devices_other"_s;
}

void SessionsScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // A widget can be shown many times; the loader is set on the first, and later loads go through
    // refresh().
    if (_started) {
        return;
    }
    _started = true;
    // The loader is kept and run again on refresh, so it holds the provider weakly and checks it
    // first.
    QPointer<AccountProvider> account = &providerOf<AccountProvider>(this);
    _load->setLoader<QList<DeviceSession>>(
        [account]() -> QCoro::Task<QList<DeviceSession>> {
            if (!account) {
                co_return QList<DeviceSession>();
            }
            // A failure is shown as one: "no sessions" would be a false answer.
            co_return co_await account->listSessions();
        },
        [this](QList<DeviceSession> sessions) { return _show(sessions); });
}

void SessionsScreen::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::LanguageChange:
    // The status icons are drawn in theme colours, so a new palette needs them made again.
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
        _applyTexts();
        break;
    default:
        break;
    }
    Page::changeEvent(event);
}

// Returns whether there is a session to list; false is the case the empty view is there for.
bool SessionsScreen::_show(const QList<DeviceSession>& sessions) {
    // Stored before the call to _applyTexts(), which reads the sessions from this field.
    _sessions = sessions;
    QList<EntryTile*> tiles;
    for (qsizetype index = 0; index < sessions.size(); ++index) {
        const DeviceSession session = sessions[index];
        auto* tile = new EntryTile(Icon(platformIconName(session.userAgent)),
                                   Icon(u"logout"_s, IconStyle::filled));
        tile->setObjectName(u"session-%1"_s.arg(index));
        tile->actionButton()->setObjectName(u"session-end"_s);
        // The session is captured by value: a reload can replace _sessions while the question is
        // open, and an index could then mean another device.
        connect(tile->actionButton(), &QAbstractButton::clicked, this,
                [this, session] { fireAndForget(_revoke(session), u"sessions: end"_s); });
        tiles.append(tile);
    }
    _list->setTiles(tiles);
    _applyTexts();
    return !sessions.isEmpty();
}

void SessionsScreen::_applyTexts() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    // The icons need just the theme, so they are set even when there is no catalogue yet.
    _empty->setIcon(Icon(u"devices"_s).icon(theme.colors.onSurfaceVariant), kStatusIconSize);
    StatusView* error = _load->errorView();
    error->setIcon(Icon(u"error"_s).icon(theme.colors.error), kStatusIconSize);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    setTitle(t->mySessions());
    _addButton->setLabel(t->sessionAddByQr());
    _empty->setText(t->sessionNone());
    error->setButton(t->retry(), [this] { fireAndForget(_refresh(), u"sessions: retry"_s); });
    if (_sessions.isEmpty()) {
        return;
    }
    // Read once, so the times on all tiles are measured from the same moment. They stay as written
    // until this method runs again.
    const Clock::WallTime now = providerOf<const Clock>(this).wallNow();
    const QList<EntryTile*>& tiles = _list->tiles();
    for (qsizetype index = 0; index < tiles.size() && index < _sessions.size(); ++index) {
        const DeviceSession& session = _sessions[index];
        QStringList lines;
        if (!session.userAgent.isEmpty()) {
            lines.append(session.userAgent);
        }
        QStringList last;
        if (!session.ipAddress.isEmpty()) {
            last.append(session.ipAddress);
        }
        // A session without a last use shows when it was created. Joining a list keeps the
        // separator out when there is no address: "address · time" or just the time.
        last.append(humanDelta(*t, session.lastUsedAt.value_or(session.createdAt), now));
        lines.append(last.join(u" · "_s));
        tiles[index]->setTitle(sessionLabel(session, *t));
        tiles[index]->setLines(lines);
        tiles[index]->setActionLabel(t->sessionRevokeConfirm());
    }
}

QCoro::Task<> SessionsScreen::_refresh() {
    co_await _load->refresh();
}

// Takes the session by value, so the coroutine keeps its own copy across the waits.
QCoro::Task<> SessionsScreen::_revoke(DeviceSession session) {
    QPointer self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        co_return;
    }
    // Read before the dialog opens and takes the focus. The refresh replaces the tiles, so focus
    // that was in the list is put back at the end.
    const bool fromList = _list->containsFocus();
    const ConfirmOptions question(t->sessionRevokeTitle(),
                                  t->sessionRevokeBody(sessionLabel(session, *t)),
                                  t->sessionRevokeConfirm(), t->cancel(), true);
    const bool yes = co_await confirm(this, question);
    // `self` is tested before any member is used: the screen can be destroyed while the dialog is
    // open.
    if (!yes || !self) {
        co_return;
    }
    const bool done = co_await providerOf<AccountProvider>(this).revokeSession(session.id);
    if (!self) {
        co_return;
    }
    // Read now: a change of language while the dialog or the request was open replaced the
    // catalogue of the tap.
    t = AppLocalizations::of(this);
    if (MessageHost* messages = MessageHost::of(this); messages && t) {
        messages->showMessage(done ? t->sessionRevokeSuccess() : t->sessionRevokeFailed());
    }
    // Refreshed after a failure as well, so the list shows what the account holds now.
    co_await _load->refresh();
    if (self && fromList) {
        _list->focusCurrent();
    }
}

QCoro::Task<> SessionsScreen::_addByQr() {
    QPointer self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        co_return;
    }
    // The scanner answers the text it read, or nothing when the user backs out.
    const std::optional<QString> scanned =
        co_await navigator->push<QString>(new QrScannerScreen(QrScanMode::loginNonce));
    // An empty optional means the user backed out of the scanner, which ends this without a
    // message.
    if (!self || !scanned) {
        co_return;
    }
    // After each wait the window's navigator and catalogue are read anew: the language may have
    // changed meanwhile, which replaces the catalogue.
    const std::optional<QString> nonce = parseQrLoginNonce(*scanned);
    // The text read is not a sign-in code; the user is told and nothing is sent for approval.
    if (!nonce) {
        const AppLocalizations* t = AppLocalizations::of(this);
        if (MessageHost* messages = MessageHost::of(this); messages && t) {
            messages->showMessage(t->qrLoginRejectedTitle());
        }
        co_return;
    }
    navigator = Navigator::of(this);
    if (!navigator) {
        co_return;
    }
    // The approval answers true once the server has approved the sign-in; a failure it has
    // told itself.
    const std::optional<bool> done =
        co_await navigator->push<bool>(new QrApproveConfirmScreen(*nonce));
    // Backing out gives no value and a failed approval gives false; neither adds a message here.
    if (!self || !done.value_or(false)) {
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    if (MessageHost* messages = MessageHost::of(this); messages && t) {
        messages->showMessage(t->qrApproveSuccess());
    }
    // The list was loaded before the approval, so it is fetched again to take in the new session.
    co_await _load->refresh();
}
