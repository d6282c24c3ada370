#include "screens/account/devices_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/account/entry_list.h"
#include "screens/account/entry_tile.h"
#include "services/account/account_provider.h"
#include "toolkit/icon_button.h"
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
                    &AppLocalizations::deviceNone, parent) {}

void DevicesScreen::_startLoading(AccountProvider& account) {
    QPointer<AccountProvider> guard = &account;
    loadView()->setLoader<QList<TunnelDevice>>(
        [guard] { return devicesOf(guard); },
        [this](QList<TunnelDevice> devices) { return _show(devices); });
}

bool DevicesScreen::_show(const QList<TunnelDevice>& devices) {
    _devices = devices;
    QList<EntryTile*> tiles;
    for (qsizetype index = 0; index < devices.size(); ++index) {
        const TunnelDevice device = devices[index];
        auto* tile = new EntryTile(Icon(u"devices_other"_s), Icon(u"delete"_s));
        tile->setObjectName(u"device-%1"_s.arg(index));
        tile->actionButton()->setObjectName(u"device-remove"_s);
        connect(tile->actionButton(), &QAbstractButton::clicked, this,
                [this, device] { fireAndForget(_remove(device), u"devices: remove"_s); });
        tiles.append(tile);
    }
    return _showTiles(tiles);
}

void DevicesScreen::_applyTileTexts(const AppLocalizations& t, Clock::WallTime now) {
    const QList<EntryTile*>& tiles = list()->tiles();
    for (qsizetype index = 0; index < tiles.size() && index < _devices.size(); ++index) {
        const QString name = deviceName(_devices[index], t);
        tiles[index]->setTitle(name);
        tiles[index]->setLines({humanDelta(t, _devices[index].lastSeen, now)});
        tiles[index]->setActionLabel(t.deviceRevokeConfirm(), t.deviceRemoveNamed(name));
    }
}

QCoro::Task<> DevicesScreen::_remove(TunnelDevice device) {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        co_return;
    }
    Removal removal{
        ConfirmOptions(t->deviceRevokeTitle(), t->deviceRevokeBody(deviceName(device, *t)),
                       t->deviceRevokeConfirm(), t->cancel(), true),
        &AppLocalizations::deviceRevokeSuccess, &AppLocalizations::deviceRevokeFailed,
        [id = device.id](AccountProvider& account) { return account.deleteDevice(id); }};
    co_await _removeEntry(std::move(removal));
}
