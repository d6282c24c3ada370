/*
 * Decides by scheme and host whether a URL may carry control-plane requests, and builds the error
 * that names a refused one.
 */
#include "services/http/insecure_url_error.h"

#include <QHostAddress>

bool allowsControlPlaneRequests(const QUrl& url) {
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    if (url.scheme() != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Only IP literals parse here; any other host name gives a null address and is refused without
    // a DNS lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

InsecureUrlError::InsecureUrlError(const QString& url)
    : std::runtime_error(
          (QStringLiteral("plain http is refused for ") + url + QStringLiteral(": use https"))
              .toStdString())
    , _url(url) {}

QString InsecureUrlError::code() {
    return QStringLiteral("insecure_server_url");
}
