/*
 * Decides by the scheme, and for web links also the host, whether a link may be opened.
 */
#include "platform/url_opener.h"

bool UrlOpener::isAllowed(const QUrl& url, const QStringList& ownSchemes) {
    if (!url.isValid()) {
        return false;
    }
    // QUrl keeps schemes in lower case.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    if (scheme == QLatin1String("mailto")) {
        return true;
    }
    // The caller's list may use capitals: "TG" matches "tg".
    return !scheme.isEmpty() && ownSchemes.contains(scheme, Qt::CaseInsensitive);
}
