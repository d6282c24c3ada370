#include "services/http/url_text.h"

#include <QUrl>

QString encodeQueryComponent(const QString& text) {
    // toPercentEncoding keeps exactly the unreserved characters; the space goes to "%20" first.
    return QString::fromLatin1(QUrl::toPercentEncoding(text).replace("%20", "+"));
}

QString encodeUriComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}
