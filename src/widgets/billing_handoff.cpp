/*
 * Opens the billing pages and falls back step by step. A signed-in user gets a one-time link;
 * without one the site's start address is used, and if no browser opens, that address goes to the
 * clipboard and into a message. The function suspends only while it waits for the link, and the
 * objects it needs afterwards may be gone by then, hence the guards.
 */
#include "widgets/billing_handoff.h"

#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "platform/url_opener.h"
#include "services/account/account_provider.h"
#include "toolkit/message_host.h"
#include "toolkit/providers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog handoffLog{u"[billing_handoff] "_s};

} // namespace

// Only an exact "/api" ending is removed; "/api/" stays as it is.
QString billingBaseAddress(const QString& buildBaseUrl) {
    QString base = buildBaseUrl;
    if (base.endsWith(u"/api"_s)) {
        base.chop(4);
    }
    return base;
}

std::optional<QUrl> billingLinkFromServer(const QUrl& link) {
    if (!link.isValid() || link.scheme().compare(u"https"_s, Qt::CaseInsensitive) != 0 ||
        link.host().isEmpty()) {
        return std::nullopt;
    }
    return link;
}

// The path is taken by value, so the coroutine owns its copy while it is suspended.
QCoro::Task<> openBillingHandoff(QWidget* context, QString returnPath) {
    const QPointer<QWidget> guard(context);
    Providers* providers = context ? Providers::of(context) : nullptr;
    if (!providers) {
        co_return;
    }
    AccountProvider& account = providers->get<AccountProvider>();
    UrlOpener& opener = providers->get<UrlOpener>();
    const QPointer<AccountProvider> accountGuard(&account);
    // Read before the wait, so the fallback does not depend on the provider later.
    const QString base = billingBaseAddress(account.defaultBaseUrl());

    std::optional<QUrl> address;
    if (account.signedIn()) {
        try {
            const WebHandoff handoff = co_await account.createWebHandoff(returnPath);
            // A one-time link that is no https address is refused like a failed hand-off: the
            // browser gets the start address instead.
            address = billingLinkFromServer(handoff.handoffUrl);
            if (!address) {
                handoffLog.line(u"one-time link refused: not an https address"_s);
            }
        } catch (const std::exception& error) {
            // A failed request is only logged; the address stays empty and the fallback below
            // takes over.
            handoffLog.line(u"no one-time link: "_s + QString::fromUtf8(error.what()));
        }
        // The provider outlives every window's widgets; the window may be gone.
        if (!accountGuard) {
            co_return;
        }
    }
    if (!address && !base.isEmpty()) {
        const QUrl fallback(base, QUrl::StrictMode);
        // QUrl also accepts relative text as valid, so the scheme is checked separately.
        if (fallback.isValid() && !fallback.scheme().isEmpty()) {
            address = fallback;
        }
    }
    bool opened = false;
    if (address) {
        // An exception from the opener counts as a browser that did not open, so the clipboard
        // step still runs.
        try {
            opened = opener.open(*address);
        } catch (const std::exception& error) {
            handoffLog.line(u"browser failed: "_s + QString::fromUtf8(error.what()));
        }
    }
    if (opened) {
        co_return;
    }
    // Copying needs no widget, so it comes before the window check and works even when the window
    // has closed.
    if (!base.isEmpty()) {
        QGuiApplication::clipboard()->setText(base);
    }
    if (!guard) {
        co_return;
    }
    // Both are looked up through the widget only now, after the guard has shown that it still
    // exists.
    const AppLocalizations* t = AppLocalizations::of(guard);
    MessageHost* host = MessageHost::of(guard);
    if (t && host) {
        host->showMessage(t->couldNotOpenBrowser(base));
    }
}
