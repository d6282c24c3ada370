#pragma once

#include "screens/routes/location_list_model.h"
#include "services/account/records/location_records.h"
#include "services/routing/location_selection.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AccountProvider;
class AutoFilterCard;
class CountryListView;
class PaintedButton;
class PingButton;
class QLabel;
class QPushButton;
class QScrollArea;
class SpinnerView;
class ThemedLabel;
class TunnelProvider;

// The locations segment of the routes screen: one scrolling list with the automatic choice, a
// hint, the latency refresh, then the account's location list (a spinner while it loads, a retry
// when it failed, a text when it is empty) as the automatic-exit filter and the country cards.
// A choice is stored on the account; with the tunnel up the configuration is fetched again and
// the tunnel reconnects, otherwise a short message says it applies at the next connect.
//
// The list is read from the account once, when the view is made (the cached list when there is
// one), and again only on a retry. Latencies measured here live as long as the view. It
// follows the account and the tunnel at once: choice marks, the plan, the filter.
class LocationsView : public QWidget {
    Q_OBJECT

public:
    LocationsView(AccountProvider& account, TunnelProvider& tunnel, QWidget* parent = nullptr);
    ~LocationsView() override;

    LocationListModel& model() { return _model; }
    CountryListView* countryList() const { return _list; }
    bool isPinging() const { return _pinging; }

    // Applies a choice: stores it, pins `pinHost` (or clears the pin) and reconnects a running
    // tunnel, else tells that it applies on connect.
    void _apply(LocationSelection selection, QString label, std::optional<QString> pinHost);
    // Measures every server of the list, six at a time.
    QCoro::Task<> _refreshPings();
    // Fetches the location list again.
    void _reload();

private:
    struct Load;

    static QCoro::Task<> _runLoad(QPointer<LocationsView> view, QPointer<AccountProvider> account,
                                  std::shared_ptr<Load> load, bool force);
    static QCoro::Task<> _applyChoice(QPointer<LocationsView> view,
                                      QPointer<AccountProvider> account,
                                      QPointer<TunnelProvider> tunnel, LocationSelection selection,
                                      QString label, std::optional<QString> pinHost);
    void _startLoad(bool force);
    void _showLoad();
    void _setPinging(bool pinging);
    void _refresh();
    void _retranslate();
    void _pickCountry(int country);
    void _pickServer(int country, int server);

    AccountProvider* const _account;
    TunnelProvider* const _tunnel;
    std::shared_ptr<Load> _load;
    LocationListModel _model;
    bool _pingRequested = false;
    bool _pinging = false;

    QScrollArea* _scroll;
    PaintedButton* _auto;
    ThemedLabel* _hint;
    PingButton* _pingButton;
    SpinnerView* _spinner;
    QWidget* _failed;
    QLabel* _failedText;
    QPushButton* _retry;
    ThemedLabel* _empty;
    AutoFilterCard* _filter;
    CountryListView* _list;
};
