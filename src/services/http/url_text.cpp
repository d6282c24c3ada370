/*
 * Percent-encodes text for URLs through QUrl, with a check for ids on top of the path form.
 */
#include "services/http/url_text.h"

#include <QUrl>

#include <stdexcept>

QString encodeQueryComponent(const QString& text) {
    // toPercentEncoding keeps exactly the unreserved characters; the space goes to "%20" first.
    return QString::fromLatin1(QUrl::toPercentEncoding(text).replace("%20", "+"));
}

QString encodeUriComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}

QString idPathSegment(const QString& id) {
    // The encoding leaves dots alone, so ".." would reach the path unchanged; "a/.." passes, as it
    // becomes "a%2F..".
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) {
        throw std::invalid_argument("not a usable id: \"" + id.toStdString() + "\"");
    }
    return encodeUriComponent(id);
}
