#pragma once

#include "screens/account/entry_list_page.h"
#include "services/account/records/device_records.h"
#include "toolkit/entry_list_model.h"

#include <QList>

class IconButton;

// The signed-in sessions of the account: each with its device, browser or client, address and
// how long ago it was used; one can be ended. The QR button approves the sign-in of a new device
// by scanning the code it shows.
class SessionsScreen : public EntryListPage {
    Q_OBJECT

public:
    explicit SessionsScreen(QWidget* parent = nullptr);

    // The icon for a session's user agent: the first of Android, iPhone (or iOS), iPad, Mac,
    // Windows and Linux that it names (letter case ignored), else a generic device.
    static QString platformIconName(const QString& userAgent);

    // Asks, ends the session, tells how it went, and reloads (a refusal too).
    QCoro::Task<> _revoke(DeviceSession session);
    // Scans a new device's sign-in code and asks to approve it; an approval reloads the list.
    QCoro::Task<> _addByQr();

    const QList<DeviceSession>& sessions() const { return _sessions->records(); }

protected:
    void _startLoading(AccountProvider& account) override;
    void _act(int row) override;

private:
    bool _show(QList<DeviceSession> sessions);

    RecordListModel<DeviceSession>* _sessions;
    IconButton* _addButton;
};
