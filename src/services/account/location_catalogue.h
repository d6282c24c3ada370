#pragma once

#include "core/async/shared_operation.h"
#include "services/account/account_service.h"
#include "services/account/records/location_records.h"
#include "services/routing/auto_routing_pref.h"
#include "services/routing/location_selection.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class SessionKeeper;
class SettingsStore;

// The locations the account may use and the user's choice among them: the location tree (the
// account's own locations first), fetched once and shared by every caller while the fetch runs;
// the chosen location, kept across restarts and emptied at sign-out; and the filter of automatic
// exit choice, kept across restarts and sign-outs.
//
// Setting a choice stores it but does not notify: the owner tells its listeners once it has done
// the rest (the configuration of the new location). A fetched tree notifies through `changed`.
//
// The settings store and the keeper must outlive this object.
class LocationCatalogue : public QObject {
    Q_OBJECT

public:
    LocationCatalogue(SettingsStore& settings, SessionKeeper& keeper, QObject* parent = nullptr);
    ~LocationCatalogue() override;

    const LocationSelection& selection() const { return _selection; }
    const AutoRoutingPref& autoRoutingPref() const { return _autoRoutingPref; }
    // None until fetched and after sign-out.
    const std::optional<QList<LocationCountry>>& locations() const { return _locations; }
    // The selection as the configuration request sends it.
    ConfigLocation chosenLocation() const;

    // The stored selection and preference; a missing or unreadable one is the default.
    void loadPreferences();
    // Stores the selection, or removes it when empty.
    void setSelection(LocationSelection selection);
    // Stores the preference, or removes it when it is the default.
    void setAutoRoutingPref(AutoRoutingPref pref);

    // The tree, fetched once and shared by every caller while the fetch runs (a forced call
    // included); `force` fetches it again. Signed out: an empty list. A failure of the list of all
    // locations is passed on; the account's own locations are left out when they fail. A tree
    // that lands after its session is gone is not kept (an empty list).
    QCoro::Task<QList<LocationCountry>> ensure(bool force = false);
    // `ensure` with its failure ignored.
    QCoro::Task<> prefetch();
    // The first server of the cached tree whose host is `host` exactly, with its city and country.
    std::optional<LocationPath> lookupByHost(const QString& host) const;

    // Signed out: no selection and no tree, in memory; a fetch on its way is not joined again.
    void clear();
    // Removes a stored selection from `settings`: a sign-out finishes it even when the catalogue is
    // gone meanwhile.
    static void removeStoredSelection(SettingsStore& settings);

signals:
    // A fetched tree is in place.
    void changed();

private:
    QCoro::Task<QList<LocationCountry>> _fetch();

    SettingsStore& _settings;
    SessionKeeper& _keeper;
    LocationSelection _selection;
    AutoRoutingPref _autoRoutingPref;
    std::optional<QList<LocationCountry>> _locations;
    SharedOperation<QList<LocationCountry>> _fetchInFlight;
};
