/*
 * Runs a sign-in in which another device scans the code shown here. _begin fetches the device
 * identity, then a nonce with its expiry, and starts two independent timers: one drives _poll,
 * which asks for the verdict, the other _tick, which counts down. Whichever first leaves the
 * waiting state stops both timers, and a late result of the other is ignored. _setState stores the
 * state and redraws through _buildBody, so _start and _remaining must be set before it. An
 * approval passes through approving while the session is adopted, then closes the page or shows an
 * error.
 */
#include "screens/qr_login_display_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/account/account_service.h"
#include "services/account/control_plane_errors.h"
#include "services/account/device_id_service.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/spinner.h"
#include "toolkit/status_view.h"
#include "toolkit/themed_label.h"
#include "util/qr_links.h"
#include "widgets/qr_code_card.h"
#include "widgets/qr_countdown_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 400;

} // namespace

QrLoginDisplayScreen::QrLoginDisplayScreen(QWidget* parent)
    : Page(parent) {
    setObjectName(u"QrLoginDisplayScreen"_s);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(24, 24, 24, 24);
    _stack = new QStackedWidget(content);
    _stack->setMaximumWidth(kMaxWidth);
    outer->addWidget(_stack);

    auto* loading = new QWidget(_stack);
    auto* loadingColumn = new QVBoxLayout(loading);
    _spinner = new Spinner(loading);
    _spinner->setObjectName(u"qr-login-spinner"_s);
    loadingColumn->addWidget(_spinner, 0, Qt::AlignCenter);
    // Index 0 in _buildBody means this page, which serves both loading and approving.
    _stack->addWidget(loading);

    _waiting = new QWidget(_stack);
    _waiting->setObjectName(u"qr-login-waiting"_s);
    auto* column = new QVBoxLayout(_waiting);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _explain = new ThemedLabel({}, TextStyle::bodyMedium, _waiting);
    _explain->setColorRole(theme_color::muted);
    _explain->setAlignment(Qt::AlignCenter);
    _explain->setWordWrap(true);
    column->addWidget(_explain);
    column->addSpacing(24 - QrCodeCard::kShadowBlur);
    _code = new QrCodeCard(_waiting);
    _code->setObjectName(u"qr-login-code"_s);
    column->addWidget(_code, 0, Qt::AlignHCenter);
    column->addSpacing(20 - QrCodeCard::kShadowBlur - QrCodeCard::kShadowOffset);
    _countdown = new QrCountdownRow(_waiting);
    column->addWidget(_countdown);
    column->addSpacing(8);
    _waitingHint = new ThemedLabel({}, TextStyle::bodySmall, _waiting);
    _waitingHint->setObjectName(u"qr-login-waiting-hint"_s);
    _waitingHint->setColorRole(theme_color::muted);
    _waitingHint->setAlignment(Qt::AlignCenter);
    _waitingHint->setWordWrap(true);
    column->addWidget(_waitingHint);
    column->addStretch(1);
    _stack->addWidget(_waiting);

    _status = new StatusView(_stack);
    _status->setObjectName(u"qr-login-status"_s);
    _stack->addWidget(_status);

    scroll->setWidget(content);
    setBody(scroll);

    // Both intervals are set again at each start, so a period changed after construction still
    // takes effect.
    _pollTimer.setInterval(pollPeriod);
    _tickTimer.setInterval(tickPeriod);
    connect(&_pollTimer, &QTimer::timeout, this,
            [this] { fireAndForget(_poll(), u"QrLoginDisplayScreen.poll"_s); });
    connect(&_tickTimer, &QTimer::timeout, this, &QrLoginDisplayScreen::_tick);
    _buildBody();
}

void QrLoginDisplayScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Later show events must not restart the sign-in, which would replace a code that may be in
    // the middle of being scanned.
    if (!_begun) {
        _begun = true;
        fireAndForget(_begin(), u"QrLoginDisplayScreen.begin"_s);
    }
}

void QrLoginDisplayScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange ||
        event->type() == QEvent::PaletteChange) {
        _buildBody();
    }
}

QString QrLoginDisplayScreen::shownLink() const {
    // The card's text is not cleared when the code expires or is rejected, hence the check on the
    // state.
    return _state == State::waiting ? _code->text() : QString();
}

qint64 QrLoginDisplayScreen::remainingSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(_remaining).count();
}

QCoro::Task<> QrLoginDisplayScreen::_begin() {
    QPointer self(this);
    // Each run keeps its own number and compares it after both awaits; a run that has been
    // overtaken returns without changing anything, even when it failed.
    const quint64 generation = ++_generation;
    _stopTimers();
    // Clearing these makes a stray tick or poll return early until the new code has arrived.
    _start.reset();
    _deadline.reset();
    _setState(State::loading);
    AccountProvider& account = providerOf<AccountProvider>(this);
    DeviceIdService& deviceIds = providerOf<DeviceIdService>(this);
    const Clock& clock = providerOf<const Clock>(this);
    const std::shared_ptr<AccountService> service = account.service();
    // Without a service there is nothing to ask; the error page's retry calls _begin, which looks
    // the service up again.
    if (!service) {
        _setState(State::error);
        co_return;
    }
    try {
        const DeviceIdentity identity = co_await deviceIds.get();
        if (!self || generation != _generation) {
            co_return;
        }
        QrLoginStart start = co_await service->qrStart(identity.toJson());
        if (!self || generation != _generation) {
            co_return;
        }
        // The server's expiry is a wall-clock time, so the lifetime is worked out here and moved
        // to the monotonic clock: 90 seconds ahead of wallNow becomes a deadline 90 seconds from
        // now. An expiry 5 seconds in the past gives 0 remaining and a past deadline, and the
        // first tick then turns the page to expired.
        _remaining = std::max(Clock::Microseconds(0), start.expiresAt - clock.wallNow());
        _deadline = clock.monotonicNow() + (start.expiresAt - clock.wallNow());
        _start = std::move(start);
        // Kept so that polls go to the service that issued the nonce, even if the provider would
        // by then return another.
        _service = service;
        _setState(State::waiting);
        _startPolling();
        _startTicker();
    } catch (const ApiException& failure) {
        if (self && generation == _generation) {
            _setState(failure.statusCode() == 404 ? State::unsupported : State::error);
        }
    } catch (...) {
        if (self && generation == _generation) {
            _setState(State::error);
        }
    }
}

void QrLoginDisplayScreen::_startPolling() {
    _pollTimer.stop();
    _pollTimer.setInterval(pollPeriod);
    // The first poll comes one full period after the start, not at once.
    _pollTimer.start();
}

void QrLoginDisplayScreen::_startTicker() {
    _tickTimer.stop();
    _tickTimer.setInterval(tickPeriod);
    _tickTimer.start();
}

void QrLoginDisplayScreen::_stopTimers() {
    _pollTimer.stop();
    _tickTimer.stop();
}

