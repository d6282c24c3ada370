/*
 * Takes a page through the life of a one-time code. _begin asks the subclass's _request for an
 * offer, and the tick timer then counts down to the offer's deadline until the page turns to
 * expired. State changes go through _setState, which stores the state, redraws through _showState
 * and last tells the subclass through _stateChanged. The status view's button either runs _begin
 * again or leaves the page. A generation number, raised at the start of _begin, ties an answer to
 * its request. attach has to come first, since it sets the clock and starts the first request.
 */
#include "screens/qr/qr_code_page.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/qr/qr_code_card.h"
#include "screens/qr/qr_countdown_row.h"
#include "services/account/control_plane_errors.h"
#include "toolkit/announcer.h"
#include "toolkit/bindings.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/spinner.h"
#include "toolkit/status_view.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 400;

} // namespace

// The look holds pointers to message methods, not finished strings, so _showState can resolve them
// in the language that is current at each redraw.
std::optional<QrCodePage::StatusLook> QrCodePage::statusLook(State state, Message expiredText) {
    switch (state) {
    case State::loading:
    case State::waiting:
    case State::approving:
        return std::nullopt;
    case State::expired:
        return StatusLook{u"refresh"_s,
                          IconStyle::filled,
                          theme_color::muted,
                          &AppLocalizations::qrLoginExpiredTitle,
                          expiredText,
                          &AppLocalizations::qrLoginRefresh,
                          false};
    case State::rejected:
        return StatusLook{u"shield"_s,
                          IconStyle::outlined,
                          theme_color::error,
                          &AppLocalizations::qrLoginRejectedTitle,
                          &AppLocalizations::qrLoginRejectedBody,
                          &AppLocalizations::retry,
                          false};
    case State::error:
        return StatusLook{u"error"_s,
                          IconStyle::outlined,
                          theme_color::error,
                          &AppLocalizations::qrLoginErrorTitle,
                          &AppLocalizations::qrLoginErrorBody,
                          &AppLocalizations::retry,
                          false};
    // Asking such a server again would only bring the page back here, so this is the one look
    // whose button leaves.
    case State::unsupported:
        return StatusLook{u"cloud_off"_s,
                          IconStyle::filled,
                          theme_color::muted,
                          &AppLocalizations::qrLoginUnsupportedTitle,
                          &AppLocalizations::qrLoginUnsupportedBody,
                          &AppLocalizations::qrLoginUnsupportedBack,
                          true};
    }
    // Only a value outside the enum gets here. The switch has no default, so a compiler that warns
    // about unhandled enum values can point out a newly added state.
    return std::nullopt;
}

QrCodePage::QrCodePage(Look look, QWidget* parent)
    : Page(parent)
    , _look(std::move(look)) {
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

    _loading = new QWidget(_stack);
    auto* loadingColumn = new QVBoxLayout(_loading);
    // The hand-off page passes 48 and the sign-in page -1, so only the first sets margins here.
    // Zero would count as a real margin.
    if (_look.loadingMargin >= 0) {
        const int margin = _look.loadingMargin;
        loadingColumn->setContentsMargins(margin, margin, margin, margin);
    }
    auto* spinner = new Spinner(_loading);
    spinner->setObjectName(_look.prefix + u"-spinner"_s);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _stack->addWidget(_loading);

    _shown = new QWidget(_stack);
    _shown->setObjectName(_look.prefix + u'-' + _look.shownName);
    _column = new QVBoxLayout(_shown);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _explain = new ThemedLabel({}, TextStyle::bodyMedium, _shown);
    _explain->setColorRole(theme_color::muted);
    _explain->setAlignment(Qt::AlignCenter);
    _explain->setWordWrap(true);
    _column->addWidget(_explain);
    // The card's room for its shadow stands in for part of the gaps round it.
    _column->addSpacing(24 - QrCodeCard::kShadowBlur);
    _code = new QrCodeCard(_shown);
    _code->setObjectName(_look.prefix + u"-code"_s);
    _column->addWidget(_code, 0, Qt::AlignHCenter);
    // The blur takes 12 and the downward offset 4, so 20 - 12 - 4 leaves 4 here, while the gap
    // above the card is 24 - 12 = 12.
    _column->addSpacing(20 - QrCodeCard::kShadowBlur - QrCodeCard::kShadowOffset);
    _countdown = new QrCountdownRow(_shown);
    _column->addWidget(_countdown);
    // Has to stay the last item of the column, because addUnderCountdown inserts just before it.
    _column->addStretch(1);
    _stack->addWidget(_shown);

    _status = new StatusView(_stack);
    _status->setObjectName(_look.prefix + u"-status"_s);
    _stack->addWidget(_status);

    scroll->setWidget(content);
    setBody(scroll);

    connect(&_tickTimer, &QTimer::timeout, this, &QrCodePage::_tick);
}

void QrCodePage::addUnderCountdown(int gap, QWidget* widget) {
    // Before the closing stretch.
    const int at = _column->count() - 1;
    // The column starts with six items, the stretch at index 5: the gap goes in at 5, the widget
    // at 6, and the stretch moves to 7. A second call therefore lands below the first. The layout
    // gives the widget its parent, so callers may pass one without.
    _column->insertSpacing(at, gap);
    _column->insertWidget(at + 1, widget);
}

