// AccountProvider: the configuration stream, the location tree, the chosen location and the
// automatic-routing preference. The configuration fetch itself lives in account_provider.cpp.

#include "services/account/account_provider.h"

#include "core/async/fire_and_forget.h"
#include "core/json_read.h"
#include "platform/settings_store.h"
#include "services/account/account_settings_keys.h"

#include <algorithm>

namespace {

const QString& kConfigEtagKey = account_keys::kConfigEtag;
const QString& kLocationSelectionKey = account_keys::kLocationSelection;
const QString& kAutoRoutingPrefKey = account_keys::kAutoRoutingPref;

// A stored record read by `read`, or none when it is missing or unreadable.
template <typename T, typename Read>
std::optional<T> readStored(const SettingsStore& settings, const QString& key, Read read) {
    const std::optional<QString> text = settings.getString(key);
    if (!text) {
        return std::nullopt;
    }
    try {
        return read(json_read::parse(text->toUtf8()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// All locations after the account's own; the own ones are left out when they cannot be had.
QCoro::Task<QList<LocationCountry>> fetchLocationTree(std::shared_ptr<AccountService> service,
                                                      QString accessToken) {
    const QList<LocationCountry> all = co_await service->getLocations(accessToken);
    QList<LocationCountry> tree;
    try {
        tree = co_await service->getMyLocations(accessToken);
    } catch (...) {
        // Without the own locations the tree is still the whole list.
    }
    tree.append(all);
    co_return tree;
}

} // namespace

void AccountProvider::_loadLocationPreferences() {
    _selection = readStored<LocationSelection>(_settings, kLocationSelectionKey,
                                               &LocationSelection::fromJson)
                     .value_or(LocationSelection());
    _autoRoutingPref =
        readStored<AutoRoutingPref>(_settings, kAutoRoutingPrefKey, &AutoRoutingPref::fromJson)
            .value_or(AutoRoutingPref());
}

QCoro::Task<> AccountProvider::forceRefreshConfig() {
    QPointer self(this);
    _resetConfigCache();
    _configAttempted = false;
    emit changed();
    if (self) {
        co_await self->refreshConfig();
    }
}

// Configuration stream

void AccountProvider::startConfigStream() {
    _configStreamWanted = true;
    if (!_configStream && !_configStreamOpening) {
        fireAndForget(_openConfigStream(), QStringLiteral("openConfigStream"));
    }
}

void AccountProvider::stopConfigStream() {
    _configStreamWanted = false;
    _configStreamReconnect.stop();
    _configStream.reset();
}

std::optional<std::chrono::milliseconds> AccountProvider::configStreamReconnectDelay() const {
    if (!_configStreamReconnect.isActive()) {
        return std::nullopt;
    }
    return _configStreamReconnect.intervalAsDuration();
}

QCoro::Task<> AccountProvider::_openConfigStream() {
    if (!_configStreamWanted || _configStream || _configStreamOpening || !signedIn()) {
        co_return;
    }
    QPointer self(this);
    _configStreamOpening = true;
    if (_session->expiresAt < _clock.wallNow() + kRefreshMargin) {
        bool refreshed = true;
        try {
            co_await _refreshSession();
        } catch (...) {
            refreshed = false;
        }
        if (!self) {
            co_return;
        }
        if (!refreshed) {
            _configStreamOpening = false;
            _scheduleConfigStreamReconnect();
            co_return;
        }
    }
    if (_configStreamWanted && _session && _service && !_configStream) {
        _configStream = _service->streamConfigEvents(_session->accessToken);
        ConfigEventStream* stream = _configStream.get();
        connect(stream, &ConfigEventStream::eventReceived, this,
                &AccountProvider::_onConfigStreamEvent);
        // A stream that is over is deleted here, from its own signal, which it allows.
        connect(stream, &ConfigEventStream::failed, this,
                &AccountProvider::_scheduleConfigStreamReconnect);
        connect(stream, &ConfigEventStream::finished, this,
                &AccountProvider::_scheduleConfigStreamReconnect);
        stream->listen();
    }
    _configStreamOpening = false;
}

void AccountProvider::_onConfigStreamEvent() {
    _configStreamBackoff = _timing.streamBackoffStart;
    fireAndForget(refreshConfig(), QStringLiteral("refreshConfig"));
}

void AccountProvider::_scheduleConfigStreamReconnect() {
    _configStream.reset();
    if (!_configStreamWanted) {
        return;
    }
    _configStreamReconnect.stop();
    _configStreamReconnect.start(_configStreamBackoff);
    _configStreamBackoff =
        std::clamp(_configStreamBackoff * 2, _timing.streamBackoffStart, _timing.streamBackoffMax);
}

// Locations

QCoro::Task<QList<LocationCountry>> AccountProvider::ensureLocations(bool force) {
    if (!force && _locations) {
        // A copy: QCoro's return_value moves from any non-const lvalue it is given.
        co_return QList<LocationCountry>(*_locations);
    }
    if (!signedIn()) {
        co_return QList<LocationCountry>();
    }
    // `run` calls the factory at once, while this object certainly lives.
    const SharedOperation<QList<LocationCountry>>::Factory start = [this] {
        return _fetchLocations();
    };
    co_return co_await _locationsFetch.run(start);
}

QCoro::Task<QList<LocationCountry>> AccountProvider::_fetchLocations() {
    QPointer self(this);
    const quint64 generation = _sessionGeneration;
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<QList<LocationCountry>> fetch = [service](QString token) {
        return fetchLocationTree(service, std::move(token));
    };
    QList<LocationCountry> tree = co_await withAccessToken(fetch);
    if (!self || self->_sessionGeneration != generation) {
        // The tree of an account that is gone.
        co_return QList<LocationCountry>();
    }
    _locations = tree;
    emit changed();
    co_return tree;
}

QCoro::Task<> AccountProvider::_prefetchLocations() {
    try {
        co_await ensureLocations();
    } catch (...) {
        // The locations view asks again when it is shown.
    }
}

std::optional<LocationPath> AccountProvider::lookupLocationPathByHost(const QString& host) const {
    if (!_locations) {
        return std::nullopt;
    }
    for (const LocationCountry& country : *_locations) {
        for (const LocationCity& city : country.cities) {
            for (const LocationServer& server : city.servers) {
                if (server.host == host) {
                    return LocationPath{city, country, server};
                }
            }
        }
    }
    return std::nullopt;
}

// Location and routing preferences

void AccountProvider::setLocationSelection(LocationSelection selection) {
    _selection = std::move(selection);
    if (_selection.isEmpty()) {
        _settings.remove(kLocationSelectionKey);
    } else {
        _settings.setString(kLocationSelectionKey,
                            QString::fromUtf8(json_read::toText(_selection.toJson())));
    }
    // The tag belongs to the old location: the next fetch must give a full configuration.
    _configEtag.reset();
    _settings.remove(kConfigEtagKey);
    QPointer self(this);
    emit changed();
    if (self && _session) {
        fireAndForget(refreshConfig(), QStringLiteral("refreshConfig"));
    }
}

void AccountProvider::setAutoRoutingPref(AutoRoutingPref pref) {
    _autoRoutingPref = std::move(pref);
    if (_autoRoutingPref.isDefault()) {
        _settings.remove(kAutoRoutingPrefKey);
    } else {
        _settings.setString(kAutoRoutingPrefKey,
                            QString::fromUtf8(json_read::toText(_autoRoutingPref.toJson())));
    }
    emit changed();
}
