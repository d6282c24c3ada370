#pragma once

#include "core/clock.h"
#include "services/http/user_agent.h"
#include "services/update/update_info.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AccountProvider;
class AppLifecycle;
class QNetworkAccessManager;
class SettingsStore;
class UpdateService;
enum class AppLifecycleState;

// The version and platform that an update check compares against: this build's by default. A
// build without a version ("0.0.0") is never offered an update.
struct UpdateClientBuild {
    QString version = UserAgent::version();
    QString platformTag = UserAgent::platformTag();
};

// Progress of the check the user asked for, in this order.
enum class UpdateCheckState { idle, checking, upToDate, available, error };

// Whether a version newer than the client's own is published: checked on its own at most once in
// six hours (when the server address becomes known and at each return to the foreground), at once
// when the user asks. The update endpoint needs no session, so this runs signed in or not. The
// version whose banner the user closed is remembered until another one is found.
class UpdateProvider : public QObject {
    Q_OBJECT

public:
    static constexpr Clock::Microseconds kCheckInterval = std::chrono::hours(6);
    static inline const QString kLastCheckKey = QStringLiteral("update_last_check_ms");
    static inline const QString kSnoozedVersionKey = QStringLiteral("update_snoozed_version");

    // Follows the application lifecycle from construction on. Every reference must outlive this
    // object; tests shorten the interval.
    UpdateProvider(SettingsStore& settings, QNetworkAccessManager& network, AppLifecycle& lifecycle,
                   const Clock& clock, UpdateClientBuild build = {},
                   Clock::Microseconds checkInterval = kCheckInterval, QObject* parent = nullptr);
    ~UpdateProvider() override;

    // A published version newer than the client's, found by the last check that got an answer.
    const std::optional<UpdateInfo>& latest() const { return _latest; }
    const std::optional<QString>& snoozedVersion() const { return _snoozedVersion; }
    UpdateCheckState state() const { return _state; }
    // When the last check got an answer.
    const std::optional<Clock::WallTime>& lastCheck() const { return _lastCheck; }
    // A request is under way.
    bool isChecking() const { return _checking; }
    // The base address of the current service; none before a server address is known.
    std::optional<QString> serverUrl() const;
    // What the update banner shows: `latest` unless the user closed its banner.
    std::optional<UpdateInfo> bannerInfo() const;

    // Called by the root on every change of the account: a new server address (trimmed, not
    // empty) gets a new service and a check when one is due.
    void attachAccount(const AccountProvider& account);

    // Checks when none has got an answer for `checkInterval`, or when the last one is stored in the
    // future (a clock that was wrong must not block checks). Failures are swallowed; they leave
    // `lastCheck` where it was, so the next chance tries again. Never throws.
    QCoro::Task<> maybeCheck();
    // The user's check: `checking`, then `available`, `upToDate`, or `error` when it failed. While
    // another check runs it ends at once with what is known. Never throws.
    QCoro::Task<> checkNow();
    // Closes the banner of the `latest` version for good.
    void snooze();

signals:
    void changed();

private:
    void _loadPrefs();
    bool _due() const;
    // One request; nothing without a service or while another runs. Passes failures on.
    QCoro::Task<> _check();
    void _onLifecycle(AppLifecycleState state);

    SettingsStore& _settings;
    QNetworkAccessManager& _network;
    const Clock& _clock;
    const UpdateClientBuild _build;
    const Clock::Microseconds _checkInterval;

    std::unique_ptr<UpdateService> _service;
    std::optional<UpdateInfo> _latest;
    std::optional<QString> _snoozedVersion;
    UpdateCheckState _state = UpdateCheckState::idle;
    std::optional<Clock::WallTime> _lastCheck;
    bool _prefsLoaded = false;
    bool _checking = false;
};
