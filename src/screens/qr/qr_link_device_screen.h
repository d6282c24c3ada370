#pragma once

#include "screens/qr/qr_code_page.h"

class AccountProvider;

// Brings a new device into the account: shows a one-time hand-off link as a QR code for the new
// device's login screen to scan, with a countdown of its lifetime. It never learns whether the
// code was used; it stays until the user leaves or the countdown ends. The lifetime is counted on
// this machine from the moment the answer arrived, so the clocks need not agree. While the code
// is up the page is `waiting` (ready to be scanned).
class QrLinkDeviceScreen : public QrCodePage {
    Q_OBJECT

public:
    explicit QrLinkDeviceScreen(QWidget* parent = nullptr);

protected:
    void attach(Providers& providers) override;
    QCoro::Task<std::optional<Offer>> _request() override;

private:
    AccountProvider* _account = nullptr;
};
