#pragma once

#include <QMetaType>

// When a fake of an asynchronous platform part answers. A real part may do either: a system call
// usually ends on a later turn of the event loop, but a task that never suspends (an authenticator
// that knows at once that it has nothing to offer, a store that answers from memory) has finished
// before `co_await` returns, and its caller goes on inside the call that started it.
enum class AnswerTiming { laterTurn, atOnce };

Q_DECLARE_METATYPE(AnswerTiming)

inline constexpr AnswerTiming kAnswerTimings[] = {AnswerTiming::laterTurn, AnswerTiming::atOnce};
