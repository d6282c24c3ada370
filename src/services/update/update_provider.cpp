/*
 * Asks the update service for the latest version and keeps it only when it is newer than this
 * build. Attaching an account and returning to the foreground go through `maybeCheck`, which
 * respects the interval and drops failures; `checkNow` skips the interval and reports the outcome
 * as a state. Both load the stored preferences first and share `_check`, which lets one request
 * run at a time. Snoozing hides the banner for one version without forgetting the update.
 */
#include "services/update/update_provider.h"

#include "core/async/fire_and_forget.h"
#include "platform/app_lifecycle.h"
#include "platform/settings_store.h"
#include "services/account/account_provider.h"
#include "services/update/update_service.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog updateLog(u"[update] "_s);

} // namespace

UpdateProvider::UpdateProvider(SettingsStore& settings, QNetworkAccessManager& network,
                               AppLifecycle& lifecycle, const Clock& clock, UpdateClientBuild build,
                               Clock::Microseconds checkInterval, QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _network(network)
    , _clock(clock)
    , _build(std::move(build))
    , _checkInterval(checkInterval) {
    connect(&lifecycle, &AppLifecycle::stateChanged, this, &UpdateProvider::_onLifecycle);
}

UpdateProvider::~UpdateProvider() = default;

std::optional<QString> UpdateProvider::serverUrl() const {
    return _service ? std::optional(_service->baseUrl()) : std::nullopt;
}

std::optional<UpdateInfo> UpdateProvider::bannerInfo() const {
    // Only an exact match is hidden: with "1.4.0" snoozed the banner stays away until the latest
    // version becomes, say, "1.5.0".
    if (!_latest || _latest->version == _snoozedVersion) {
        return std::nullopt;
    }
    return _latest;
}

void UpdateProvider::attachAccount(const AccountProvider& account) {
    const QString url = account.serverUrl().value_or(QString()).trimmed();
    // A blank address keeps the earlier service, and an unchanged one neither rebuilds it nor
    // starts another check.
    if (url.isEmpty() || (_service && _service->baseUrl() == url)) {
        return;
    }
    _service = std::make_unique<UpdateService>(url, _network);
    fireAndForget(maybeCheck(), QStringLiteral("UpdateProvider.maybeCheck"));
}

void UpdateProvider::_loadPrefs() {
    if (_prefsLoaded) {
        return;
    }
    // Loading once keeps the stored values from overwriting newer ones in memory. A snooze cannot
    // come before the load, since it needs a `_latest` that only a check sets.
    _prefsLoaded = true;
    _snoozedVersion = _settings.getString(kSnoozedVersionKey);
    const qint64 lastMs = _settings.getInt(kLastCheckKey).value_or(0);
    // A missing, zero or negative time leaves `_lastCheck` empty, which makes a check due.
    if (lastMs > 0) {
        _lastCheck = Clock::WallTime(std::chrono::milliseconds(lastMs));
    }
}

bool UpdateProvider::_due() const {
    if (!_lastCheck) {
        return true;
    }
    const Clock::WallTime now = _clock.wallNow();
    // A last check in the future means the clock was set back; it counts as due, or checks would
    // pause until the clock caught up. With a six-hour interval and a last check at 10:00, both
    // 16:00 and 09:00 are due.
    return *_lastCheck > now || now - *_lastCheck >= _checkInterval;
}

QCoro::Task<> UpdateProvider::maybeCheck() {
    _loadPrefs();
    if (!_due()) {
        co_return;
    }
    try {
        co_await _check();
    } catch (...) {
        // The next return to the foreground tries again: the last check has not moved.
    }
}

QCoro::Task<> UpdateProvider::checkNow() {
    QPointer self(this);
    _loadPrefs();
    _state = UpdateCheckState::checking;
    emit changed();
    // A slot on `changed` may have deleted this object.
    if (!self) {
        co_return;
    }
    bool failed = false;
    try {
        co_await _check();
    } catch (...) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    // Judged by `_latest`, not by the banner, so a snoozed version still shows as available.
    _state = failed    ? UpdateCheckState::error
             : _latest ? UpdateCheckState::available
                       : UpdateCheckState::upToDate;
    emit changed();
}

QCoro::Task<> UpdateProvider::_check() {
    QPointer self(this);
    if (!_service || _checking) {
        co_return;
    }
    _checking = true;
    std::optional<UpdateInfo> answer;
    try {
        answer = co_await _service->fetchLatest(_build.platformTag);
    } catch (...) {
        // The flag has to drop before the exception goes on, or every later check would stop at
        // the guard above.
        if (self) {
            self->_checking = false;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    _checking = false;
    // Moves only once the request has returned, even with no answer in it; a failed request leaves
    // the check due.
    _lastCheck = _clock.wallNow();
    logFailedWrite(
        _settings.setInt(kLastCheckKey, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            _lastCheck->time_since_epoch())
                                            .count()),
        kLastCheckKey, updateLog);

    std::optional<UpdateInfo> candidate;
    // A build numbered "0.0.0" is never offered an update. With no newer version the candidate
    // stays empty and clears an earlier offer.
    if (answer && _build.version != QLatin1String("0.0.0") &&
        UpdateService::isNewer(answer->version, _build.version)) {
        candidate = std::move(answer);
    }
    const QString before = _latest ? _latest->version : QString();
    _latest = std::move(candidate);
    if ((_latest ? _latest->version : QString()) != before) {
        emit changed();
    }
}

void UpdateProvider::snooze() {
    if (!_latest) {
        return;
    }
    // Copied out before the signal, because a slot may delete this object and the write below must
    // not touch its members.
    SettingsStore& settings = _settings;
    const QString version = _latest->version;
    _snoozedVersion = version;
    emit changed();
    logFailedWrite(settings.setString(kSnoozedVersionKey, version), kSnoozedVersionKey, updateLog);
}

void UpdateProvider::_onLifecycle(AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) {
        fireAndForget(maybeCheck(), QStringLiteral("UpdateProvider.maybeCheck"));
    }
}
