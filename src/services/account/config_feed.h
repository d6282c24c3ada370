#pragma once

#include "core/async/shared_operation.h"
#include "services/account/account_service.h"
#include "services/account/config_event_stream.h"
#include "services/account/engine_policy_overlay.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SettingsStore;

// How a configuration sync ended, for a caller that tells the user.
enum class ConfigSyncOutcome {
    // A new configuration is in force.
    applied,
    // The server answered that the configuration in force is current (304).
    unchanged,
    // The engine refused the server's configuration; the previous one stays in force.
    refused,
    // No configuration came: signed out, unreachable, a server error, a rejected session.
    failed,
};

// The signed-in account's client configuration: the last one the engine accepted, with its entity
// tag, both cached in the settings for the next start, and the server's event stream that
// announces its changes.
//
// A sync asks with the tag of the configuration in force, so an unchanged one costs a 304. Only
// the newest sync applies its answer: one overtaken by a newer sync (a new location among
// others) or by a change of session is dropped. A sync while another with the same location and
// tag is on its way joins it.
//
// The stream, while it is wanted, is reopened after it fails or ends, after a delay that doubles
// from the first step to at most the last; only an event brings it back to the first step. Its
// events announce a change at most once a spacing (setAnnouncementSpacing).
//
// The settings store must outlive this object.
class ConfigFeed : public QObject {
    Q_OBJECT

public:
    // How the feed reaches the account. Each function is called only while the feed lives.
    struct Source {
        // Asks for the configuration of `location`, with `etag` as If-None-Match, for the session
        // of the moment. Fails with AuthException when the session is refused.
        std::function<QCoro::Task<ClientConfigBlob>(ConfigLocation location,
                                                    std::optional<QString> etag)>
            fetch;
        // A fetch was refused with AuthException: decides whether that drops the session, and
        // yields true when it did.
        std::function<QCoro::Task<bool>()> rejected;
        // The event stream of the session of the moment, not yet listened to; none when there is
        // no session. A failure (the session could not be renewed) counts as a broken stream.
        std::function<QCoro::Task<std::unique_ptr<ConfigEventStream>>()> openStream;
    };

    struct Backoff {
        std::chrono::milliseconds first{std::chrono::seconds(1)};
        std::chrono::milliseconds last{std::chrono::seconds(30)};
    };

    ConfigFeed(SettingsStore& settings, Source source, QObject* parent = nullptr);
    ~ConfigFeed() override;

    // The cached configuration and its tag, read once at start. A cache that the engine refuses
    // is logged ("config cache rejected: ...") and removed with its tag, and so is one larger than
    // an answer of the configuration may be ("config cache dropped: ..."); one that cannot be read
    // is not used and its tag is forgotten. Does not notify.
    QCoro::Task<> load();

    // Member order as the server wrote it.
    const std::optional<nlohmann::ordered_json>& config() const { return *_config; }
    // The same, for a reader that works on it off the window's thread: a configuration is
    // replaced, never changed, and lives while a reader holds it.
    using SharedConfig = std::shared_ptr<const std::optional<nlohmann::ordered_json>>;
    const SharedConfig& sharedConfig() const { return _config; }
    const std::optional<QString>& etag() const { return _etag; }
    // The routing policy as the engine holds it: the configuration's, and the account's own after
    // a save of the rules.
    EnginePolicyOverlay& enginePolicy() { return _enginePolicy; }
    // The PolicyOverlayDigest of the configuration's "policy_overlay"; empty without a
    // configuration.
    const QByteArray& policyOverlayDigest() const { return _overlayDigest; }
    // Moves on whenever `config` becomes another one (or none).
    quint64 revision() const { return _revision; }
    // A sync has finished for this session with a configuration, a 304 or a failure (a
    // configuration that the engine refused does not count).
    bool attempted() const { return _attempted; }

