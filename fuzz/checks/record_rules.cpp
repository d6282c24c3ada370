/*
 * Interprets rule tables: given a JSON object and a table, expected() works out which members a
 * correct reader keeps and whether a type or format failure is due. Reading handles the members
 * one by one, and nested objects go back through expected() with their own table and hand their
 * failures upward. requireAsRuled then runs a real reader and holds its result against that
 * outcome.
 */
#include "checks/record_rules.h"

#include "core/json_read.h"
#include "core/time_text.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace reader_checks {

namespace {

using std::chrono::seconds;

// A hundred years of 366 days, 3'162'240'000 seconds. Clamping a lifetime to this keeps a huge
// number in the input from overflowing the sum with the current time.
constexpr qint64 kLifetimeLimitSeconds = 100LL * 366 * 24 * 3600;
// The largest count of whole seconds that still fits in 64 bits after multiplying by a million:
// 9'223'372'036'854.
constexpr qint64 kClockLimitSeconds = std::numeric_limits<qint64>::max() / 1'000'000;

// A number written with a fraction is refused even when it is whole, such as 3.0, and so is an
// unsigned number above the signed 64-bit maximum.
bool isInteger(const Json& value) {
    return value.is_number_integer() &&
           (!value.is_number_unsigned() ||
            value.get<std::uint64_t>() <=
                static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()));
}

// The value must be a number, since get<double> throws otherwise. Fractions go toward zero, so
// -2.7 gives -2.
qint64 truncated(const Json& value) {
    if (isInteger(value)) {
        return value.get<qint64>();
    }
    const double real = value.get<double>();
    // Converting a double outside the range of qint64 is undefined, so both ends saturate before
    // the cast. Unsigned integers too large for isInteger also come this way and end at the
    // maximum.
    if (real >= 9.2233720368547758e18) {
        return std::numeric_limits<qint64>::max();
    }
    if (real <= -9.2233720368547758e18) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(std::trunc(real));
}

