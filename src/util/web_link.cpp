/*
 * Passes a server's text on as a QUrl only when strict parsing, the scheme test and
 * UrlOpener::isAllowed() all accept it.
 */
#include "util/web_link.h"

#include "platform/url_opener.h"

std::optional<QUrl> webLinkFromServer(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // QUrl keeps schemes in lower case.
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        !UrlOpener::isAllowed(url)) {
        return std::nullopt;
    }
    return url;
}