// A QCoro task runs at once up to its first suspension, so _request may already be entered inside
// this call. That is why the clock is set first, and why a subclass must have its own objects
// ready before it calls this.
void QrCodePage::attach(Providers& providers) {
    _clock = &providers.get<const Clock>();
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    bindTheme(this, [this](const TavrikTheme&) { _showState(); });
    fireAndForget(_begin(), u"QrCodePage.begin"_s);
}

QString QrCodePage::shownLink() const {
    return _state == State::waiting ? _code->text() : QString();
}

// The cast drops the fraction: 59.9 seconds left read as 59, and the last part of a second reads
// as 0.
qint64 QrCodePage::remainingSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(_remaining).count();
}

// Raising the generation first makes a request that is still under way outdated, whether it ends
// in an answer or a failure. The old offer is dropped before the spinner shows.
QCoro::Task<> QrCodePage::_begin() {
    QPointer self(this);
    const quint64 generation = ++_generation;
    _offer.reset();
    _setState(State::loading);
    try {
        std::optional<Offer> offer = co_await _request();
        // The page may have been deleted during the wait, so self is tested before _generation, a
        // member, is read.
        if (!self || generation != _generation) {
            co_return;
        }
        if (!offer) {
            _setState(State::error);
            co_return;
        }
        // Both members are set before the state changes, because _showState draws the link and the
        // seconds from them. The remaining time is read before the offer is moved away.
        _remaining = offer->remaining;
        _offer = std::move(offer);
        _setState(State::waiting);
        _startTicker();
    } catch (const ApiException& failure) {
        if (self && generation == _generation) {
            _setState(failure.statusCode() == 404 ? State::unsupported : State::error);
        }
    } catch (...) {
        // Whatever else is thrown also ends in a state with a button, so the spinner is not left
        // turning.
        if (self && generation == _generation) {
            _setState(State::error);
        }
    }
}

// The period is read at each start, so a changed tickPeriod takes effect with the next code.
void QrCodePage::_startTicker() {
    _tickTimer.stop();
    _tickTimer.setInterval(tickPeriod);
    _tickTimer.start();
}

void QrCodePage::_tick() {
    if (!_offer) {
        return;
    }
    // The time shown stops at zero, but the expiry test uses the unclamped value. With 0.3 seconds
    // left the row shows 0 and the code stays up; a tick one second later finds -0.7 and ends it.
    // Exactly zero does not expire yet.
    const Clock::Microseconds left = _offer->deadline - _clock->monotonicNow();
    _remaining = std::max(Clock::Microseconds(0), left);
    _countdown->setSeconds(remainingSeconds());
    if (left < Clock::Microseconds(0) && _state == State::waiting) {
        _setState(State::expired);
    }
}

void QrCodePage::_setState(State state) {
    _state = state;
    if (state != State::waiting) {
        _tickTimer.stop();
    }
    // Drawn before the announcement, which reads the title and text that this call puts into the
    // status view.
    _showState();
    // The code is gone from beneath the focus: what ended it is told.
    if (_stack->currentWidget() == _status && isVisible()) {
        announce(this, _status->titleLabel()->text() + u"\n"_s + _status->textLabel()->text());
    }
    // Comes last, so the hook finds the new state stored and drawn.
    _stateChanged();
}

void QrCodePage::_applyTexts(const AppLocalizations& t) {
    setTitle((t.*_look.title)());
    _explain->setText((t.*_look.explain)());
    _code->setAccessibleName((t.*_look.explain)());
    // The status view's texts are set only in _showState, so a change of language has to redraw
    // the state as well.
    _showState();
}

// Only redraws, so it can also run on a change of language or theme: it neither announces anything
// nor calls _stateChanged.
void QrCodePage::_showState() {
    const AppLocalizations& t = *AppLocalizations::of(this);
    switch (_state) {
    case State::loading:
    case State::approving:
        _stack->setCurrentWidget(_loading);
        return;
    case State::waiting:
        _code->setText(_offer ? _offer->link : QString());
        _countdown->setSeconds(remainingSeconds());
        _stack->setCurrentWidget(_shown);
        return;
    case State::expired:
    case State::rejected:
    case State::error:
    case State::unsupported:
        break;
    }
    // The four states that reach this point each have a look, so it is used without a test. A new
    // state has to be placed in both switches in agreement.
    const std::optional<StatusLook> look = statusLook(_state, _look.expiredText);
    _status->setIcon(Icon(look->icon, look->iconStyle).icon(look->color(TavrikTheme::of(this))),
                     56);
    _status->setTitle((t.*look->title)());
    _status->setText((t.*look->text)());
    if (look->leaves) {
        _status->setButton((t.*look->button)(), [this] {
            if (Navigator* navigator = Navigator::of(this)) {
                navigator->pop(this);
            }
        });
    } else {
        _status->setButton((t.*look->button)(),
                           [this] { fireAndForget(_begin(), u"QrCodePage.begin"_s); });
    }
    // Switched last, when the icon, the texts and the button are already those of the new state.
    _stack->setCurrentWidget(_status);
}
