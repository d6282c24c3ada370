#pragma once

#include "core/clock.h"
#include "services/account/records/sign_in_records.h"
#include "toolkit/page.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AccountService;
class QStackedWidget;
class QrCodeCard;
class QrCountdownRow;
class Spinner;
class StatusView;
class ThemedLabel;

// Signs this device in with the help of one that is signed in already: shows the control plane's
// sign-in nonce as a QR code, counts down to its expiry and polls until the other device approves
// or rejects it or it expires. On approval it adopts the delivered session and closes; the gate
// then shows the main screen.
//
// One poll is in flight at a time (a slow answer delays the next poll rather than overlapping
// it), and an answer applies only while the page still waits on the code it was asked for, so a
// late answer for an earlier code can neither adopt a session twice nor end a newer code.
class QrLoginDisplayScreen : public Page {
    Q_OBJECT

public:
    enum class State { loading, waiting, approving, expired, rejected, error, unsupported };

    // Tests shorten them.
    static inline std::chrono::milliseconds pollPeriod{3000};
    static inline std::chrono::milliseconds tickPeriod{1000};

    explicit QrLoginDisplayScreen(QWidget* parent = nullptr);

    State state() const { return _state; }
    // The link the code holds while waiting; empty otherwise.
    QString shownLink() const;
    // Whole seconds left, as the countdown shows them.
    qint64 remainingSeconds() const;
    bool pollRunning() const { return _pollTimer.isActive(); }
    bool tickRunning() const { return _tickTimer.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> _begin();
    void _startPolling();
    void _startTicker();
    QCoro::Task<> _poll();
    void _tick();
    void _stopTimers();
    void _setState(State state);
    void _buildBody();

    QStackedWidget* _stack;
    Spinner* _spinner;
    QWidget* _waiting;
    ThemedLabel* _explain;
    QrCodeCard* _code;
    QrCountdownRow* _countdown;
    ThemedLabel* _waitingHint;
    StatusView* _status;

    State _state = State::loading;
    std::optional<QrLoginStart> _start;
    // When the code expires, on the monotonic clock: set from the server's expiry at the start
    // answer, so a later change of the system time does not move it.
    std::optional<Clock::MonoTime> _deadline;
    Clock::Microseconds _remaining{0};
    std::shared_ptr<AccountService> _service;
    QTimer _pollTimer;
    QTimer _tickTimer;
    // Bumped by every start; an answer for an older code is dropped.
    quint64 _generation = 0;
    bool _pollInFlight = false;
    bool _begun = false;
};