// A number cut toward zero, or a text of ASCII digits with an optional sign that fits in 64 bits
// (blanks around it ignored); `fallback` for anything else.
Json looseInteger(const Json& value, const Json& fallback) {
    if (value.is_number()) {
        return truncated(value);
    }
    if (!value.is_string()) {
        return fallback;
    }
    const std::string text =
        json_read::textOf(value.get_ref<const std::string&>()).trimmed().toStdString();
    // This is the index of the first digit, 1 after a sign and 0 otherwise. Comparing it with the
    // size refuses both an empty text and a lone sign.
    size_t digits = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    if (digits == text.size() || !std::all_of(text.begin() + qsizetype(digits), text.end(),
                                              [](char c) { return c >= '0' && c <= '9'; })) {
        return fallback;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would turn
    // a good number into the fallback.
    errno = 0;
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    return errno == ERANGE ? fallback : Json(qint64(number));
}

// Callers must have checked that the value is a string; get_ref throws for another type.
std::optional<Clock::WallTime> timeOf(const Json& text) {
    return parseIsoTime(json_read::textOf(text.get_ref<const std::string&>()));
}

// Reads the members of one object into the Expected it refers to, which must outlive it. Failures
// are recorded as flags and reading goes on, so one pass can find both sorts.
class Reading {
public:
    Reading(Expected& out, Clock::WallTime now)
        : _out(out)
        , _now(now) {}

    void member(const Json& object, const Rule& rule) {
        const auto it = object.find(rule.key);
        // Null and absent are the same from here on, so a required member that is null fails too.
        const bool present = it != object.end() && !it->is_null();
        // The loose kinds and lifetime are settled in this switch because a wrong type gives them
        // a fallback instead of a failure.
        switch (rule.kind) {
        case Kind::lifetime: {
            // The fallback must itself be a number here. A negative lifetime is allowed and gives
            // a time before now.
            qint64 lifetime = rule.fallback.get<qint64>();
            if (present && it->is_number()) {
                lifetime =
                    std::clamp(truncated(*it), -kLifetimeLimitSeconds, kLifetimeLimitSeconds);
            }
            return _keep(rule, timeValue(_now + seconds(lifetime)));
        }
        case Kind::looseObject:
            return _keep(rule, present && it->is_object() ? *it : Json::object());
        case Kind::looseInteger:
            return _keep(rule, present ? looseInteger(*it, rule.fallback) : rule.fallback);
        case Kind::looseTime: {
            const auto time = present && it->is_string() ? timeOf(*it) : std::nullopt;
            return _keep(rule, time ? timeValue(*time) : Json());
        }
        case Kind::looseText:
            return _keep(rule, present && it->is_string() ? *it : rule.fallback);
        case Kind::looseTruncated:
            return _keep(rule, present && it->is_number() ? Json(truncated(*it)) : rule.fallback);
        case Kind::object:
            // An absent object is read as an empty one, so its members get their fallbacks; a
            // required member inside it still makes a type failure, whatever this rule's own
            // required flag says.
            if (!present) {
                return _keep(rule, _nested(Json::object(), *rule.element));
            }
            break;
        default:
            break;
        }
        if (!present) {
            if (rule.required) {
                // Nothing is kept for the member, which is harmless as long as callers look at the
                // flags before using kept.
                _out.typeFailure = true;
            } else if (rule.kind == Kind::list || rule.kind == Kind::listSkipping ||
                       rule.kind == Kind::textList || rule.kind == Kind::rawObjects) {
                // Absent lists become empty arrays and ignore the rule's fallback, so a table may
                // leave that null.
                _keep(rule, Json::array());
            } else {
                _keep(rule, rule.fallback);
            }
            return;
        }
        _present(*it, rule);
    }

private:
    void _present(const Json& value, const Rule& rule) {
        switch (rule.kind) {
        case Kind::text:
            return value.is_string() ? _keep(rule, value) : _typeFailure();
        case Kind::boolean:
            return value.is_boolean() ? _keep(rule, value) : _typeFailure();
        case Kind::number:
            return value.is_number() ? _keep(rule, value.get<double>()) : _typeFailure();
        case Kind::integer:
            return isInteger(value) ? _keep(rule, value.get<qint64>()) : _typeFailure();
        case Kind::truncated:
            return value.is_number() ? _keep(rule, truncated(value)) : _typeFailure();
        case Kind::unixSeconds:
            if (!value.is_number()) {
                return _typeFailure();
            }
            // Clamped before the time point is made, so an extreme number in the input gives the
            // furthest allowed time instead of an overflow.
            return _keep(rule, timeValue(Clock::WallTime(seconds(std::clamp(
                                   truncated(value), -kClockLimitSeconds, kClockLimitSeconds)))));
        case Kind::strictTime:
        case Kind::lenientTime:
        // The three kinds part ways on text that is no time: lenientTime takes the fallback, while
        // the other two are a format failure, except that timeUnlessEmpty reads an empty text as
        // null. A value that is not text is a type failure for all three.
        case Kind::timeUnlessEmpty: {
            if (!value.is_string()) {
                return _typeFailure();
            }
            if (rule.kind == Kind::timeUnlessEmpty && value.get_ref<const std::string&>().empty()) {
                return _keep(rule, nullptr);
            }
            const auto time = timeOf(value);
            if (time) {
                return _keep(rule, timeValue(*time));
            }
            if (rule.kind == Kind::lenientTime) {
                return _keep(rule, rule.fallback);
            }
            _out.formatFailure = true;
            return;
        }
        case Kind::uri: {
            if (!value.is_string()) {
                return _typeFailure();
            }
            // An empty text is not a valid QUrl and so fails the format. What is kept is the text
            // QUrl gives back, which can differ from the input's spelling.
            const QUrl url(json_read::textOf(value.get_ref<const std::string&>()),
                           QUrl::StrictMode);
            if (!url.isValid()) {
                _out.formatFailure = true;
                return;
            }
            return _keep(rule, url.toString().toStdString());
        }
        case Kind::trialVerdict: {
            // A verdict that is not an object reads as null without failing, yet inside an object
            // a reason of the wrong type does fail.
            if (!value.is_object()) {
                return _keep(rule, nullptr);
            }
            const auto granted = value.find("granted");
            // Only a JSON true grants; 1 or the text true compare unequal to it and read as false.
            Json verdict{{"granted", granted != value.end() && *granted == true}, {"reason", ""}};
            const auto reason = value.find("reason");
            if (reason != value.end() && !reason->is_null()) {
                if (!reason->is_string()) {
                    return _typeFailure();
                }
                verdict["reason"] = *reason;
            }
            return _keep(rule, verdict);
        }
        case Kind::textList:
            // One element that is not text refuses the whole list; there is no skipping here.
            if (!value.is_array() ||
                !std::all_of(value.begin(), value.end(),
                             [](const Json& element) { return element.is_string(); })) {
                return _typeFailure();
            }
            return _keep(rule, value);
        case Kind::rawObjects:
            if (!value.is_array() ||
                !std::all_of(value.begin(), value.end(),
                             [](const Json& element) { return element.is_object(); })) {
                return _typeFailure();
            }
            return _keep(rule, value);
        case Kind::object:
            if (!value.is_object()) {
                return _typeFailure();
            }
            return _keep(rule, _nested(value, *rule.element));
        case Kind::list:
        case Kind::listSkipping: {
            if (!value.is_array()) {
                return _typeFailure();
            }
            Json kept = Json::array();
            for (const Json& element : value) {
                if (element.is_object()) {
                    kept.push_back(_nested(element, *rule.element));
                } else if (rule.kind == Kind::list) {
                    // The loop goes on after a bad element so that a format failure in a later one
                    // is recorded as well. For listSkipping the bad element just leaves no trace.
                    _out.typeFailure = true;
                }
            }
            return _keep(rule, kept);
        }
        case Kind::lifetime:
        case Kind::looseObject:
        case Kind::looseInteger:
        case Kind::looseTime:
        case Kind::looseText:
        case Kind::looseTruncated:
            break; // handled before: never a failure
        }
    }

    Json _nested(const Json& object, const Rules& rules) {
        const Expected inner = expected(object, rules, _now);
        // The flags are merged with or, so a good element cannot clear the failure of an earlier
        // one.
        _out.typeFailure |= inner.typeFailure;
        _out.formatFailure |= inner.formatFailure;
        return inner.kept;
    }

    void _keep(const Rule& rule, Json value) {
        // A member that is not kept has still been checked, because the failure flags are set
        // before or instead of this call.
        if (rule.kept) {
            _out.kept[rule.key] = std::move(value);
        }
    }

    void _typeFailure() { _out.typeFailure = true; }

    Expected& _out;
    Clock::WallTime _now;
};

} // namespace

