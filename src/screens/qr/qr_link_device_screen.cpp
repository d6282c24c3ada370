/*
 * Supplies QrCodePage with hand-off links: _request has the account provider create a hand-off,
 * then turns its nonce into the link and its lifetime into a deadline.
 */
#include "screens/qr/qr_link_device_screen.h"

#include "l10n/app_localizations.h"
#include "screens/qr/warning_box.h"
#include "services/account/account_provider.h"
#include "toolkit/providers.h"
#include "toolkit/themed_label.h"
#include "util/qr_links.h"

using namespace Qt::StringLiterals;

QrLinkDeviceScreen::QrLinkDeviceScreen(QWidget* parent)
    : QrCodePage({u"link-device"_s, u"ready"_s, &AppLocalizations::linkDeviceTitle,
                  &AppLocalizations::linkDeviceExplain, &AppLocalizations::linkDeviceExpiredBody,
                  48},
                 parent) {
    setObjectName(u"QrLinkDeviceScreen"_s);
    auto* warning = new WarningBox(&AppLocalizations::linkDeviceWarning);
    warning->label()->setObjectName(u"link-device-warning"_s);
    addUnderCountdown(16, warning);
}

// The account is set first, because the base class's attach starts the first request, which uses
// it.
void QrLinkDeviceScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    QrCodePage::attach(providers);
}

QCoro::Task<std::optional<QrCodePage::Offer>> QrLinkDeviceScreen::_request() {
    // Taken before the wait, since the page may be gone when the answer comes; the code after it
    // works with locals only.
    const Clock& clock = this->clock();
    const WebHandoff handoff = co_await _account->createWebHandoff();
    // Counted from the answer's arrival on this machine.
    co_return Offer{qrHandoffLink(handoff.nonce), handoff.nonce, clock.monotonicNow() + handoff.ttl,
                    handoff.ttl};
}
