/*
 * Parses JSON text, reads typed values out of the parsed tree and writes trees back as compact
 * text. Broken text is refused with FormatError, while a value of the wrong kind raises TypeError
 * under its key. The readers go through one member lookup that treats a null member like a missing
 * one, so a fallback covers both but never hides a wrong type. Templates hold the logic that the
 * sorted and the order-keeping document share, and the public overloads only forward to them.
 * Pointers and references handed out point into the caller's document and last only as long as it
 * stays unchanged.
 */
#include "core/json_read.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace json_read {

namespace {

template <typename J>
[[noreturn]] void typeError(std::string_view key, std::string_view expected, const J& got) {
    // Names the key and the two kinds but not the value itself, as in "port: expected integer, got
    // string".
    throw TypeError(std::string(key) + ": expected " + std::string(expected) + ", got " +
                    got.type_name());
}

// The structural accessors, for both kinds of document: the ordered one keeps the member order of
// what the server sent and is read in place, without a copy.
template <typename J> const J& requireObjectOf(const J& value, std::string_view what) {
    if (!value.is_object()) {
        typeError(what, "object", value);
    }
    return value;
}

// Gives null for a missing member and for one that is JSON null, so callers can't tell the two
// apart. Asking something that is not an object throws instead of answering "missing".
template <typename J> const J* memberOf(const J& object, std::string_view key) {
    requireObjectOf(object, "value");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

template <typename J> const J* optArrayOf(const J& object, std::string_view key) {
    const J* value = memberOf(object, key);
    if (value && !value->is_array()) {
        typeError(key, "array", *value);
    }
    return value;
}

// Hands out the stored UTF-8 bytes without copying or decoding them; an empty string still gives a
// non-null pointer.
template <typename J> const std::string* optTextOf(const J& object, std::string_view key) {
    const J* value = memberOf(object, key);
    if (!value) {
        return nullptr;
    }
    if (!value->is_string()) {
        typeError(key, "string", *value);
    }
    return &value->template get_ref<const std::string&>();
}

// nlohmann counts unsigned values as integers too, and its parser stores non-negative numbers as
// unsigned. Those need the range check: 9223372036854775807 passes, 9223372036854775808 doesn't
// fit a qint64 and is refused.
bool isInteger(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return true;
    }
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
}

// Call only after isInteger() said yes; the cast from unsigned relies on its range check.
qint64 integerOf(const Json& value) {
    return value.is_number_unsigned() ? static_cast<qint64>(value.get<std::uint64_t>())
                                      : value.get<qint64>();
}

// A scan of the brackets outside strings, far cheaper than the parse it guards. Unbalanced or
// otherwise broken text is left to the parser to refuse.
void checkNesting(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote doesn't end the string
            // and brackets behind it aren't counted.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Exactly kMaxNesting open levels pass; the next opening bracket throws.
            if (++depth > kMaxNesting) {
                throw FormatError("nested deeper than " + std::to_string(kMaxNesting) + " levels");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

// The parser's message, without the text it quotes from around the fault ("last read: '...'",
// "number overflow parsing '...'"): that text may be a stored tunnel key or an answer's token, and
// the message goes to the log. What is left says where the text broke and why.
FormatError formatErrorOf(const nlohmann::detail::exception& e) {
    std::string message = e.what();
    for (const std::string_view quote :
         {std::string_view("; last read: '"), std::string_view(" parsing '")}) {
        // Cuts from the marker to the end, so anything the parser adds after the quoted text goes
        // too: "number overflow parsing '1e999'" becomes "number overflow".
        if (const std::size_t at = message.find(quote); at != std::string::npos) {
            message.resize(at);
        }
    }
    return FormatError(message);
}

} // namespace

// The nesting check comes first, before any tree is built. It also bounds the recursion of
// appendTextOf() when a parsed document is written out again. Empty text and extra text after the
// value are refused by the parser.
Json parse(std::string_view text) {
    checkNesting(text);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw formatErrorOf(e);
    }
}

Json parse(const QByteArray& text) {
    return parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

// Same checks and errors as parse(), but members keep the order they have in the text.
nlohmann::ordered_json parseOrdered(const QByteArray& text) {
    checkNesting(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    try {
        return nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
    } catch (const nlohmann::ordered_json::exception& e) {
        throw formatErrorOf(e);
    }
}

QString decodeUtf8(std::string_view bytes) {
    // Stateless makes a sequence cut off at the end of the input an error, rather than something
    // held back for a following call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy, and converting it to QString is what runs the decoder. With
    // `auto` here, hasError() would be asked before anything was decoded.
    QString text =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) {
        throw FormatError("invalid UTF-8");
    }
    return text;
}

QString decodeUtf8(const QByteArray& bytes) {
    return decodeUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

std::string encodeUtf8(const QString& text) {
    return text.toStdString();
}

// The lenient counterpart of decodeUtf8(): ill-formed bytes become replacement characters instead
// of an exception, and a leading byte order mark stays in the text as U+FEFF.
QString textOf(std::string_view utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

const Json& requireObject(const Json& value, std::string_view what) {
    return requireObjectOf(value, what);
}

const nlohmann::ordered_json& requireObject(const nlohmann::ordered_json& value,
                                            std::string_view what) {
    return requireObjectOf(value, what);
}

const Json* member(const Json& object, std::string_view key) {
    return memberOf(object, key);
}

const nlohmann::ordered_json* member(const nlohmann::ordered_json& object, std::string_view key) {
    return memberOf(object, key);
}

const std::string* optText(const Json& object, std::string_view key) {
    return optTextOf(object, key);
}

const std::string* optText(const nlohmann::ordered_json& object, std::string_view key) {
    return optTextOf(object, key);
}

// Takes the value itself, so a JSON null is a wrong type here, not an absence.
QString asString(const Json& value, std::string_view what) {
    if (!value.is_string()) {
        typeError(what, "string", value);
    }
    return textOf(value.get_ref<const std::string&>());
}

// Refuses a real even when it is whole: 5.0 is stored as floating point and throws.
// truncatedInteger() accepts it.
qint64 asInteger(const Json& value, std::string_view what) {
    if (!isInteger(value)) {
        typeError(what, "integer", value);
    }
    return integerOf(value);
}

// The fallback stands in only for a missing or null member. An empty string is returned as it is.
QString string(const Json& object, std::string_view key, const QString& fallback) {
    const Json* value = member(object, key);
    return value ? asString(*value, key) : fallback;
}

std::optional<QString> optString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    return asString(*value, key);
}

// A null member is reported as "required", the same as a missing one.
QString requireString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) {
        throw TypeError(std::string(key) + ": required");
    }
    return asString(*value, key);
}

qint64 integer(const Json& object, std::string_view key, qint64 fallback) {
    return optInteger(object, key).value_or(fallback);
}

std::optional<qint64> optInteger(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    return asInteger(*value, key);
}

qint64 requireInteger(const Json& object, std::string_view key) {
    const auto value = optInteger(object, key);
    if (!value) {
        throw TypeError(std::string(key) + ": required");
    }
    return *value;
}

// Accepts reals as well and drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. Values
// outside the range of qint64 are clamped to its nearest end.
qint64 truncatedInteger(const Json& object, std::string_view key, qint64 fallback) {
    const Json* value = member(object, key);
    if (!value) {
        return fallback;
    }
    // Integers skip the double below, which can't hold every whole number above 2^53 exactly.
    if (isInteger(*value)) {
        return integerOf(*value);
    }
    if (!value->is_number()) {
        typeError(key, "number", *value);
    }
    const double real = value->get<double>();
    // The bound is 2^63, one above the largest qint64, which a double can't represent. Casting a
    // double that large would be undefined, so it is caught first; an unsigned 9223372036854775808
    // also arrives here and gives the maximum.
    if (real >= 9.2233720368547758e18) {
        return std::numeric_limits<qint64>::max();
    }
    if (real <= -9.2233720368547758e18) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(std::trunc(real));
}

qint64 requireTruncatedInteger(const Json& object, std::string_view key) {
    // Checked separately because truncatedInteger() would quietly answer its fallback for an
    // absent member.
    if (!member(object, key)) {
        throw TypeError(std::string(key) + ": required");
    }
    return truncatedInteger(object, key);
}

double number(const Json& object, std::string_view key, double fallback) {
    return optNumber(object, key).value_or(fallback);
}

// Integers count as numbers too and are converted to double, so very large ones may be rounded.
std::optional<double> optNumber(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        typeError(key, "number", *value);
    }
    return value->get<double>();
}

