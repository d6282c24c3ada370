#pragma once

#include "core/clock.h"
#include "toolkit/icon.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"
#include "toolkit/theme_color.h"

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AppLocalizations;
class QStackedWidget;
class QVBoxLayout;
class QrCodeCard;
class QrCountdownRow;
class StatusView;
class ThemedLabel;

// A page that shows a one-time code of the control plane as a QR code, with a countdown of its
// lifetime: a spinner while the code is asked for, the code while it lasts, and a status view when
// it has run out or could not be had (none on this server, or any other failure), whose button
// asks for a new code or leaves the page. The pages differ in two hooks: how a code is asked for,
// and what they do while it is up (the sign-in page polls for the other device's answer). An
// answer for an earlier code, after a restart, is dropped.
class QrCodePage : public Page, public NeedsProviders {
    Q_OBJECT

public:
    // In this order. `waiting`: the code is up. `approving` and `rejected` belong to a page that
    // waits for an answer to its code.
    enum class State { loading, waiting, approving, expired, rejected, error, unsupported };

    using Message = QString (AppLocalizations::*)() const;

    // What a status view shows; its button asks for a new code unless it `leaves` the page.
    struct StatusLook {
        QString icon;
        IconStyle iconStyle;
        ThemeColor color;
        Message title;
        Message text;
        Message button;
        bool leaves;
    };
    // The status view of `state`, none for the states that show no status view. `expiredText` is
    // the page's own text for a code that ran out.
    static std::optional<StatusLook> statusLook(State state, Message expiredText);

    // Tests shorten it.
    static inline std::chrono::milliseconds tickPeriod{1000};

    State state() const { return _state; }
    // The link the code holds while it is up; empty otherwise.
    QString shownLink() const;
    // Whole seconds left, as the countdown shows them.
    qint64 remainingSeconds() const;
    bool tickRunning() const { return _tickTimer.isActive(); }

protected:
    // A code: the link it shows, the nonce in it, and when it runs out (on the monotonic clock, so
    // a change of the system time does not move it).
    struct Offer {
        QString link;
        QString nonce;
        Clock::MonoTime deadline;
        Clock::Microseconds remaining;
    };
    // The page's objectNames begin with `prefix`; its code column is `prefix`-`shownName`.
    struct Look {
        QString prefix;
        QString shownName;
        Message title;
        Message explain;
        Message expiredText;
        // Round the spinner; negative: the layout's own.
        int loadingMargin;
    };

    explicit QrCodePage(Look look, QWidget* parent = nullptr);

    // Asks for a new code. None, or a failure: the error view; an ApiException with the status
    // 404: the server offers no such codes.
    virtual QCoro::Task<std::optional<Offer>> _request() = 0;
    // After every change of the state.
    virtual void _stateChanged() {}

    // Asks for the first code; a subclass that needs objects of its own takes them first.
    void attach(Providers& providers) override;

    const Clock& clock() const { return *_clock; }
    const std::optional<Offer>& offer() const { return _offer; }
    // Moves on at every request of a code.
    quint64 generation() const { return _generation; }
    // The tick timer runs only while `waiting`.
    void _setState(State state);
    // Adds `widget` under the countdown, `gap` below what is there.
    void addUnderCountdown(int gap, QWidget* widget);

private:
    QCoro::Task<> _begin();
    void _startTicker();
    void _tick();
    void _showState();
    void _applyTexts(const AppLocalizations& t);

    Look _look;
    const Clock* _clock = nullptr;
    QStackedWidget* _stack;
    QWidget* _loading;
    QWidget* _shown;
    QVBoxLayout* _column;
    ThemedLabel* _explain;
    QrCodeCard* _code;
    QrCountdownRow* _countdown;
    StatusView* _status;

    State _state = State::loading;
    std::optional<Offer> _offer;
    Clock::Microseconds _remaining{0};
    QTimer _tickTimer;
    // Bumped by every start; an answer for an older code is dropped.
    quint64 _generation = 0;
};
