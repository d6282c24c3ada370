/*
 * Asks the account for a hand-off, shows it as a code with a countdown, and offers a fresh one
 * when it runs out. The first showing starts _begin, which waits for the answer and then sets the
 * expiry, the state and the ticker; _tick later moves the page to expired. _setState stores the
 * state and has _buildBody redraw from it, so data the new state needs must be stored first.
 * _generation lets a run of _begin notice that a later one has replaced it.
 */
#include "screens/qr_link_device_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/account/control_plane_errors.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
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
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 400;

// The tinted box that warns against showing the code to anyone else.
class WarningBox : public QWidget {
public:
    explicit WarningBox(QWidget* parent)
        : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(8);
        auto* icon = new IconView(Icon(u"warning"_s, IconStyle::outlined), 18, this);
        icon->setColorRole(theme_color::error);
        row->addWidget(icon, 0, Qt::AlignTop);
        label = new ThemedLabel({}, TextStyle::bodySmall, this);
        label->setObjectName(u"link-device-warning"_s);
        label->setWordWrap(true);
        label->setColorRole([](const TavrikTheme& theme) { return theme.colors.onSurface; });
        row->addWidget(label, 1);
    }

    // Public so that the screen can keep the pointer and set the text itself; the label is a child
    // of the box and dies with it.
    ThemedLabel* label;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(
            shape, TavrikTheme::withOpacity(TavrikTheme::of(this).colors.errorContainer(), 0.4));
    }
};

} // namespace

QrLinkDeviceScreen::QrLinkDeviceScreen(QWidget* parent)
    : Page(parent) {
    setObjectName(u"QrLinkDeviceScreen"_s);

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
    loadingColumn->setContentsMargins(48, 48, 48, 48);
    auto* spinner = new Spinner(loading);
    spinner->setObjectName(u"link-device-spinner"_s);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    // This page must stay first in the stack, since _buildBody selects it by index 0.
    _stack->addWidget(loading);

    _ready = new QWidget(_stack);
    _ready->setObjectName(u"link-device-ready"_s);
    auto* column = new QVBoxLayout(_ready);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _explain = new ThemedLabel({}, TextStyle::bodyMedium, _ready);
    _explain->setColorRole(theme_color::muted);
    _explain->setAlignment(Qt::AlignCenter);
    _explain->setWordWrap(true);
    column->addWidget(_explain);
    column->addSpacing(24 - QrCodeCard::kShadowBlur);
    _code = new QrCodeCard(_ready);
    _code->setObjectName(u"link-device-code"_s);
    column->addWidget(_code, 0, Qt::AlignHCenter);
    column->addSpacing(20 - QrCodeCard::kShadowBlur - QrCodeCard::kShadowOffset);
    _countdown = new QrCountdownRow(_ready);
    column->addWidget(_countdown);
    column->addSpacing(16);
    auto* warning = new WarningBox(_ready);
    _warning = warning->label;
    column->addWidget(warning);
    column->addStretch(1);
    _stack->addWidget(_ready);

    _status = new StatusView(_stack);
    _status->setObjectName(u"link-device-status"_s);
    _stack->addWidget(_status);

    scroll->setWidget(content);
    setBody(scroll);

    connect(&_tickTimer, &QTimer::timeout, this, &QrLinkDeviceScreen::_tick);
    _buildBody();
}

void QrLinkDeviceScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Show events can repeat, so _begun limits the automatic start to the first; hiding and
    // showing the page again keeps the current code. A page that is never shown asks for none.
    if (!_begun) {
        _begun = true;
        fireAndForget(_begin(), u"QrLinkDeviceScreen.begin"_s);
    }
}

void QrLinkDeviceScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    // Icons carry the colour they were built with and the texts are plain strings, so both have to
    // be made anew when palette or language changes. A new parent may be what first makes the
    // localizations reachable. Redrawing leaves the state and the timer alone.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange ||
        event->type() == QEvent::PaletteChange) {
        _buildBody();
    }
}

QString QrLinkDeviceScreen::shownLink() const {
    // The card keeps its last text after the code has expired, so the state decides whether that
    // text counts.
    return _state == State::ready ? _code->text() : QString();
}

