#pragma once

#include "services/account/records/device_records.h"
#include "toolkit/page.h"

#include <QList>

#include <qcoro/qcorotask.h>

class EntryList;
class PendingLoadView;
class StatusView;

// The devices that the tunnel registered on the account, each with how long ago it was last
// seen; one can be removed (the next connection from it registers it again). Pulling the list
// down, F5 or Ctrl+R reload it.
class DevicesScreen : public Page {
    Q_OBJECT

public:
    explicit DevicesScreen(QWidget* parent = nullptr);

    PendingLoadView* loadView() const { return _load; }
    EntryList* list() const { return _list; }

    // A new load; the spinner shows at once.
    QCoro::Task<> _refresh();
    // Asks, removes, tells how it went, and reloads (a refusal too).
    QCoro::Task<> _remove(TunnelDevice device);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool _show(const QList<TunnelDevice>& devices);
    void _applyTexts();

    PendingLoadView* _load;
    EntryList* _list;
    StatusView* _empty;
    QList<TunnelDevice> _devices;
    bool _started = false;
};
