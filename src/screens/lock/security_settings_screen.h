#pragma once

#include "services/lock/lock_policy.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
class ElidedLabel;
class ListRow;
class LockProvider;
class QLabel;
class ThemedLabel;
class ToggleSwitch;

// The page of the application lock: the PIN lock on and off, a new PIN, Windows Hello unlock, when
// the application locks again, and Windows Hello before every connection. Everything it shows is
// read from LockProvider at each of its notifications; the page keeps no copy, so the lock switch
// is on exactly while a PIN is stored.
class SecuritySettingsScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    explicit SecuritySettingsScreen(QWidget* parent = nullptr);

    // The label of a policy, as the policy row and its sheet show it.
    static QString _labelFor(const AppLocalizations& t, LockPolicy policy);

protected:
    void attach(Providers& providers) override;

private:
    void _refresh();
    void _applyTexts(const AppLocalizations& t);
    QCoro::Task<> _setupPin(bool changing);
    QCoro::Task<> _disableLock();
    QCoro::Task<> _askBiometric(bool forUnlockTile);
    QCoro::Task<> _setBiometric(bool enabled);
    QCoro::Task<> _setConnectBiometric(bool required);
    QCoro::Task<> _setPolicy(LockPolicy policy);
    QCoro::Task<> _showPicker();

    LockProvider* _lock = nullptr;
    ListRow* _appLock;
    ToggleSwitch* _appLockSwitch;
    QWidget* _pinRows;
    ListRow* _changePin;
    ListRow* _biometric;
    ToggleSwitch* _biometricSwitch;
    ListRow* _policy;
    ElidedLabel* _policyLabel;
    ThemedLabel* _warning;
    ListRow* _connectBiometric;
    ToggleSwitch* _connectSwitch;
    // Whether the device offers biometrics: none until it answered. Each tile asks once; the
    // unlock tile again whenever the PIN rows appear.
    std::optional<bool> _unlockAvailable;
    std::optional<bool> _connectAvailable;
    bool _pinRowsShown = false;
};
