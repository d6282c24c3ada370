#include "screens/account/sessions_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/async/off_thread.h"
#include "l10n/app_localizations.h"
#include "screens/qr/qr_approve_confirm_screen.h"
#include "screens/qr/qr_scanner_screen.h"
#include "services/account/account_provider.h"
#include "toolkit/bindings.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "util/qr_links.h"
#include "util/relative_time.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

QString sessionLabel(const DeviceSession& session, const AppLocalizations& t) {
    return session.deviceLabel.isEmpty() ? t.sessionUnknown() : session.deviceLabel;
}

EntryShape sessionShape(const DeviceSession& session) {
    return EntryShape{1, session.userAgent.isEmpty() ? 1 : 2, false, false};
}

// The account's sessions; none once the account is gone. A coroutine of its own rather than a
// lambda's body, so what it uses lives in its frame, not in a lambda its caller may let go.
QCoro::Task<QList<DeviceSession>> sessionsOf(QPointer<AccountProvider> account) {
    if (!account) {
        co_return QList<DeviceSession>();
    }
    // A failure is shown as one: "no sessions" would be a false answer.
    co_return co_await account->listSessions();
}

} // namespace

SessionsScreen::SessionsScreen(QWidget* parent)
    : EntryListPage(u"SessionsScreen"_s, u"sessions-empty"_s, &AppLocalizations::mySessions,
                    &AppLocalizations::sessionNone, parent)
    , _sessions(new RecordListModel<DeviceSession>(
          sessionShape, sessionLabel,
          [this](const DeviceSession& session, const AppLocalizations& t) {
              EntryLook look;
              look.icon = Icon(platformIconName(session.userAgent));
              look.title = sessionLabel(session, t);
              if (!session.userAgent.isEmpty()) {
                  look.lines.append(session.userAgent);
              }
              QStringList last;
              if (!session.ipAddress.isEmpty()) {
                  last.append(session.ipAddress);
              }
              last.append(humanDelta(t, session.lastUsedAt.value_or(session.createdAt), _now()));
              look.lines.append(last.join(u" · "_s));
              // The address and the time read in the window's order in every row, also where
              // the time is a date in Latin digits.
              look.joinedLine = look.lines.size() - 1;
              look.actionTip = t.sessionRevokeConfirm();
              look.actionName = t.sessionEndNamed(look.title);
              return look;
          }))
    , _addButton(new IconButton(Icon(u"qr_code_scanner"_s, IconStyle::filled))) {
    _addButton->setObjectName(u"sessions-add-by-qr"_s);
    _addButton->setColorRole(theme_color::onSurface);
    addTopBarAction(_addButton);
    bindTexts(_addButton,
              [this](const AppLocalizations& t) { _addButton->setLabel(t.sessionAddByQr()); });
    connect(_addButton, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_addByQr(), u"sessions: add by QR"_s); });
    // After the top bar's button, which comes first in the Tab order as it reads.
    _setModel(*_sessions, Icon(u"logout"_s, IconStyle::filled));
}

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

void SessionsScreen::_startLoading(AccountProvider& account) {
    QPointer<AccountProvider> guard = &account;
    loadView()->setLoader<QList<DeviceSession>>(
        [guard] { return sessionsOf(guard); },
        [this](QList<DeviceSession> sessions) { return _show(std::move(sessions)); });
}

bool SessionsScreen::_show(QList<DeviceSession> sessions) {
    const bool any = !sessions.isEmpty();
    releaseOffThread(_sessions->setRecords(std::move(sessions)));
    return any;
}

void SessionsScreen::_act(int row) {
    if (row >= 0 && row < _sessions->count()) {
        fireAndForget(_revoke(_sessions->records()[row]), u"sessions: end"_s);
    }
}

QCoro::Task<> SessionsScreen::_revoke(DeviceSession session) {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        co_return;
    }
    Removal removal{
        ConfirmOptions(t->sessionRevokeTitle(), t->sessionRevokeBody(sessionLabel(session, *t)),
                       t->sessionRevokeConfirm(), t->cancel(), true),
        &AppLocalizations::sessionRevokeSuccess, &AppLocalizations::sessionRevokeFailed,
        [id = session.id](AccountProvider& account) { return account.revokeSession(id); }};
    co_await _removeEntry(std::move(removal));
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
    if (!self || !scanned) {
        co_return;
    }
    // After each wait the window's navigator and catalogue are read anew: the language may have
    // changed meanwhile, which replaces the catalogue.
    const std::optional<QString> nonce = parseQrLoginNonce(*scanned);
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
    if (!self || !done.value_or(false)) {
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    if (MessageHost* messages = MessageHost::of(this); messages && t) {
        messages->showMessage(t->qrApproveSuccess());
    }
    co_await _refresh();
}