bool boolean(const Json& object, std::string_view key, bool fallback) {
    return optBoolean(object, key).value_or(fallback);
}

std::optional<bool> optBoolean(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    // No conversion from other kinds: 0, 1 and "true" all throw.
    if (!value->is_boolean()) {
        typeError(key, "boolean", *value);
    }
    return value->get<bool>();
}

const Json* optObject(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value && !value->is_object()) {
        typeError(key, "object", *value);
    }
    return value;
}

const Json* optArray(const Json& object, std::string_view key) {
    return optArrayOf(object, key);
}

const nlohmann::ordered_json* optArray(const nlohmann::ordered_json& object, std::string_view key) {
    return optArrayOf(object, key);
}

// A missing or null array gives an empty list. One element that is not a string, null included,
// fails the whole call, and the error carries the array's key, not the element's index.
QStringList stringList(const Json& object, std::string_view key) {
    QStringList list;
    if (const Json* array = optArray(object, key)) {
        list.reserve(static_cast<qsizetype>(array->size()));
        for (const Json& element : *array) {
            list.append(asString(element, key));
        }
    }
    return list;
}

namespace {

// The length of the well-formed UTF-8 sequence at `p`, or 0 when it is ill-formed: no overlong
// forms, no surrogates, nothing above U+10FFFF (what nlohmann's serializer accepts).
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    std::size_t length = 0;
    // The range allowed for the second byte; only some lead bytes narrow it.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong, and after 0xED one above 0x9F
        // would be a surrogate: ED A0 80 would spell U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test must stay first: it keeps p[1], and the loop below, from reading past the
    // end.
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

template <typename Number> void appendNumber(Number number, QByteArray& out) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars can't run
    // out of room and its error code needs no look.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    out.append(digits, end - digits);
}

