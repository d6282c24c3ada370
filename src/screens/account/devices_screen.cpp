/*
 * Supplies the device-specific parts of an entry list page: how to load the devices, how to draw
 * one, and what to ask and call when one is removed. _startLoading() gives the load view a loader
 * and _show() as receiver; a tap on a row's action goes through _act() to _remove(), and the base
 * class does the asking, reporting and reloading.
 */
#include "screens/account/devices_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/async/off_thread.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "toolkit/pending_load_view.h"
#include "util/relative_time.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

QString deviceName(const TunnelDevice& device, const AppLocalizations& t) {
    return device.name.isEmpty() ? t.deviceUnknown() : device.name;
}

// The account's devices; none once the account is gone. A coroutine of its own rather than a
// lambda's body, so what it uses lives in its frame, not in a lambda its caller may let go.
QCoro::Task<QList<TunnelDevice>> devicesOf(QPointer<AccountProvider> account) {
    if (!account) {
        co_return QList<TunnelDevice>();
    }
    co_return co_await account->listDevices();
}

} // namespace

DevicesScreen::DevicesScreen(QWidget* parent)
    : EntryListPage(u"DevicesScreen"_s, u"devices-empty"_s, &AppLocalizations::myDevices,
                    &AppLocalizations::deviceNone, parent)
    , _devices(new RecordListModel<TunnelDevice>(
          [](const TunnelDevice&) {
              return EntryShape{1, 1, false, false};
          },
          deviceName,
          [this](const TunnelDevice& device, const AppLocalizations& t) {
              // The tip is the same on all rows, whereas the accessible name includes the device,
              // so a screen reader can tell the buttons apart.
              EntryLook look;
              look.icon = Icon(u"devices_other"_s);
              look.title = deviceName(device, t);
              look.lines = {humanDelta(t, device.lastSeen, _now())};
              look.actionTip = t.deviceRevokeConfirm();
              look.actionName = t.deviceRemoveNamed(look.title);
              return look;
          })) {
    _setModel(*_devices, Icon(u"delete"_s));
}

void DevicesScreen::_startLoading(AccountProvider& account) {
    // The loader outlives this call and runs again on reloads, so it holds a weak pointer, not the
    // reference.
    QPointer<AccountProvider> guard = &account;
    loadView()->setLoader<QList<TunnelDevice>>(
        [guard] { return devicesOf(guard); },
        [this](QList<TunnelDevice> devices) { return _show(std::move(devices)); });
}

bool DevicesScreen::_show(QList<TunnelDevice> devices) {
    // Read before the list is moved from.
    const bool any = !devices.isEmpty();
    releaseOffThread(_devices->setRecords(std::move(devices)));
    return any;
}

void DevicesScreen::_act(int row) {
    // With 3 records, rows 0 to 2 pass; -1 and 3 are ignored.
    if (row >= 0 && row < _devices->count()) {
        // _remove() takes its device by value, so a reload during the dialog cannot pull the
        // record from under it.
        fireAndForget(_remove(_devices->records()[row]), u"devices: remove"_s);
    }
}

QCoro::Task<> DevicesScreen::_remove(TunnelDevice device) {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        co_return;
    }
    // The question is worded now; the two results are passed as member pointers and worded after
    // the request, in the language of that moment.
    Removal removal{
        ConfirmOptions(t->deviceRevokeTitle(), t->deviceRevokeBody(deviceName(device, *t)),
                       t->deviceRevokeConfirm(), t->cancel(), true),
        &AppLocalizations::deviceRevokeSuccess, &AppLocalizations::deviceRevokeFailed,
        [id = device.id](AccountProvider& account) { return account.deleteDevice(id); }};
    co_await _removeEntry(std::move(removal));
}
