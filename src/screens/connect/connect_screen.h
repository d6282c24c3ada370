#pragma once

#include "core/clock.h"
#include "services/brand/runtime_brand.h"
#include "toolkit/needs_providers.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AccountProvider;
class BannerOverlay;
class BrandProvider;
class ConnectCentre;
class ConnectPill;
class ConnectTrustCard;
class ElidedLabel;
class IconButton;
class LogoMark;
class PowerButton;
class QScrollArea;
class SettingsStore;
class TunnelProvider;

// The Connect tab, where a connection is made: a header with the brand and two actions (scan a
// QR code, open the setup assistant); under the banners that lie over its top, a card that tells
// what the tunnel goes through, the power button, the state in words and colour, the tunnel's
// error (a tap copies it), the session's uptime and traffic, an invitation chip and the location
// chip. Everything shown is read from the tunnel and the account whenever either notifies; the
// uptime is redrawn every second while connected. Its host hands it the window's state objects
// before it first shows.
class ConnectScreen : public QWidget, public NeedsProviders {
    Q_OBJECT

public:
    // Reads a QR code for the scan action: the scanner page in the mode that takes server links
    // and sign-in links, completing with the text as scanned, or none when the user left it.
    using Scanner = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;

    // How often the uptime is redrawn while connected; tests shorten it.
    static inline std::chrono::milliseconds uptimeTick{1000};

    // `openLocations` switches to the Routes tab.
    explicit ConnectScreen(std::function<void()> openLocations, QWidget* parent = nullptr);
    ~ConnectScreen() override;

    // Replaces the scanner page (tests scan a text of their own).
    void setScanner(Scanner scanner) { _scanner = std::move(scanner); }

    // Hours (not wrapped at 24), minutes and seconds since `since`, each of at least two digits;
    // "--:--:--" without a time. A clock that moved back before `since` reads as no time passed.
    static QString formatUptime(std::optional<Clock::WallTime> since, Clock::WallTime now);

    // The power button's press: toggle, connect, send the user to the locations, or tell why
    // there is nothing to connect to.
    void _onPowerPressed();
    // The header's scan: approves another device's sign-in, or imports a server link.
    QCoro::Task<> _scanQr();

protected:
    void attach(Providers& providers) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    RuntimeBrand _brandNow() const;
    void _refresh();
    void _refreshTexts();
    void _refreshStats();
    void _syncUptimeTicker(bool connected);
    void _chainTabOrder();
    void _showMessage(const QString& text);
    void _copyError();
    void _openReferral();
    void _openSetupWizard();
    QString _regionLabel() const;

    std::function<void()> _openLocations;
    Scanner _scanner;

    TunnelProvider* _tunnel = nullptr;
    AccountProvider* _account = nullptr;
    BrandProvider* _brand = nullptr;
    const Clock* _clock = nullptr;
    SettingsStore* _settings = nullptr;

    QWidget* _narrowBrand;
    LogoMark* _logo;
    ElidedLabel* _brandName;
    IconButton* _scanButton;
    IconButton* _wizardButton;
    QWidget* _body;
    BannerOverlay* _overlay = nullptr;
    ConnectTrustCard* _trustCard;
    QScrollArea* _scroll;
    ConnectCentre* _centre;
    PowerButton* _power = nullptr;
    QWidget* _inviteRow;
    ConnectPill* _inviteChip;
    ConnectPill* _locationChip;
    // The location tree was asked for, for this session.
    bool _locationsAsked = false;
    // Runs only while connected.
    QTimer _uptimeTicker{this};
};
