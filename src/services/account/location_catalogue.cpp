/*
 * Keeps the location tree and the user's choices in memory, with the choices mirrored in the
 * settings store. loadPreferences restores the choices and the setters write them back. ensure
 * answers from the cached tree or joins the shared fetch, which runs under the keeper's access
 * token and is kept only if the session generation is unchanged when it lands. clear empties the
 * memory at sign-out, while the stored selection is removed separately.
 */
#include "services/account/location_catalogue.h"

#include "core/json_read.h"
#include "core/tagged_log.h"
#include "platform/settings_store.h"
#include "services/account/account_print.h"
#include "services/account/account_settings_keys.h"
#include "services/account/session_keeper.h"

#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A stored record read by `read`, or none when it is missing or unreadable.
template <typename T, typename Read>
std::optional<T> readStoredChoice(const SettingsStore& settings, const QString& key, Read read) {
    const std::optional<QString> text = settings.getString(key);
    if (!text) {
        return std::nullopt;
    }
    try {
        return read(json_read::parse(text->toUtf8()));
    } catch (const std::exception&) {
        // The unreadable record stays in the store until a later setter call overwrites or removes
        // it.
        return std::nullopt;
    }
}

// The record stored under `key`, or the key removed when `keep` is false.
template <typename T>
void storeChoice(SettingsStore& settings, const QString& key, const T& value, bool keep) {
    // A missing record stands for the default, which is what loadPreferences makes of an absent
    // key, so a default value needs no record of its own.
    if (!keep) {
        logFailedWrite(settings.remove(key), key, accountPrint, SettingsOp::remove);
        return;
    }
    logFailedWrite(settings.setString(key, QString::fromUtf8(json_read::toText(value.toJson()))),
                   key, accountPrint);
}

// All locations after the account's own; the own ones are left out when they cannot be had.
QCoro::Task<QList<LocationCountry>> fetchLocationTree(std::shared_ptr<AccountService> service,
                                                      QString accessToken) {
    // Asked first and outside the try block: when the full list fails, the whole fetch fails and
    // the account's own locations are not requested. The service is held by a by-value shared_ptr,
    // so it lives through both suspensions.
    const QList<LocationCountry> all = co_await service->getLocations(accessToken);
    QList<LocationCountry> tree;
    try {
        tree = co_await service->getMyLocations(accessToken);
    } catch (...) {
        // Without the own locations the tree is still the whole list.
    }
    // The lists are joined without merging, so a location present in both appears twice, the
    // account's own entry first.
    tree.append(all);
    co_return tree;
}

} // namespace

LocationCatalogue::LocationCatalogue(SettingsStore& settings, SessionKeeper& keeper,
                                     QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _keeper(keeper) {}

LocationCatalogue::~LocationCatalogue() = default;

ConfigLocation LocationCatalogue::chosenLocation() const {
    const LocationSelection& chosen = _selection;
    // Filled by position, so the order here must follow the members of ConfigLocation. A part that
    // is not chosen becomes an empty string.
    return {chosen.country().value_or(QString()),   chosen.city().value_or(QString()),
            chosen.server().value_or(QString()),    chosen.entryCountry().value_or(QString()),
            chosen.entryCity().value_or(QString()), chosen.entryServer().value_or(QString())};
}

void LocationCatalogue::loadPreferences() {
    _selection = readStoredChoice<LocationSelection>(_settings, account_keys::kLocationSelection,
                                                     &LocationSelection::fromJson)
                     .value_or(LocationSelection());
    _autoRoutingPref = readStoredChoice<AutoRoutingPref>(_settings, account_keys::kAutoRoutingPref,
                                                         &AutoRoutingPref::fromJson)
                           .value_or(AutoRoutingPref());
}

void LocationCatalogue::setSelection(LocationSelection selection) {
    _selection = std::move(selection);
    // Written from the member, because the parameter has been moved from.
    storeChoice(_settings, account_keys::kLocationSelection, _selection, !_selection.isEmpty());
}

void LocationCatalogue::setAutoRoutingPref(AutoRoutingPref pref) {
    _autoRoutingPref = std::move(pref);
    storeChoice(_settings, account_keys::kAutoRoutingPref, _autoRoutingPref,
                !_autoRoutingPref.isDefault());
}

QCoro::Task<QList<LocationCountry>> LocationCatalogue::ensure(bool force) {
    // The cache is consulted before the session, so a signed-out caller gets the empty list only
    // once clear has dropped the tree.
    if (!force && _locations) {
        // A copy: QCoro's return_value moves from any non-const lvalue it is given.
        co_return QList<LocationCountry>(*_locations);
    }
    if (!_keeper.signedIn()) {
        co_return QList<LocationCountry>();
    }
    // `run` calls the factory at once, while this object certainly lives.
    const SharedOperation<QList<LocationCountry>>::Factory start = [this] { return _fetch(); };
    co_return co_await _fetchInFlight.run(start);
}

QCoro::Task<QList<LocationCountry>> LocationCatalogue::_fetch() {
    // The catalogue may be destroyed while the fetch is suspended; the pointer then becomes null,
    // and no member may be touched before it is checked.
    QPointer self(this);
    // Taken before the suspension, to be compared with the generation found afterwards. Reading it
    // later would let the tree of one account pass for that of the next.
    const quint64 generation = _keeper.generation();
    const std::shared_ptr<AccountService> service = _keeper.service();
    // A plain lambda, not a coroutine: the service and the token go into by-value parameters of
    // fetchLocationTree, so its suspended frame does not depend on this closure.
    const SessionKeeper::AccessOperation<QList<LocationCountry>> fetch = [service](QString token) {
        return fetchLocationTree(service, std::move(token));
    };
    QList<LocationCountry> tree = co_await _keeper.withAccessToken(fetch);
    // The null check must come first, since the generation is read through the object.
    if (!self || self->_keeper.generation() != generation) {
        // The tree of an account that is gone.
        co_return QList<LocationCountry>();
    }
    // Stored before the signal, so that a listener calling locations() finds the new tree. The
    // result is returned from the local list, so a listener that clears the catalogue does not
    // empty it.
    _locations = tree;
    emit changed();
    co_return tree;
}

QCoro::Task<> LocationCatalogue::prefetch() {
    try {
        co_await ensure();
    } catch (...) {
        // The locations view asks again when it is shown.
    }
}

std::optional<LocationPath> LocationCatalogue::lookupByHost(const QString& host) const {
    if (!_locations) {
        return std::nullopt;
    }
    // Searched in tree order, so a host listed both among the account's own locations and in the
    // full list is found in the account's own entry. The comparison is case-sensitive.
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

void LocationCatalogue::clear() {
    // The automatic routing preference is left alone because it outlives a sign-out. Nothing is
    // emitted here, so views must learn of the emptied state from elsewhere.
    _selection = LocationSelection();
    _locations.reset();
    // Keeps a later sign-in from joining the old account's fetch. If that fetch still lands, the
    // generation check in _fetch decides whether its tree is kept.
    _fetchInFlight.forget();
}

void LocationCatalogue::removeStoredSelection(SettingsStore& settings) {
    logFailedWrite(settings.remove(account_keys::kLocationSelection),
                   account_keys::kLocationSelection, accountPrint, SettingsOp::remove);
}
