#pragma once

// Shared by the subscription screen and the connect tab's trial and subscription banners.

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// Where the billing pages send the signed-in browser back to.
namespace billing_return {
inline const QString kSubscription = QStringLiteral("/app/subscription");
inline const QString kBilling = QStringLiteral("/app/billing");
} // namespace billing_return

// The web site's start address: the build's control-plane address without its final "/api". A
// server address chosen at run time never changes it, so a user who points the client elsewhere
// is still sent to the service's own pages when no one-time link is granted.
QString billingBaseAddress(const QString& buildBaseUrl);

// A one-time sign-in link as the browser may be given it: https with a host, else none.
std::optional<QUrl> billingLinkFromServer(const QUrl& link);

// Opens the billing pages in the browser: through the control plane's one-time link, signed in,
// landing on `returnPath`; when signed out or when the link is refused or fails, the site's start
// address unsigned. When no browser opens, the start address (never the one-time link, which
// would sign in whoever pastes it) goes to the clipboard and a short message names it; without a
// start address nothing is copied. `context` is any widget of the window; the message is skipped
// when it has gone meanwhile. Never throws.
QCoro::Task<> openBillingHandoff(QWidget* context, QString returnPath);
