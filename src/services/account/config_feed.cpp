#include "services/account/config_feed.h"

#include "core/async/fire_and_forget.h"
#include "core/async/off_thread.h"
#include "core/json_read.h"
#include "core/tagged_log.h"
#include "platform/settings_store.h"
#include "services/account/account_print.h"
#include "services/account/account_settings_keys.h"
#include "services/account/config_bounds.h"
#include "services/account/control_plane_errors.h"
#include "services/account/policy_overlay_digest.h"
#include "services/engine/tavrik_bridge.h"
#include "services/http/http_client.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString& kConfigCacheKey = account_keys::kConfigCache;
const QString& kConfigEtagKey = account_keys::kConfigEtag;

// The feed's client-log lines carry no tag of their own; failed writes are diagnostic prints of
// the account.
const TaggedLog configLog{QString()};

ConfigFeed::SharedConfig sharedConfigOf(std::optional<nlohmann::ordered_json> config) {
    return std::make_shared<const std::optional<nlohmann::ordered_json>>(std::move(config));
}

// Whether `text` takes more than `limit` bytes as UTF-8 (a character takes one to three).
bool storedSizeOver(const QString& text, qsizetype limit) {
    if (text.size() > limit) {
        return true;
    }
    return text.size() > limit / 3 && text.toUtf8().size() > limit;
}

// A cached configuration as read back: the object, its text in UTF-8 for the engine's check, and
// the PolicyOverlayDigest of its routing policy.
struct CachedConfig {
    std::optional<nlohmann::ordered_json> config;
    QByteArray utf8;
    QByteArray overlayDigest;
};

CachedConfig readCachedConfig(const QString& text) {
    CachedConfig read;
    read.utf8 = text.toUtf8();
    read.config = json_read::parseOrdered(read.utf8);
    if (read.config->is_object()) {
        const auto overlay = read.config->find("policy_overlay");
        read.overlayDigest = PolicyOverlayDigest::of(
            overlay != read.config->end() && !overlay->is_null() ? &*overlay : nullptr);
    }
    return read;
}

} // namespace

