#pragma once

#include "core/clock.h"
#include "services/account/records/sign_in_records.h"
#include "toolkit/page.h"

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QStackedWidget;
class QrCodeCard;
class QrCountdownRow;
class StatusView;
class ThemedLabel;

// Brings a new device into the account: shows a one-time hand-off link as a QR code for the new
// device's login screen to scan, with a countdown of its lifetime. It never learns whether the
// code was used; it stays until the user leaves or the countdown ends. The lifetime is counted on
// this machine from the moment the answer arrived, so the clocks need not agree.
class QrLinkDeviceScreen : public Page {
    Q_OBJECT

public:
    enum class State { loading, ready, expired, error, unsupported };

    // Tests shorten it.
    static inline std::chrono::milliseconds tickPeriod{1000};

    explicit QrLinkDeviceScreen(QWidget* parent = nullptr);

    State state() const { return _state; }
    // The link the code holds while ready; empty otherwise.
    QString shownLink() const;
    qint64 remainingSeconds() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> _begin();
    void _startTicker();
    void _tick();
    void _setState(State state);
    void _buildBody();

    QStackedWidget* _stack;
    QWidget* _ready;
    ThemedLabel* _explain;
    QrCodeCard* _code;
    QrCountdownRow* _countdown;
    ThemedLabel* _warning;
    StatusView* _status;

    State _state = State::loading;
    std::optional<WebHandoff> _handoff;
    std::optional<Clock::MonoTime> _expiry;
    Clock::Microseconds _remaining{0};
    QTimer _tickTimer;
    quint64 _generation = 0;
    bool _begun = false;
};
