/*
 * Cuts a link into raw parts first and decodes them afterwards, so an escaped delimiter stays data
 * instead of splitting a part. UriParts::split() walks the text from left to right, each part
 * starting where the last one ended. Both public decoders run through decode() and differ only in
 * how they treat "+". Malformed input gives an empty optional, not an exception.
 */
#include "util/uri_parts.h"

#include "core/json_read.h"

#include <QByteArray>

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isScheme(QStringView text) {
    if (text.isEmpty() || !isAsciiLetter(text.front())) {
        return false;
    }
    for (const QChar c : text) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') {
            return false;
        }
    }
    return true;
}

// Gives -1 for anything but a hexadecimal digit; callers test for a negative value.
int hexValue(QChar c) {
    if (isAsciiDigit(c)) {
        return c.unicode() - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c.unicode() - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c.unicode() - u'A' + 10;
    }
    return -1;
}

// Collects bytes and decodes them once at the end, because one character may span several escapes:
// "%D0%B9" is two bytes but one letter. Plain text between escapes is copied in runs, which also
// keeps surrogate pairs whole.
std::optional<QString> decode(QStringView text, bool plusIsSpace) {
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        bytes += text.sliced(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            flushRun(i);
            // An escape cut off by the end of the text also gives -1 here, so text[i + 2] below is
            // read only when it exists.
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
            if (low < 0) {
                return std::nullopt;
            }
            bytes += char(high * 16 + low);
            // Steps over the two digits; the loop's own increment passes the last of them, and the
            // next run starts right after.
            i += 2;
            runStart = i + 1;
        } else if (c == u'+' && plusIsSpace) {
            flushRun(i);
            bytes += ' ';
            runStart = i + 1;
        }
    }
    flushRun(text.size());
    try {
        return json_read::decodeUtf8(bytes);
    } catch (const json_read::FormatError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<UriParts> UriParts::split(QStringView text) {
    UriParts parts;
    qsizetype pos = 0;
    const qsizetype firstDelimiter = [&] {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u':' || text[i] == u'/' || text[i] == u'?' || text[i] == u'#') {
                return i;
            }
        }
        return text.size();
    }();
    // Only a ":" that comes before the other delimiters ends a scheme; in "/a:b" it belongs to the
    // path. A leading ":" leaves an empty scheme, which is refused.
    if (firstDelimiter < text.size() && text[firstDelimiter] == u':') {
        if (!isScheme(text.first(firstDelimiter))) {
            return std::nullopt;
        }
        parts.scheme = text.first(firstDelimiter).toString();
        pos = firstDelimiter + 1;
    }
    const auto findAny = [&](qsizetype from, QStringView delimiters) {
        for (qsizetype i = from; i < text.size(); ++i) {
            if (delimiters.contains(text[i])) {
                return i;
            }
        }
        return text.size();
    };
    if (text.sliced(pos).startsWith(u"//")) {
        const qsizetype end = findAny(pos + 2, u"/?#");
        parts.authority = text.sliced(pos + 2, end - pos - 2).toString();
        pos = end;
    }
    const qsizetype pathEnd = findAny(pos, u"?#");
    parts.path = text.sliced(pos, pathEnd - pos).toString();
    pos = pathEnd;
    if (pos < text.size() && text[pos] == u'?') {
        const qsizetype end = findAny(pos + 1, u"#");
        parts.query = text.sliced(pos + 1, end - pos - 1).toString();
        pos = end;
    }
    // What remains can only start with "#", since the searches above stop there or at the end.
    // Later "#" characters stay in the fragment.
    if (pos < text.size()) {
        parts.fragment = text.sliced(pos + 1).toString();
    }
    return parts;
}

std::optional<QString> percentDecode(QStringView text) {
    return decode(text, false);
}

// Checks the form only: "%FF" passes here, though percentDecode() refuses it as invalid UTF-8.
bool hasWellFormedEscapes(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
                return false;
            }
            i += 2;
        }
    }
    return true;
}

std::optional<QString> decodeQueryComponent(QStringView text) {
    return decode(text, true);
}

// Splitting comes before decoding, so "a=b%26c" is one parameter with the value "b&c", and "a=b=c"
// gives "a" the value "b=c". An entry such as "=x" is skipped before its value is decoded, so a
// bad escape there does not fail the query.
std::optional<QHash<QString, QString>> queryParameters(QStringView query) {
    QHash<QString, QString> parameters;
    for (const QStringView parameter : query.tokenize(u'&')) {
        const qsizetype equals = parameter.indexOf(u'=');
        const QStringView rawName = equals < 0 ? parameter : parameter.first(equals);
        if (rawName.isEmpty()) {
            continue;
        }
        const std::optional<QString> name = decodeQueryComponent(rawName);
        const std::optional<QString> value =
            equals < 0 ? QString() : decodeQueryComponent(parameter.sliced(equals + 1));
        if (!name || !value) {
            return std::nullopt;
        }
        parameters.insert(*name, *value);
    }
    return parameters;
}