ConfigFeed::ConfigFeed(SettingsStore& settings, Source source, QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _source(std::move(source))
    , _config(sharedConfigOf(std::nullopt)) {
    _reconnect.setSingleShot(true);
    connect(&_reconnect, &QTimer::timeout, this,
            [this] { fireAndForget(_openStream(), u"openConfigStream"_s); });
    _announcementHold.setSingleShot(true);
    connect(&_announcementHold, &QTimer::timeout, this, [this] {
        if (_announcementPending) {
            _announce();
        }
    });
}

ConfigFeed::~ConfigFeed() = default;

QCoro::Task<> ConfigFeed::load() {
    QPointer self(this);
    _etag = _settings.getString(kConfigEtagKey);
    const std::optional<QString> cached = _settings.getString(kConfigCacheKey);
    if (!cached) {
        co_return;
    }
    // No answer over the limit is ever stored; one that is (written by an older version) would
    // be read at every start before the window shows.
    if (storedSizeOver(*cached, body_limits::kConfiguration)) {
        configLog.line(u"config cache dropped: larger than its limit of %1"_s,
                       body_limits::text(body_limits::kConfiguration));
        _etag.reset();
        removeStored(_settings);
        co_return;
    }
    CachedConfig read;
    try {
        // A cache of thousands of nodes is read off the window's thread.
        auto parse = [text = *cached] { return readCachedConfig(text); };
        // Made outside the await: GCC 12 destroys a capturing temporary there twice.
        auto parsed = offThread(std::move(parse));
        read = co_await std::move(parsed);
    } catch (const std::exception&) {
        read.config.reset();
    }
    if (!self) {
        co_return;
    }
    if (!read.config || !read.config->is_object()) {
        _etag.reset();
        co_return;
    }
    // One kept by an older version, which took any size of key into every server.
    std::optional<QString> refusal = config_bounds::refusalOf(*read.config);
    if (!refusal) {
        refusal = co_await TavrikBridge::verifyConfigUtf8(std::move(read.utf8));
    }
    if (!self) {
        co_return;
    }
    if (refusal) {
        configLog.line(u"config cache rejected: %1"_s, *refusal);
        _etag.reset();
        removeStored(_settings);
    } else {
        _config = sharedConfigOf(std::move(read.config));
        _overlayDigest = std::move(read.overlayDigest);
        ++_revision;
    }
}

// Fetching

QCoro::Task<> ConfigFeed::refresh(ConfigLocation location) {
    co_await _join(std::move(location));
}

QCoro::Task<ConfigSyncOutcome> ConfigFeed::sync(ConfigLocation location) {
    QPointer self(this);
    const quint64 epoch = _epoch;
    const std::optional<ConfigSyncOutcome> outcome = co_await _join(std::move(location));
    if (outcome) {
        co_return *outcome;
    }
    co_return co_await _outcomeOfNewest(self, epoch);
}

QCoro::Task<std::optional<ConfigSyncOutcome>> ConfigFeed::_join(ConfigLocation location) {
    FetchInputs inputs{_epoch, location, _etag};
    // The same question while its answer is on the way (a forced refresh and the binder's own, a
    // stream event during a timed refresh) is asked once.
    if (!_inFlight.isRunning() || inputs != _fetchInputs) {
        _inFlight.forget();
        _fetchInputs = std::move(inputs);
    }
    // `run` calls the factory at once, while this object certainly lives.
    const SharedOperation<std::optional<ConfigSyncOutcome>>::Factory start = [this, location] {
        return _fetch(location);
    };
    return _inFlight.run(start);
}

QCoro::Task<std::optional<ConfigSyncOutcome>> ConfigFeed::_fetch(ConfigLocation location) {
    QPointer self(this);
    const quint64 epoch = _epoch;
    const quint64 fetchNumber = ++_fetches;
    // Another session meanwhile, or overtaken by a newer fetch (a new location among others).
    const auto stale = [&self, epoch, fetchNumber] {
        return !self || self->_epoch != epoch || self->_fetches != fetchNumber;
    };
    // For another session nothing was synced; after a newer fetch, that one's outcome tells.
    const auto dropped = [&self, epoch]() -> std::optional<ConfigSyncOutcome> {
        if (!self || self->_epoch != epoch) {
            return ConfigSyncOutcome::failed;
        }
        return std::nullopt;
    };
    bool rejected = false;
    try {
        ClientConfigBlob blob = co_await _source.fetch(std::move(location), _etag);
        if (stale()) {
            co_return dropped();
        }
        if (!blob.config) {
            _newestOutcome = ConfigSyncOutcome::unchanged;
            markAttempted();
            co_return ConfigSyncOutcome::unchanged;
        }
        std::optional<QString> refusal = config_bounds::refusalOf(*blob.config);
        if (!refusal) {
            refusal = co_await TavrikBridge::verifyConfigUtf8(blob.text);
            if (stale()) {
                co_return dropped();
            }
        }
        if (refusal) {
            _newestOutcome = ConfigSyncOutcome::refused;
            configLog.line(u"config from server rejected: %1"_s, *refusal);
            co_return ConfigSyncOutcome::refused;
        }
        _newestOutcome = ConfigSyncOutcome::applied;
        _apply(std::move(blob));
        co_return ConfigSyncOutcome::applied;
    } catch (const AuthException&) {
        rejected = true;
    } catch (const ApiException& error) {
        // Nothing else would tell why the configuration stopped following the server.
        if (isAnswerTooLarge(error)) {
            configLog.line(u"config from server not taken: %1"_s, error.message());
        }
    } catch (...) {
        // The configuration in force stays.
    }
    if (stale()) {
        co_return dropped();
    }
    if (rejected && co_await _source.rejected()) {
        // The session is gone with it.
        co_return ConfigSyncOutcome::failed;
    }
    if (stale()) {
        co_return dropped();
    }
    _newestOutcome = ConfigSyncOutcome::failed;
    markAttempted();
    co_return ConfigSyncOutcome::failed;
}

void ConfigFeed::_apply(ClientConfigBlob blob) {
    // Thousands of nodes: moved, not copied, and the ones they replace freed off the window's
    // thread.
    releaseOffThread(std::exchange(_config, sharedConfigOf(std::move(blob.config))));
    ++_revision;
    _etag = blob.etag;
    _overlayDigest = blob.overlayDigest;

    const nlohmann::ordered_json& config = **_config;
    const auto disabled = config.find("policy_disabled");
    const bool policyDisabled =
        disabled != config.end() && disabled->is_boolean() && disabled->get<bool>();
    _enginePolicy.handSoon(
        {policyDisabled, std::move(blob.overlayText), std::move(blob.overlayDigest)});

    // A configuration without a tag must not sit beside the tag of an older one.
    if (blob.etag) {
        logFailedWrite(_settings.setString(kConfigEtagKey, *blob.etag), kConfigEtagKey,
                       accountPrint);
    } else {
        logFailedWrite(_settings.remove(kConfigEtagKey), kConfigEtagKey, accountPrint,
                       SettingsOp::remove);
    }
    logFailedWrite(_settings.setUtf8String(kConfigCacheKey, blob.text), kConfigCacheKey,
                   accountPrint);
    _attempted = true;
    emit changed();
}

QCoro::Task<ConfigSyncOutcome> ConfigFeed::_outcomeOfNewest(QPointer<ConfigFeed> self,
                                                            quint64 epoch) {
    // The newest fetch may be overtaken in turn while it runs.
    while (self && self->_epoch == epoch && self->_inFlight.isRunning()) {
        co_await self->_inFlight.settled();
    }
    if (!self || self->_epoch != epoch) {
        co_return ConfigSyncOutcome::failed;
    }
    co_return self->_newestOutcome;
}

void ConfigFeed::markAttempted() {
    if (!_attempted) {
        _attempted = true;
        emit changed();
    }
}

void ConfigFeed::resetCache() {
    _config = sharedConfigOf(std::nullopt);
    _overlayDigest.clear();
    ++_revision;
    _etag.reset();
    removeStored(_settings);
}

void ConfigFeed::restart() {
    resetCache();
    _attempted = false;
}

void ConfigFeed::dropEtag() {
    _etag.reset();
    logFailedWrite(_settings.remove(kConfigEtagKey), kConfigEtagKey, accountPrint,
                   SettingsOp::remove);
}

void ConfigFeed::sessionChanged() {
    ++_epoch;
}

void ConfigFeed::clear() {
    stopStream();
    sessionChanged();
    _config = sharedConfigOf(std::nullopt);
    _overlayDigest.clear();
    ++_revision;
    _etag.reset();
    _attempted = false;
}

void ConfigFeed::removeStored(SettingsStore& settings) {
    logFailedWrite(settings.remove(kConfigCacheKey), kConfigCacheKey, accountPrint,
                   SettingsOp::remove);
    logFailedWrite(settings.remove(kConfigEtagKey), kConfigEtagKey, accountPrint,
                   SettingsOp::remove);
}

// Event stream

void ConfigFeed::startStream() {
    _streamWanted = true;
    if (!_stream && !_streamOpening) {
        fireAndForget(_openStream(), u"openConfigStream"_s);
    }
}

void ConfigFeed::stopStream() {
    _streamWanted = false;
    _reconnect.stop();
    _stream.reset();
    _announcementHold.stop();
    _announcementPending = false;
}

std::optional<std::chrono::milliseconds> ConfigFeed::reconnectDelay() const {
    if (!_reconnect.isActive()) {
        return std::nullopt;
    }
    return _reconnect.intervalAsDuration();
}

void ConfigFeed::setBackoff(Backoff backoff) {
    _backoff = backoff;
    _nextDelay = backoff.first;
}

QCoro::Task<> ConfigFeed::_openStream() {
    if (!_streamWanted || _stream || _streamOpening) {
        co_return;
    }
    QPointer self(this);
    _streamOpening = true;
    std::unique_ptr<ConfigEventStream> stream;
    bool opened = true;
    try {
        stream = co_await _source.openStream();
    } catch (...) {
        opened = false;
    }
    if (!self) {
        co_return;
    }
    _streamOpening = false;
    if (!opened) {
        _scheduleReconnect();
        co_return;
    }
    if (!stream || !_streamWanted || _stream) {
        co_return;
    }
    _stream = std::move(stream);
    ConfigEventStream* subscribed = _stream.get();
    connect(subscribed, &ConfigEventStream::eventReceived, this, &ConfigFeed::_onStreamEvent);
    // A stream that is over is deleted here, from its own signal, which it allows.
    connect(subscribed, &ConfigEventStream::failed, this, &ConfigFeed::_scheduleReconnect);
    connect(subscribed, &ConfigEventStream::finished, this, &ConfigFeed::_scheduleReconnect);
    subscribed->listen();
}

void ConfigFeed::_onStreamEvent() {
    _nextDelay = _backoff.first;
    // A flood of events (a broken server, a middlebox) would otherwise cost a fetch each.
    if (_announcementHold.isActive()) {
        _announcementPending = true;
        return;
    }
    _announce();
}

void ConfigFeed::_announce() {
    _announcementPending = false;
    _announcementHold.start(_announcementSpacing);
    emit changeAnnounced();
}

void ConfigFeed::setAnnouncementSpacing(std::chrono::milliseconds spacing) {
    _announcementSpacing = spacing;
}

void ConfigFeed::_scheduleReconnect() {
    _stream.reset();
    if (!_streamWanted) {
        return;
    }
    _reconnect.stop();
    _reconnect.start(_nextDelay);
    _nextDelay = std::clamp(_nextDelay * 2, _backoff.first, _backoff.last);
}
