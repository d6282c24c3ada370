/*
 * Lists the account's devices as tiles and lets one be removed after a confirmation. The first
 * show event gives the load view a loader that fetches the list and a callback, _show, that turns
 * the result into tiles; _refresh and _remove later ask the view for the same load again. Tiles
 * and _devices are paired by index. Texts and theme-coloured icons are set in _applyTexts, which
 * runs after each load and on a change of language, palette or parent.
 */
#include "screens/devices_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/status_view.h"
#include "util/relative_time.h"
#include "widgets/entry_list.h"
#include "widgets/entry_tile.h"

#include <QEvent>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStatusIconSize = 56;

QString deviceName(const TunnelDevice& device, const AppLocalizations& t) {
    return device.name.isEmpty() ? t.deviceUnknown() : device.name;
}

} // namespace

DevicesScreen::DevicesScreen(QWidget* parent)
    : Page(parent)
    , _load(new PendingLoadView)
    , _list(new EntryList)
    , _empty(new StatusView) {
    setObjectName(u"DevicesScreen"_s);
    _empty->setObjectName(u"devices-empty"_s);
    _load->setContent(_list);
    _load->setEmptyView(_empty);
    setBody(_load);
    _applyTexts();
}

void DevicesScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Show events come again whenever the page reappears, for example after a tab switch; the flag
    // keeps the loader from being installed a second time.
    if (_started) {
        return;
    }
    // The account is found through the window, so the first load starts once the page is in it.
    _started = true;
    QPointer<AccountProvider> account = &providerOf<AccountProvider>(this);
    _load->setLoader<QList<TunnelDevice>>(
        [account]() -> QCoro::Task<QList<TunnelDevice>> {
            // The loader outlives this call and can run again on a refresh, so the provider is
            // held weakly; if it is gone, the result is an empty list.
            if (!account) {
                co_return QList<TunnelDevice>();
            }
            co_return co_await account->listDevices();
        },
        [this](QList<TunnelDevice> devices) { return _show(devices); });
}

void DevicesScreen::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::PaletteChange:
    // The constructor's call may find no catalogue, as the page may not be in a window yet; a new
    // parent is a chance to fill the texts in.
    case QEvent::ParentChange:
        _applyTexts();
        break;
    default:
        break;
    }
    Page::changeEvent(event);
}

bool DevicesScreen::_show(const QList<TunnelDevice>& devices) {
    // Stored before the tiles are built, because _applyTexts reads names and times from _devices
    // by tile index.
    _devices = devices;
    QList<EntryTile*> tiles;
    for (qsizetype index = 0; index < devices.size(); ++index) {
        const TunnelDevice device = devices[index];
        auto* tile = new EntryTile(Icon(u"devices_other"_s), Icon(u"delete"_s));
        tile->setObjectName(u"device-%1"_s.arg(index));
        tile->actionButton()->setObjectName(u"device-remove"_s);
        // The lambda holds its own copy of the device, so a tap removes the one its tile was built
        // for, whatever _devices holds by then.
        connect(tile->actionButton(), &QAbstractButton::clicked, this,
                [this, device] { fireAndForget(_remove(device), u"devices: remove"_s); });
        tiles.append(tile);
    }
    _list->setTiles(tiles);
    _applyTexts();
    return !devices.isEmpty();
}

void DevicesScreen::_applyTexts() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    _empty->setIcon(Icon(u"devices"_s).icon(theme.colors.onSurfaceVariant), kStatusIconSize);
    StatusView* error = _load->errorView();
    error->setIcon(Icon(u"error"_s).icon(theme.colors.error), kStatusIconSize);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    setTitle(t->myDevices());
    _empty->setText(t->deviceNone());
    error->setButton(t->retry(), [this] { fireAndForget(_refresh(), u"devices: retry"_s); });
    const Clock::WallTime now =
        Providers::of(this) ? providerOf<const Clock>(this).wallNow() : Clock::system().wallNow();
    const QList<EntryTile*>& tiles = _list->tiles();
    // Bounded by both lists: with three tiles and two devices, only the first two tiles are
    // filled.
    for (qsizetype index = 0; index < tiles.size() && index < _devices.size(); ++index) {
        tiles[index]->setTitle(deviceName(_devices[index], *t));
        tiles[index]->setLines({humanDelta(*t, _devices[index].lastSeen, now)});
        tiles[index]->setActionLabel(t->deviceRevokeConfirm());
    }
}

QCoro::Task<> DevicesScreen::_refresh() {
    co_await _load->refresh();
}

// The device is taken by value so that it lives in the coroutine's frame across the waits below.
QCoro::Task<> DevicesScreen::_remove(TunnelDevice device) {
    QPointer self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        co_return;
    }
    // Read before the dialog opens, since the dialog takes the focus away from the list.
    const bool fromList = _list->containsFocus();
    const ConfirmOptions question(t->deviceRevokeTitle(),
                                  t->deviceRevokeBody(deviceName(device, *t)),
                                  t->deviceRevokeConfirm(), t->cancel(), true);
    const bool yes = co_await confirm(this, question);
    if (!yes || !self) {
        co_return;
    }
    const bool done = co_await providerOf<AccountProvider>(this).deleteDevice(device.id);
    if (!self) {
        co_return;
    }
    // Read now: a change of language while the dialog or the request was open replaced the
    // catalogue of the tap.
    t = AppLocalizations::of(this);
    if (MessageHost* messages = MessageHost::of(this); messages && t) {
        messages->showMessage(done ? t->deviceRevokeSuccess() : t->deviceRevokeFailed());
    }
    // Reloaded either way: a refusal may mean the device is gone already.
    co_await _load->refresh();
    // The reload replaces the tiles, so focus is put back, but only for someone who started from
    // the list.
    if (self && fromList) {
        _list->focusCurrent();
    }
}
