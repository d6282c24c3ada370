/*
 * Checks a JSON text in a single forward pass, using a byte cursor and an explicit stack of open
 * containers instead of a parsed tree. Both public functions build a Scanner for one run; its loop
 * decides what may come next and calls helpers that read a string, number or literal and move the
 * shared cursor past it. A helper that fails does not rewind the cursor, so the first failure has
 * to end the whole scan. Strings are skipped in eight-byte steps and handled singly only at
 * escapes, multibyte characters and the tail.
 */
#include "json_scan.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace tavrik {

namespace {

using Byte = unsigned char;

// Exactly the four characters JSON allows as white space. std::isspace would also take vertical
// tab and form feed, and depends on the locale.
bool isSpace(Byte c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(Byte c) {
    return c >= '0' && c <= '9';
}

// Gives -1 for anything that is not a hex digit, so callers must test the sign before using the
// value; 'c' and 'C' both give 12.
int hexValue(Byte c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The high bit of each of the eight bytes of `word` (in memory order) that is a quote, a backslash,
// a control character or not ASCII: a string's plain run is skipped eight bytes at a time. A byte
// above one that is marked may be marked wrongly, never one below it, so the lowest mark is exact.
std::uint64_t specialBytes(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // Subtracting one sets the high bit of a zero byte (0x00 becomes 0xFF), and `~x` drops bytes
    // whose high bit was set already. The xor below turns the wanted character into zero. The
    // borrow is what causes wrong marks above a true one: in a quote followed by '#', the xor
    // gives 0x00 and 0x01, and the borrow marks the '#' as well.
    const auto zeroIn = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    // A byte below 0x20 wraps around and gets its high bit set: 0x0A - 0x20 gives 0xEA, while 'A'
    // gives 0x21 and stays unmarked. Bytes from 0x80 up are removed here and marked by the plain
    // `word` term below.
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    return (zeroIn(word ^ (ones * '"')) | zeroIn(word ^ (ones * '\\')) | control | word) & highs;
}

// The index in memory order of the first byte marked in `marks`.
int firstMarked(std::uint64_t marks) {
    // `marks` must not be zero, or the result would be 8, past the word. In little-endian order
    // the first byte in memory is the lowest: a mark on byte 2 is bit 23, and 23 / 8 is 2.
    if constexpr (std::endian::native == std::endian::little) {
        return std::countr_zero(marks) / 8;
    } else {
        return std::countl_zero(marks) / 8;
    }
}

// Holds only pointers into the caller's text, which must stay alive during the scan. The cursor is
// not reset, so an instance serves one run.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : _p(reinterpret_cast<const Byte*>(text.data()))
        , _end(_p + text.size()) {}

    // Reads the whole text; `texts`, when given, takes the decoded strings of a top-level array
    // and `allTexts` tells whether every entry of it was one.
    std::optional<JsonOutline> run(std::vector<std::string>* texts, bool& allTexts) {
        allTexts = true;
        // A byte order mark is skipped, as the document parser does.
        if (_end - _p >= 3 && _p[0] == 0xEF && _p[1] == 0xBB && _p[2] == 0xBF) {
            _p += 3;
        }
        JsonOutline outline;
        // The open containers, innermost last: '[' or '{'.
        std::vector<char> open;
        // `member` expects a key and its colon, `value` expects a value, and `afterValue` expects
        // a comma, a matching close or the end of the text. Keeping the nesting in `open` rather
        // than in recursion means deep nesting costs heap, not call stack.
        enum class Next { value, member, afterValue };
        Next next = Next::value;
        for (;;) {
            _skipSpace();
            if (next == Next::member) {
                // Keys are checked but not kept, so duplicate keys in an object go unnoticed.
                if (_p == _end || *_p != '"' || !_string(nullptr)) {
                    return std::nullopt;
                }
                _skipSpace();
                if (_p == _end || *_p != ':') {
                    return std::nullopt;
                }
                ++_p;
                next = Next::value;
                continue;
            }
            if (next == Next::afterValue) {
                if (open.empty()) {
                    // Only white space may follow the top-level value, so "1 2" is refused here.
                    if (_p != _end) {
                        return std::nullopt;
                    }
                    return outline;
                }
                if (_p == _end) {
                    return std::nullopt;
                }
                const Byte c = *_p++;
                if (c == ',') {
                    // A comma commits to another member or value, and neither state accepts a
                    // closing bracket, so "[1,]" and a trailing comma in an object are refused.
                    next = open.back() == '{' ? Next::member : Next::value;
                } else if ((c == ']' && open.back() == '[') || (c == '}' && open.back() == '{')) {
                    open.pop_back();
                } else {
                    return std::nullopt;
                }
                continue;
            }
            if (_p == _end) {
                return std::nullopt;
            }
            // Taken before this value is itself pushed, so only direct entries of the top-level
            // array count: "[1,[2,3]]" has two.
            const bool entry = open.size() == 1 && open.front() == '[';
            if (open.empty()) {
                // Recorded before the value is checked. A wrong first character does no harm,
                // because the scan then fails and the outline is not returned.
                outline.kind = static_cast<char>(*_p);
            }
            if (entry) {
                ++outline.elements;
            }
            const Byte c = *_p;
            next = Next::afterValue;
            if (c == '"') {
                std::string* decoded = nullptr;
                // Once an entry is not a text, later strings are still checked but no longer
                // decoded, since the list can no longer be used.
                if (entry && texts && allTexts) {
                    decoded = &texts->emplace_back();
                }
                if (!_string(decoded)) {
                    return std::nullopt;
                }
                continue;
            }
            if (entry) {
                allTexts = false;
            }
            if (c == '{' || c == '[') {
                ++_p;
                _skipSpace();
                // An empty container is closed on the spot and never enters the stack. This is the
                // only place where a close may directly follow the opening bracket.
                const Byte close = c == '{' ? '}' : ']';
                if (_p != _end && *_p == close) {
                    ++_p;
                } else {
                    open.push_back(static_cast<char>(c));
                    next = c == '{' ? Next::member : Next::value;
                }
                continue;
            }
            // Anything unrecognised goes to _number(), which refuses it if it is none. A literal
            // with letters stuck to it, such as "truex", passes here and fails in the afterValue
            // step.
            const bool read = c == 't'   ? _literal("true")
                              : c == 'f' ? _literal("false")
                              : c == 'n' ? _literal("null")
                                         : _number();
            if (!read) {
                return std::nullopt;
            }
        }
    }

private:
    void _skipSpace() {
        while (_p != _end && isSpace(*_p)) {
            ++_p;
        }
    }

    bool _literal(const char* word) {
        const std::size_t length = std::strlen(word);
        // The length is compared first so that memcmp does not read past the end of the text.
        if (static_cast<std::size_t>(_end - _p) < length || std::memcmp(_p, word, length) != 0) {
            return false;
        }
        _p += length;
        return true;
    }

    bool _digits() {
        if (_p == _end || !isDigit(*_p)) {
            return false;
        }
        while (_p != _end && isDigit(*_p)) {
            ++_p;
        }
        return true;
    }

    // Needs at least one byte at the cursor. A leading zero ends the integer part, so for "01" the
    // 1 is left over and refused by the caller's next step. A point or an exponent must be
    // followed by digits.
    bool _number() {
        const Byte* start = _p;
        if (*_p == '-') {
            ++_p;
        }
        if (_p == _end) {
            return false;
        }
        if (*_p == '0') {
            ++_p;
        } else if (!_digits()) {
            return false;
        }
        const Byte* integerEnd = _p;
        if (_p != _end && *_p == '.') {
            ++_p;
            if (!_digits()) {
                return false;
            }
        }
        bool exponent = false;
        if (_p != _end && (*_p == 'e' || *_p == 'E')) {
            exponent = true;
            ++_p;
            if (_p != _end && (*_p == '+' || *_p == '-')) {
                ++_p;
            }
            if (!_digits()) {
                return false;
            }
        }
        // The document parser refuses a number too large for a double; only an exponent or more
        // than 308 digits before the point can make one.
        return (!exponent && integerEnd - start <= 309) || _finite(start, integerEnd);
    }

    // Whether the number from `start` to here is within the range of a double (one too small for
    // it reads as zero, as the document parser takes it).
    bool _finite(const Byte* start, const Byte* integerEnd) const {
        const auto* last = reinterpret_cast<const char*>(_p);
        double value = 0;
        // from_chars reports the same error for a number too large and one too small, so the code
        // below has to tell them apart.
        if (std::from_chars(reinterpret_cast<const char*>(start), last, value).ec !=
            std::errc::result_out_of_range) {
            return true;
        }
        // Out of range either way: too large when its first significant digit, moved by the
        // exponent, stands at the units or above them.
        const Byte* mark = std::find_if(start, _p, [](Byte c) { return c == 'e' || c == 'E'; });
        const Byte* digit = *start == '-' ? start + 1 : start;
        while (digit != mark && (*digit == '0' || *digit == '.')) {
            ++digit;
        }
        if (digit == mark) {
            return true;
        }
        // The power of ten of the first significant digit: 2 for "123.4", -3 for "0.005". Adding
        // the exponent decides the case: "1e-400" gives -400 and is accepted, "0.001e400" gives
        // 397 and is refused.
        const long long place =
            digit < integerEnd ? (integerEnd - digit) - 1 : -(digit - integerEnd);
        long long power = 0;
        if (mark != _p) {
            const auto* exponent = reinterpret_cast<const char*>(mark + 1);
            // from_chars takes a minus sign but not a plus sign.
            if (*exponent == '+') {
                ++exponent;
            }
            if (std::from_chars(exponent, last, power).ec == std::errc::result_out_of_range) {
                power = *exponent == '-' ? -1'000'000 : 1'000'000;
            }
        }
        return place + power < 0;
    }

    // Four hex digits after "\u".
    bool _hex4(unsigned& value) {
        if (_end - _p < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(_p[i]);
            if (digit < 0) {
                return false;
            }
            // Each digit shifts the earlier ones up by four bits: "20AC" goes 2, 32, 522, 8364,
            // which is 0x20AC.
            value = value * 16 + static_cast<unsigned>(digit);
        }
        _p += 4;
        return true;
    }

    // Writes one to four bytes depending on the size of the code: 0xE9 becomes C3 A9. Lone
    // surrogates must not reach this, and _escape() refuses them beforehand.
    static void _appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // After the backslash.
    bool _escape(std::string* out) {
        if (_p == _end) {
            return false;
        }
        const Byte c = *_p++;
        char plain = 0;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            plain = static_cast<char>(c);
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u': {
            unsigned code = 0;
            if (!_hex4(code)) {
                return false;
            }
            // A low surrogate is valid only as the second half of a pair, which the branch below
            // consumes.
            if (code >= 0xDC00 && code <= 0xDFFF) {
                return false;
            }
            if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low = 0;
                if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') {
                    return false;
                }
                _p += 2;
                if (!_hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                    return false;
                }
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out) {
                _appendUtf8(*out, code);
            }
            return true;
        }
        default:
            return false;
        }
        if (out) {
            out->push_back(plain);
        }
        return true;
    }

    // One character of two to four bytes, as Unicode allows them (no overlong forms, no
    // surrogates, nothing past U+10FFFF).
    bool _multibyte() {
        const Byte lead = *_p;
        int continuation = 0;
        Byte low = 0x80;
        Byte high = 0xBF;
        // Leads C0 and C1 could only begin overlong forms, so the range starts at C2. The narrowed
        // bounds apply to the second byte alone: after E0 it starts at A0, after ED it stops at 9F
        // to keep surrogates out, after F0 it starts at 90, and after F4 it stops at 8F.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The lead byte counts too, so a character with two continuation bytes needs three bytes
        // left.
        if (_end - _p <= continuation) {
            return false;
        }
        if (_p[1] < low || _p[1] > high) {
            return false;
        }
        for (int i = 2; i <= continuation; ++i) {
            if (_p[i] < 0x80 || _p[i] > 0xBF) {
                return false;
            }
        }
        _p += continuation + 1;
        return true;
    }

    // At the opening quote; `out`, when given, takes the decoded text.
    bool _string(std::string* out) {
        ++_p;
        for (;;) {
            const Byte* run = _p;
            bool marked = false;
            while (_end - _p >= 8) {
                std::uint64_t word;
                // Copying through memcpy keeps the read valid at any alignment.
                std::memcpy(&word, _p, sizeof word);
                if (const std::uint64_t marks = specialBytes(word)) {
                    _p += firstMarked(marks);
                    marked = true;
                    break;
                }
                _p += 8;
            }
            // Handles the last seven bytes or fewer. It is skipped after a mark, because the
            // cursor then already stands on the special byte.
            while (!marked && _p != _end && *_p >= 0x20 && *_p < 0x80 && *_p != '"' &&
                   *_p != '\\') {
                ++_p;
            }
            if (out) {
                out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(_p - run));
            }
            if (_p == _end) {
                return false;
            }
            const Byte c = *_p;
            if (c == '"') {
                ++_p;
                return true;
            }
            if (c == '\\') {
                ++_p;
                if (!_escape(out)) {
                    return false;
                }
                continue;
            }
            // A raw control character, a line break included, is not allowed inside a JSON string
            // and must be escaped.
            if (c < 0x20) {
                return false;
            }
            const Byte* character = _p;
            if (!_multibyte()) {
                return false;
            }
            if (out) {
                out->append(reinterpret_cast<const char*>(character),
                            static_cast<std::size_t>(_p - character));
            }
        }
    }

    const Byte* _p;
    const Byte* const _end;
};

} // namespace

// Passing no list makes the run check strings without decoding or allocating them.
std::optional<JsonOutline> scanJson(std::string_view text) {
    bool allTexts = true;
    return Scanner(text).run(nullptr, allTexts);
}

std::optional<std::vector<std::string>> scanTextArray(std::string_view text) {
    std::vector<std::string> texts;
    bool allTexts = true;
    const std::optional<JsonOutline> outline = Scanner(text).run(&texts, allTexts);
    // The kind has to be tested as well: `{"a":"b"}` has no top-level array entries, so `allTexts`
    // stays true for it. An empty array passes and gives an empty list, not none.
    if (!outline || outline->kind != '[' || !allTexts) {
        return std::nullopt;
    }
    return texts;
}

} // namespace tavrik
