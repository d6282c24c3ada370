/*
 * Signs in through the code that QrCodePage shows. _request starts a sign-in at the account
 * service and makes an offer of its nonce and expiry, _stateChanged runs the poll timer while the
 * page is waiting, and _poll acts on each answer. The service that issued the nonce is kept, so
 * the polls for that nonce go to the same one.
 */
#include "screens/qr/qr_login_display_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/account/account_service.h"
#include "services/account/device_id_service.h"
#include "toolkit/bindings.h"
#include "toolkit/providers.h"
#include "toolkit/themed_label.h"
#include "util/qr_links.h"

#include <QPointer>

using namespace Qt::StringLiterals;

QrLoginDisplayScreen::QrLoginDisplayScreen(QWidget* parent)
    : QrCodePage({u"qr-login"_s, u"waiting"_s, &AppLocalizations::qrLoginTitle,
                  &AppLocalizations::qrLoginExplain, &AppLocalizations::qrLoginExpiredBody, -1},
                 parent) {
    setObjectName(u"QrLoginDisplayScreen"_s);
    auto* hint = new ThemedLabel({}, TextStyle::bodySmall);
    hint->setObjectName(u"qr-login-waiting-hint"_s);
    hint->setColorRole(theme_color::muted);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    bindTexts(hint, [hint](const AppLocalizations& t) { hint->setText(t.qrLoginWaitingHint()); });
    addUnderCountdown(8, hint);

    connect(&_pollTimer, &QTimer::timeout, this,
            [this] { fireAndForget(_poll(), u"QrLoginDisplayScreen.poll"_s); });
}

// Both objects have to be in place before the base class's attach, which starts the first request.
void QrLoginDisplayScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    _deviceIds = &providers.get<DeviceIdService>();
    QrCodePage::attach(providers);
}

QCoro::Task<std::optional<QrCodePage::Offer>> QrLoginDisplayScreen::_request() {
    QPointer self(this);
    // _begin has just raised this number, so it marks the current request across the two waits
    // below.
    const quint64 asked = generation();
    const Clock& clock = this->clock();
    const std::shared_ptr<AccountService> service = _account->service();
    if (!service) {
        co_return std::nullopt;
    }
    const DeviceIdentity identity = co_await _deviceIds->get();
    if (!self) {
        co_return std::nullopt;
    }
    const QrLoginStart start = co_await service->qrStart(identity.toJson());
    // An overtaken request must not go on to store its service, or the newer code would be polled
    // for at the wrong one.
    if (!self || asked != generation()) {
        co_return std::nullopt;
    }
    _service = service;
    // The server's expiry, moved onto the monotonic clock, so a later change of the system time
    // does not move it.
    const Clock::Microseconds left = start.expiresAt - clock.wallNow();
    // An expiry 5 seconds in the past puts the deadline 5 seconds behind now while the time shown
    // starts at 0, so the first tick expires the page.
    co_return Offer{qrLoginLink(start.nonce), start.nonce, clock.monotonicNow() + left,
                    std::max(Clock::Microseconds(0), left)};
}

void QrLoginDisplayScreen::_stateChanged() {
    // Polls only while the code is up.
    _pollTimer.stop();
    if (state() == State::waiting) {
        // Started afresh for each code, so its first poll comes one whole period after it appears.
        _pollTimer.setInterval(pollPeriod);
        _pollTimer.start();
    }
}

QCoro::Task<> QrLoginDisplayScreen::_poll() {
    QPointer self(this);
    // A page on its way out polls no more.
    if (_pollInFlight || isLeaving() || state() != State::waiting || !offer() || !_service) {
        co_return;
    }
    const quint64 asked = generation();
    // The nonce and the service are copied, because a new request can replace both members during
    // the wait.
    const QString nonce = offer()->nonce;
    const std::shared_ptr<AccountService> service = _service;
    _pollInFlight = true;
    std::optional<QrLoginPoll> answer;
    try {
        answer = co_await service->qrPoll(nonce);
    } catch (...) {
        // A failed poll leaves the code up; the next tick asks again.
    }
    if (!self) {
        co_return;
    }
    // Cleared before the test for an outdated answer: a return with the flag still set would end
    // polling for good.
    _pollInFlight = false;
    if (!answer || asked != generation() || state() != State::waiting || isLeaving()) {
        co_return;
    }
    switch (answer->status()) {
    case QrPollStatus::pending:
        co_return;
    case QrPollStatus::rejected:
        _setState(State::rejected);
        co_return;
    case QrPollStatus::expired:
        _setState(State::expired);
        co_return;
    case QrPollStatus::approved:
        break;
    }
    // Leaving waiting before the next wait stops both the countdown and the polling, so the code
    // cannot expire while the session is being adopted.
    _setState(State::approving);
    bool adopted = false;
    // An approval without a session leaves adopted false and ends in the error state, as a failed
    // adoption does.
    if (answer->session()) {
        try {
            adopted = co_await _account->adoptSession(*answer->session());
        } catch (...) {
            adopted = false;
        }
    }
    if (!self) {
        co_return;
    }
    if (adopted) {
        pop();
    } else {
        _setState(State::error);
    }
}
