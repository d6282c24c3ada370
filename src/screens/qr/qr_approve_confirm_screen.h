#pragma once

#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <QIcon>

#include <qcoro/qcorotask.h>

class AccountProvider;
class AppLocalizations;
class BusyButton;
class QPushButton;
class ThemedLabel;

// The last step of approving another device's QR sign-in: explains what approving does, asks the
// local authentication gate, then approves at the control plane. Opened with push<bool>: true
// when approved, false when cancelled or the approval failed, none when left by back. A failed
// approval says why in a bottom message before the page closes, so the opener only tells of a
// success. The nonce is never shown.
//
// Busy from the first tap, before the gate's prompt, so neither button can start a second
// approval while Windows Hello or the PIN dialog is open.
class QrApproveConfirmScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    explicit QrApproveConfirmScreen(QString nonce, QWidget* parent = nullptr);

    // The device label sent with every approval.
    static QString _approverDeviceLabel() { return QStringLiteral("Windows (via QR)"); }

    // The message of a failed approval, by its reason (see QrApproval).
    static QString approvalFailureText(const AppLocalizations& t, const QString& failure);

    bool isBusy() const { return _busy; }
    // The sign-in it approves.
    const QString& nonce() const { return _nonce; }

protected:
    void attach(Providers& providers) override;

private:
    QCoro::Task<> _approve();
    void _setBusy(bool busy);
    void _applyTexts(const AppLocalizations& t);

    AccountProvider* _account = nullptr;
    QString _nonce;
    ThemedLabel* _heading;
    ThemedLabel* _body;
    ThemedLabel* _hint;
    BusyButton* _confirm;
    QPushButton* _cancel;
    QIcon _checkIcon;
    bool _busy = false;
};
