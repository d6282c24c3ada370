#pragma once

#include "services/account/records/device_records.h"
#include "toolkit/page.h"

#include <QList>

#include <qcoro/qcorotask.h>

class EntryList;
class IconButton;
class PendingLoadView;
class StatusView;

// The signed-in sessions of the account: each with its device, browser or client, address and
// how long ago it was used; one can be ended. The QR button approves the sign-in of a new device
// by scanning the code it shows. Pulling the list down, F5 or Ctrl+R reload it.
class SessionsScreen : public Page {
    Q_OBJECT

public:
    explicit SessionsScreen(QWidget* parent = nullptr);

    // The icon for a session's user agent: the first of Android, iPhone (or iOS), iPad, Mac,
    // Windows and Linux that it names (letter case ignored), else a generic device.
    static QString platformIconName(const QString& userAgent);

    PendingLoadView* loadView() const { return _load; }
    EntryList* list() const { return _list; }

    QCoro::Task<> _refresh();
    // Asks, ends the session, tells how it went, and reloads (a refusal too).
    QCoro::Task<> _revoke(DeviceSession session);
    // Scans a new device's sign-in code and asks to approve it; an approval reloads the list.
    QCoro::Task<> _addByQr();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool _show(const QList<DeviceSession>& sessions);
    void _applyTexts();

    IconButton* _addButton;
    PendingLoadView* _load;
    EntryList* _list;
    StatusView* _empty;
    QList<DeviceSession> _sessions;
    bool _started = false;
};
