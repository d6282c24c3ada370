#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>

// Reading the links the client is handed in QR codes. Qt's URL classes normalise what they parse
// and read "+" in a query as a plus sign, so the parts are cut and decoded here.

// A URI reference cut into its five parts (RFC 3986, appendix B), nothing decoded. Lenient about
// the characters inside the parts, strict about the scheme: a ":" before any "/", "?" or "#" must
// close a well-formed scheme, or the text is no URI at all.
struct UriParts {
    // Empty when the reference has none; as written (schemes compare without regard to case).
    QString scheme;
    // After "//", up to the path; none without "//".
    std::optional<QString> authority;
    QString path;
    // After "?", up to the fragment.
    std::optional<QString> query;
    // After "#".
    std::optional<QString> fragment;

    static std::optional<UriParts> split(QStringView text);
};

// "%" and two hexadecimal digits to the byte they stand for, the bytes read as UTF-8; everything
// else is kept ("+" stays a plus sign). None when an escape is malformed or the bytes are not
// UTF-8.
std::optional<QString> percentDecode(QStringView text);

// Every "%" is followed by two hexadecimal digits, as a URI's escapes must be.
bool hasWellFormedEscapes(QStringView text);

// The same with "+" read as a space: the inverse of encodeQueryComponent.
std::optional<QString> decodeQueryComponent(QStringView text);

// The parameters of a query: separated by "&", name and value split at the first "=" and each
// decoded. A name without "=" has an empty value, a later parameter of a name replaces an earlier
// one, a parameter without a name is skipped. None when any part does not decode.
std::optional<QHash<QString, QString>> queryParameters(QStringView query);
