#pragma once

#include "screens/qr/qr_code_page.h"

#include <QTimer>

#include <chrono>
#include <memory>

class AccountProvider;
class AccountService;
class DeviceIdService;

// Signs this device in with the help of one that is signed in already: shows the control plane's
// sign-in nonce as a QR code, counts down to its expiry and polls until the other device approves
// or rejects it or it expires. On approval it adopts the delivered session and closes; the gate
// then shows the main screen.
//
// One poll is in flight at a time (a slow answer delays the next poll rather than overlapping
// it), and an answer applies only while the page still waits on the code it was asked for, so a
// late answer for an earlier code can neither adopt a session twice nor end a newer code.
class QrLoginDisplayScreen : public QrCodePage {
    Q_OBJECT

public:
    // Tests shorten it.
    static inline std::chrono::milliseconds pollPeriod{3000};

    explicit QrLoginDisplayScreen(QWidget* parent = nullptr);

    bool pollRunning() const { return _pollTimer.isActive(); }

protected:
    void attach(Providers& providers) override;
    QCoro::Task<std::optional<Offer>> _request() override;
    void _stateChanged() override;

private:
    QCoro::Task<> _poll();

    AccountProvider* _account = nullptr;
    DeviceIdService* _deviceIds = nullptr;
    std::shared_ptr<AccountService> _service;
    QTimer _pollTimer;
    bool _pollInFlight = false;
};
