#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Reading wire and stored JSON the way every record of the client does: a missing member or JSON
// null takes its default, a member of another JSON type fails the whole read (TypeError), text that
// is not JSON or not UTF-8 fails as a FormatError. Integers and reals stay apart: 2.0 is not an
// integer.
namespace json_read {

using Json = nlohmann::json;

class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deepest nesting of arrays and objects that a document may have. Copying, comparing and writing
// a document recurse once per level, so a deeper one from a broken or hostile peer (or a damaged
// file) could overflow the stack; real documents stay far below this.
inline constexpr std::size_t kMaxNesting = 512;

// Parses a JSON text; FormatError when it is not JSON (or not valid UTF-8), or nested deeper than
// kMaxNesting. Its message gives the position and the reason, never the text itself.
Json parse(std::string_view text);
Json parse(const QByteArray& text);
// The same, keeping the member order of every object (for documents passed on unchanged).
nlohmann::ordered_json parseOrdered(const QByteArray& text);

// Strict UTF-8: any ill-formed sequence is a FormatError.
QString decodeUtf8(std::string_view bytes);
QString decodeUtf8(const QByteArray& bytes);
std::string encodeUtf8(const QString& text);
// The text of a JSON string value (valid UTF-8), exactly: QString::fromStdString would drop a
// leading U+FEFF as if it were a byte-order mark.
QString textOf(std::string_view utf8);

// The value itself must be an object (TypeError otherwise).
const Json& requireObject(const Json& value, std::string_view what = "value");
const nlohmann::ordered_json& requireObject(const nlohmann::ordered_json& value,
                                            std::string_view what = "value");

// The member, or nullptr when it is missing or null. `object` must be an object.
const Json* member(const Json& object, std::string_view key);
const nlohmann::ordered_json* member(const nlohmann::ordered_json& object, std::string_view key);

// A text member's UTF-8 in place, without a copy; nullptr when missing or null, TypeError for
// another type.
const std::string* optText(const Json& object, std::string_view key);
const std::string* optText(const nlohmann::ordered_json& object, std::string_view key);

QString string(const Json& object, std::string_view key, const QString& fallback = {});
std::optional<QString> optString(const Json& object, std::string_view key);
QString requireString(const Json& object, std::string_view key);

// JSON integers only; a real (even 2.0) is a TypeError.
qint64 integer(const Json& object, std::string_view key, qint64 fallback = 0);
std::optional<qint64> optInteger(const Json& object, std::string_view key);
qint64 requireInteger(const Json& object, std::string_view key);

// Any JSON number, cut toward zero to an integer (2.7 reads 2); clamped to the 64-bit range.
qint64 truncatedInteger(const Json& object, std::string_view key, qint64 fallback = 0);
qint64 requireTruncatedInteger(const Json& object, std::string_view key);

// Any JSON number.
double number(const Json& object, std::string_view key, double fallback = 0);
std::optional<double> optNumber(const Json& object, std::string_view key);

bool boolean(const Json& object, std::string_view key, bool fallback = false);
std::optional<bool> optBoolean(const Json& object, std::string_view key);

// Nested object or array; nullptr when missing or null, TypeError for another type.
const Json* optObject(const Json& object, std::string_view key);
const Json* optArray(const Json& object, std::string_view key);
const nlohmann::ordered_json* optArray(const nlohmann::ordered_json& object, std::string_view key);

// A list of texts; TypeError when the member or any element has another type.
QStringList stringList(const Json& object, std::string_view key);

// Conversions of a single value (not a member).
QString asString(const Json& value, std::string_view what = "value");
qint64 asInteger(const Json& value, std::string_view what = "value");

// A list of records: each element must be an object, read by T::fromJson; a missing or null list
// is empty, any other type (of the list or of an element) a TypeError.
template <typename T> QList<T> objectList(const Json& object, std::string_view key) {
    QList<T> list;
    if (const Json* array = optArray(object, key)) {
        list.reserve(static_cast<qsizetype>(array->size()));
        for (const Json& element : *array) {
            list.append(T::fromJson(requireObject(element, key)));
        }
    }
    return list;
}

// For writers: the UTF-8 text of a document, compact, members in their insertion order. Byte for
// byte what nlohmann's dump() writes, its type_error for a text that is not UTF-8 included, at a
// fraction of its cost: stored lists of thousands of servers are written whole on every change.
QByteArray toText(const nlohmann::ordered_json& document);
// The same text appended to `out`, for writers that put a document together piece by piece; the
// members of a Json object go in key order, as it keeps them.
void appendText(const nlohmann::ordered_json& document, QByteArray& out);
void appendText(const Json& document, QByteArray& out);
// A JSON string of the UTF-8 text `utf8`, quoted and escaped as toText writes strings.
void appendString(std::string_view utf8, QByteArray& out);

} // namespace json_read