// The result's kept part is meaningful just when neither flag is set; after a failure it may lack
// members.
Expected expected(const Json& value, const Rules& rules, Clock::WallTime now) {
    Expected out;
    if (!value.is_object()) {
        out.typeFailure = true;
        return out;
    }
    Reading reading(out, now);
    for (const Rule& rule : rules) {
        reading.member(value, rule);
    }
    return out;
}

void requireAsRuled(const Expected& expected, const std::function<Json()>& read,
                    const char* reader) {
    Json kept;
    const Ending ending = endingOf([&] { kept = read(); }, reader);
    const std::string name(reader);
    // When both failures are due, either ending passes, since a reader may stop at whichever it
    // meets first. When one is due, the reader has to report that one.
    if (!expected.typeFailure && !expected.formatFailure) {
        if (ending != Ending::value) {
            violated(name + " failed on a document that its rules accept");
        }
        if (kept != expected.kept) {
            violated(name + " kept " + shown(kept) + " where the rules keep " +
                     shown(expected.kept));
        }
        return;
    }
    if (ending == Ending::value) {
        violated(name + " read a document that its rules refuse");
    }
    if (ending == Ending::typeError && !expected.typeFailure) {
        violated(name + " reported a type failure where only a format failure is due");
    }
    if (ending == Ending::formatError && !expected.formatFailure) {
        violated(name + " reported a format failure where only a type failure is due");
    }
}

Json timeValue(Clock::WallTime time) {
    // The bare tick count of the clock's own unit. Kept times compare correctly only if the
    // reader's side is converted through this function too.
    return time.time_since_epoch().count();
}

} // namespace reader_checks