QCoro::Task<> QrLoginDisplayScreen::_poll() {
    QPointer self(this);
    // A page on its way out polls no more.
    if (_pollInFlight || isLeaving() || _state != State::waiting || !_start || !_service) {
        co_return;
    }
    const quint64 generation = _generation;
    // The service and the nonce are copied because _begin may clear _start while the answer is
    // awaited; the shared pointer also keeps the service alive until then.
    const std::shared_ptr<AccountService> service = _service;
    const QString nonce = _start->nonce;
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
    // This comes before the check on the generation: an answer for an earlier code must still free
    // the slot, or the new code would never be polled.
    _pollInFlight = false;
    if (!answer || generation != _generation || _state != State::waiting || isLeaving()) {
        co_return;
    }
    switch (answer->status()) {
    case QrPollStatus::pending:
        co_return;
    case QrPollStatus::rejected:
        _stopTimers();
        _setState(State::rejected);
        co_return;
    case QrPollStatus::expired:
        _stopTimers();
        _setState(State::expired);
        co_return;
    case QrPollStatus::approved:
        break;
    }
    _stopTimers();
    // With the timers stopped and the state no longer waiting, the code cannot expire under a
    // session that is being adopted.
    _setState(State::approving);
    bool adopted = false;
    // An approval without a session leaves adopted false and ends on the error page, as does a
    // failed adoption.
    if (answer->session()) {
        try {
            adopted = co_await providerOf<AccountProvider>(this).adoptSession(*answer->session());
        } catch (...) {
            adopted = false;
        }
    }
    // Only the page's life is checked here: approving shows the spinner, which offers no restart
    // that could bump _generation.
    if (!self) {
        co_return;
    }
    if (adopted) {
        pop();
    } else {
        _setState(State::error);
    }
}

void QrLoginDisplayScreen::_tick() {
    if (!_start || !_deadline) {
        return;
    }
    const Clock::Microseconds left = *_deadline - providerOf<const Clock>(this).monotonicNow();
    _remaining = std::max(Clock::Microseconds(0), left);
    _countdown->setSeconds(remainingSeconds());
    // The code is given up only below zero, so the row can show 0 while polling goes on: 0.3
    // seconds left reads 0 and stays waiting.
    if (left < Clock::Microseconds(0) && _state == State::waiting) {
        _stopTimers();
        _setState(State::expired);
    }
}

void QrLoginDisplayScreen::_setState(State state) {
    _state = state;
    _buildBody();
}

void QrLoginDisplayScreen::_buildBody() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        // Not in a window yet: the first showing applies the texts.
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    setTitle(t->qrLoginTitle());
    _explain->setText(t->qrLoginExplain());
    _waitingHint->setText(t->qrLoginWaitingHint());
    _code->setAccessibleName(t->qrLoginExplain());
    const auto status = [&](const QString& icon, IconStyle style, const QColor& color,
                            const QString& title, const QString& text, const QString& button,
                            std::function<void()> action) {
        _status->setIcon(Icon(icon, style).icon(color), 56);
        _status->setTitle(title);
        _status->setText(text);
        _status->setButton(button, std::move(action));
        _stack->setCurrentWidget(_status);
    };
    // The button's action is called after this function has returned, so it captures only this.
    const auto restart = [this] { fireAndForget(_begin(), u"QrLoginDisplayScreen.begin"_s); };
    switch (_state) {
    case State::loading:
    case State::approving:
        _stack->setCurrentIndex(0);
        break;
    case State::waiting:
        _code->setText(_start ? qrLoginLink(_start->nonce) : QString());
        _countdown->setSeconds(remainingSeconds());
        _stack->setCurrentWidget(_waiting);
        break;
    case State::expired:
        status(u"refresh"_s, IconStyle::filled, theme.colors.onSurfaceVariant,
               t->qrLoginExpiredTitle(), t->qrLoginExpiredBody(), t->qrLoginRefresh(), restart);
        break;
    case State::rejected:
        status(u"shield"_s, IconStyle::outlined, theme.colors.error, t->qrLoginRejectedTitle(),
               t->qrLoginRejectedBody(), t->retry(), restart);
        break;
    case State::error:
        status(u"error"_s, IconStyle::outlined, theme.colors.error, t->qrLoginErrorTitle(),
               t->qrLoginErrorBody(), t->retry(), restart);
        break;
    case State::unsupported:
        status(u"cloud_off"_s, IconStyle::filled, theme.colors.onSurfaceVariant,
               t->qrLoginUnsupportedTitle(), t->qrLoginUnsupportedBody(),
               t->qrLoginUnsupportedBack(), [this] {
                   if (Navigator* navigator = Navigator::of(this)) {
                       navigator->pop(this);
                   }
               });
        break;
    }
}