// Writes without any spaces, calling itself once per nesting level. Members come out in the
// document's own iteration order: insertion order for the ordered kind, sorted by key for the
// other.
template <typename J> void appendTextOf(const J& value, QByteArray& out) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::object: {
        out.append('{');
        bool first = true;
        for (const auto& [key, member] : value.template get_ref<const typename J::object_t&>()) {
            // exchange() answers true only on the first round, so commas go between members and an
            // empty object stays "{}".
            if (!std::exchange(first, false)) {
                out.append(',');
            }
            appendString(key, out);
            out.append(':');
            appendTextOf(member, out);
        }
        out.append('}');
        return;
    }
    case Type::array: {
        out.append('[');
        bool first = true;
        for (const J& element : value) {
            if (!std::exchange(first, false)) {
                out.append(',');
            }
            appendTextOf(element, out);
        }
        out.append(']');
        return;
    }
    case Type::string:
        appendString(value.template get_ref<const std::string&>(), out);
        return;
    case Type::boolean:
        out.append(value.template get<bool>() ? "true" : "false");
        return;
    case Type::null:
        out.append("null");
        return;
    case Type::number_integer:
        appendNumber(value.template get<std::int64_t>(), out);
        return;
    case Type::number_unsigned:
        appendNumber(value.template get<std::uint64_t>(), out);
        return;
    case Type::number_float:
    case Type::binary:
    case Type::discarded:
        // Rare here, and their forms (shortest round-trip reals) are nlohmann's own.
        out.append(value.dump());
        return;
    }
}

} // namespace

// Appends the text quoted and escaped. Bytes that need no escape are not copied one by one: `run`
// marks the start of the stretch not yet written, and flush() copies it whole when an escape or
// the end is reached. For a"b it writes a, then the escaped quote, then b.
void appendString(std::string_view utf8, QByteArray& out) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = begin + utf8.size();
    const auto* run = begin;
    const auto flush = [&](const unsigned char* upTo) {
        out.append(reinterpret_cast<const char*>(run), upTo - run);
    };
    // Remembered so that ill-formed text can take back what this call has already appended.
    const qsizetype start = out.size();
    out.append('"');
    for (const unsigned char* p = begin; p < end;) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            const std::size_t length = sequenceLength(p, end);
            if (length == 0) {
                // nlohmann's own failure, with its message.
                out.truncate(start);
                // dump() is strict about UTF-8 by default and throws here, leaving `out` as it was
                // before this call.
                out.append(nlohmann::ordered_json(std::string(utf8)).dump());
                return;
            }
            p += length;
            continue;
        }
        // Everything from 0x20 up except the quote and the backslash may stand as it is, 0x7F
        // included.
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        flush(p);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default: {
            constexpr char kHex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
        // The next stretch starts after the escaped byte, which must not be copied again.
        run = ++p;
    }
    flush(end);
    out.append('"');
}

// Adds to what `out` already holds. If a string inside is ill-formed UTF-8 the exception passes
// through, and the part of the document written before that string stays in `out`.
void appendText(const nlohmann::ordered_json& document, QByteArray& out) {
    appendTextOf(document, out);
}

void appendText(const Json& document, QByteArray& out) {
    appendTextOf(document, out);
}

// Starts from an empty buffer, so a failure leaves the caller no partial text.
QByteArray toText(const nlohmann::ordered_json& document) {
    QByteArray out;
    appendText(document, out);
    return out;
}

} // namespace json_read