    // Fetches the configuration of `location`. An accepted one is put in force, its routing
    // policy handed to the engine, it and its tag are cached, and listeners are told; a refused
    // one is logged ("config from server rejected: ...") and changes nothing, as does one larger
    // than its limit ("config from server not taken: ..."). Ends when its own
    // answer has landed, applied or dropped. Never throws.
    QCoro::Task<> refresh(ConfigLocation location);
    // `refresh`, telling how it ended. One whose answer a newer fetch overtook tells how the
    // newest ends; one overtaken by a change of session yields `failed`. Never throws.
    QCoro::Task<ConfigSyncOutcome> sync(ConfigLocation location);
    // Counts a sync as finished (signed out, there is nothing to fetch); notifies when it was
    // not.
    void markAttempted();
    // The configuration and its tag are none, in memory and in the settings. Does not notify.
    void resetCache();
    // `resetCache`, and no sync counts as finished: the next one starts from nothing. Does not
    // notify.
    void restart();
    // Forgets the tag, in memory and in the settings, so that the next sync gives a full
    // configuration (another location was chosen).
    void dropEtag();
    // A new session began: answers on their way belong to the session before and are dropped.
    void sessionChanged();
    // Signed out: the stream is stopped, the configuration and its tag are none and no sync
    // counts as finished, in memory only; answers on their way are dropped. Does not notify.
    void clear();
    // Removes a cached configuration and its tag from `settings`: a sign-out finishes it even when
    // the feed is gone meanwhile.
    static void removeStored(SettingsStore& settings);

    // Wants the event stream: opens it unless it is open or opening.
    void startStream();
    // No stream, no reconnect pending, and none scheduled later.
    void stopStream();
    bool streamWanted() const { return _streamWanted; }
    bool streamSubscribed() const { return _stream != nullptr; }
    // The delay of the reconnect that is pending, if any.
    std::optional<std::chrono::milliseconds> reconnectDelay() const;
    // Also brings the next delay back to the first step.
    void setBackoff(Backoff backoff);
    // The first event announces a change at once; the ones after it, up to `spacing` later,
    // announce one more change at its end. A flood of events thus costs a refresh per spacing,
    // and the last event of it is never left without one.
    static constexpr std::chrono::milliseconds kAnnouncementSpacing{std::chrono::seconds(5)};
    void setAnnouncementSpacing(std::chrono::milliseconds spacing);

signals:
    void changed();
    // The server announced a change of the configuration (at most once a spacing).
    void changeAnnounced();

private:
    // The fetch of `location`, joining the one on its way when it asks the same.
    QCoro::Task<std::optional<ConfigSyncOutcome>> _join(ConfigLocation location);
    // How the fetch ended; none when a newer fetch overtook it.
    QCoro::Task<std::optional<ConfigSyncOutcome>> _fetch(ConfigLocation location);
    // Puts an accepted configuration in force, caches it and notifies.
    void _apply(ClientConfigBlob blob);
    // The outcome of an overtaken sync: how the newest sync of the same session ends.
    static QCoro::Task<ConfigSyncOutcome> _outcomeOfNewest(QPointer<ConfigFeed> self,
                                                           quint64 epoch);
    QCoro::Task<> _openStream();
    void _onStreamEvent();
    void _announce();
    void _scheduleReconnect();

    SettingsStore& _settings;
    const Source _source;

    SharedConfig _config;
    QByteArray _overlayDigest;
    quint64 _revision = 0;
    std::optional<QString> _etag;
    bool _attempted = false;

    // Moves on with every change of session: an answer of an older epoch belongs to a session
    // that is gone.
    quint64 _epoch = 0;
    // Moves on with every fetch started: only the newest one may apply its answer.
    quint64 _fetches = 0;
    // How the newest fetch that settled ended, for the syncs it overtook.
    ConfigSyncOutcome _newestOutcome = ConfigSyncOutcome::failed;
    // What the running fetch asks with: a sync with the same inputs joins it.
    struct FetchInputs {
        quint64 epoch = 0;
        ConfigLocation location;
        std::optional<QString> etag;
        bool operator==(const FetchInputs&) const = default;
    };
    FetchInputs _fetchInputs;
    SharedOperation<std::optional<ConfigSyncOutcome>> _inFlight;

    Backoff _backoff;
    std::chrono::milliseconds _nextDelay{_backoff.first};
    std::unique_ptr<ConfigEventStream> _stream;
    QTimer _reconnect;
    std::chrono::milliseconds _announcementSpacing{kAnnouncementSpacing};
    QTimer _announcementHold;
    bool _announcementPending = false;
    bool _streamWanted = false;
    bool _streamOpening = false;
    EnginePolicyOverlay _enginePolicy;
};
