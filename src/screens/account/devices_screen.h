#pragma once

#include "screens/account/entry_list_page.h"
#include "services/account/records/device_records.h"
#include "toolkit/entry_list_model.h"

#include <QList>

// The devices that the tunnel registered on the account, each with how long ago it was last
// seen; one can be removed (the next connection from it registers it again).
class DevicesScreen : public EntryListPage {
    Q_OBJECT

public:
    explicit DevicesScreen(QWidget* parent = nullptr);

    // Asks, removes, tells how it went, and reloads (a refusal too).
    QCoro::Task<> _remove(TunnelDevice device);

    const QList<TunnelDevice>& devices() const { return _devices->records(); }

protected:
    void _startLoading(AccountProvider& account) override;
    void _act(int row) override;

private:
    bool _show(QList<TunnelDevice> devices);

    RecordListModel<TunnelDevice>* _devices;
};
