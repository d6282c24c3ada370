#include "services/http/body_pace.h"

#include "services/http/http_client.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace Qt::StringLiterals;

BodyPace::BodyPace(Rule rule, qint64 sizeLimit, Clock::MonoTime start)
    : _rule(rule)
    , _start(start)
    , _ceiling(start + ceilingFor(rule, sizeLimit)) {
    _samples.push_back({start, 0});
}

std::chrono::milliseconds BodyPace::ceilingFor(Rule rule, qint64 sizeLimit) {
    // The size limit at `bytes` a window, in whole milliseconds; in doubles, since a window of
    // milliseconds times a limit of megabytes passes what an integer may multiply.
    const double windows =
        double(std::max<qint64>(sizeLimit, 0)) / double(std::max<qint64>(rule.bytes, 1));
    return std::chrono::milliseconds(qint64(std::ceil(windows * double(rule.window.count()))));
}

void BodyPace::arrived(Clock::MonoTime at, qint64 total) {
    if (total <= _samples.back().total) {
        return;
    }
    _samples.push_back({std::max(at, _samples.back().at), total});
    // Kept: the last sample at or before the window's start, and every one after it.
    while (_samples.size() >= 2 && _samples[1].at <= at - _rule.window) {
        _samples.pop_front();
    }
}

BodyPace::Verdict BodyPace::verdictAt(Clock::MonoTime now) const {
    if (now >= _ceiling) {
        return Verdict::tooLong;
    }
    if (now < _start + _rule.window) {
        return Verdict::kept;
    }
    // What had arrived when the window ending now began: the last sample at or before then (the
    // first sample is the start, with nothing).
    const auto after = std::partition_point(_samples.begin(), _samples.end(), [&](const Sample& s) {
        return s.at <= now - _rule.window;
    });
    const qint64 before = after == _samples.begin() ? 0 : std::prev(after)->total;
    return _samples.back().total - before < _rule.bytes ? Verdict::tooSlow : Verdict::kept;
}

Clock::MonoTime BodyPace::deadline() const {
    // The window ending at t holds too little once the sample that lifted the total past
    // (total - bytes) lies at or before its start: the first such sample, a window on. Before
    // `bytes` have come at all, that is the start itself.
    const qint64 total = _samples.back().total;
    const auto lifting =
        std::partition_point(_samples.begin(), _samples.end(),
                             [&](const Sample& s) { return s.total <= total - _rule.bytes; });
    const Clock::MonoTime lifted = lifting == _samples.end() ? _start : lifting->at;
    return std::min(std::max(lifted, _start) + _rule.window, _ceiling);
}

QString BodyPace::secondsText(std::chrono::microseconds duration) {
    // Tenths of a second, written without a trailing ".0".
    const double seconds = std::round(double(duration.count()) / 100'000.0) / 10.0;
    return QString::number(seconds, 'g', 15) + u"s"_s;
}

QString BodyPace::reason(Verdict verdict) const {
    if (verdict == Verdict::tooLong) {
        return u"the answer not over %1 after its head"_s.arg(secondsText(_ceiling - _start));
    }
    return u"under %1 of the answer in the last %2"_s.arg(body_limits::text(qsizetype(_rule.bytes)),
                                                          secondsText(_rule.window));
}