qint64 QrLinkDeviceScreen::remainingSeconds() const {
    // The cast drops the fraction: 59.9 seconds left gives 59.
    return std::chrono::duration_cast<std::chrono::seconds>(_remaining).count();
}

QCoro::Task<> QrLinkDeviceScreen::_begin() {
    // The page can be destroyed while the request is running, so self is tested before any member
    // is read after the await.
    QPointer self(this);
    // A run holding 1 finds _generation at 2 once another has begun, and then drops its answer or
    // its failure without touching the newer run's state.
    const quint64 generation = ++_generation;
    _tickTimer.stop();
    _setState(State::loading);
    AccountProvider& account = providerOf<AccountProvider>(this);
    const Clock& clock = providerOf<const Clock>(this);
    try {
        WebHandoff handoff = co_await account.createWebHandoff();
        if (!self || generation != _generation) {
            co_return;
        }
        // These are set before the state changes, because entering ready draws the nonce and the
        // remaining seconds at once. With a ttl of 90 seconds the expiry is 90 seconds from now on
        // the monotonic clock, which a change of the system time does not move.
        _expiry = clock.monotonicNow() + handoff.ttl;
        _remaining = handoff.ttl;
        _handoff = std::move(handoff);
        _setState(State::ready);
        _startTicker();
    } catch (const ApiException& failure) {
        if (self && generation == _generation) {
            // A 404 counts as unsupported, whose button leaves the page; other failures lead to a
            // page with a retry.
            _setState(failure.statusCode() == 404 ? State::unsupported : State::error);
        }
    } catch (...) {
        if (self && generation == _generation) {
            _setState(State::error);
        }
    }
}

void QrLinkDeviceScreen::_startTicker() {
    _tickTimer.stop();
    _tickTimer.setInterval(tickPeriod);
    _tickTimer.start();
}

void QrLinkDeviceScreen::_tick() {
    if (!_expiry) {
        return;
    }
    const Clock::Microseconds left = *_expiry - providerOf<const Clock>(this).monotonicNow();
    _remaining = std::max(Clock::Microseconds(0), left);
    _countdown->setSeconds(remainingSeconds());
    // Only a negative remainder expires the code. With 0.4 seconds left the row shows 0 and the
    // code stays; a second later left is -0.6, is clamped to 0 for display, and the page turns to
    // expired.
    if (left < Clock::Microseconds(0) && _state == State::ready) {
        _tickTimer.stop();
        _setState(State::expired);
    }
}

void QrLinkDeviceScreen::_setState(State state) {
    _state = state;
    _buildBody();
}

void QrLinkDeviceScreen::_buildBody() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        // Not in a window yet: the first showing applies the texts.
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    setTitle(t->linkDeviceTitle());
    _explain->setText(t->linkDeviceExplain());
    _warning->setText(t->linkDeviceWarning());
    _code->setAccessibleName(t->linkDeviceExplain());
    // Capturing by reference works because status runs only within this call. The action runs
    // later, on a press of the button, so it may capture this but not t or theme.
    const auto status = [&](const QString& icon, IconStyle style, const QColor& color,
                            const QString& title, const QString& text, const QString& button,
                            std::function<void()> action) {
        _status->setIcon(Icon(icon, style).icon(color), 56);
        _status->setTitle(title);
        _status->setText(text);
        _status->setButton(button, std::move(action));
        _stack->setCurrentWidget(_status);
    };
    const auto restart = [this] { fireAndForget(_begin(), u"QrLinkDeviceScreen.begin"_s); };
    switch (_state) {
    case State::loading:
        _stack->setCurrentIndex(0);
        break;
    case State::ready:
        _code->setText(_handoff ? qrHandoffLink(_handoff->nonce) : QString());
        _countdown->setSeconds(remainingSeconds());
        _stack->setCurrentWidget(_ready);
        break;
    case State::expired:
        status(u"refresh"_s, IconStyle::filled, theme.colors.onSurfaceVariant,
               t->qrLoginExpiredTitle(), t->linkDeviceExpiredBody(), t->qrLoginRefresh(), restart);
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
