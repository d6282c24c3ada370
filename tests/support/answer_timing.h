#pragma once

#include <QMetaType>
#include <QTest>

// When a fake of an asynchronous platform part answers. A real part may do either: a system call
// usually ends on a later turn of the event loop, but a task that never suspends (an authenticator
// that knows at once that it has nothing to offer, a store that answers from memory) has finished
// before `co_await` returns, and its caller goes on inside the call that started it.
enum class AnswerTiming { laterTurn, atOnce };

Q_DECLARE_METATYPE(AnswerTiming)

inline constexpr AnswerTiming kAnswerTimings[] = {AnswerTiming::laterTurn, AnswerTiming::atOnce};

inline const char* answerTimingName(AnswerTiming timing) {
    return timing == AnswerTiming::atOnce ? "at once" : "later turn";
}

// The first column of a `_data()` table whose every row runs both ways.
inline void addAnswerTimingColumn() {
    QTest::addColumn<AnswerTiming>("timing");
}

// Adds the rows of such a table once per timing: `addRows` is called for each with a function
// that starts a row named "<name>, <timing>" holding the timing in its first column.
template <typename AddRows> void addAnswerTimingRows(AddRows addRows) {
    for (const AnswerTiming timing : kAnswerTimings) {
        addRows([timing](const char* name) -> QTestData& {
            return QTest::addRow("%s, %s", name, answerTimingName(timing)) << timing;
        });
    }
}

// A table of the timing alone, for a test that has no other rows.
inline void addAnswerTimingRows() {
    addAnswerTimingColumn();
    for (const AnswerTiming timing : kAnswerTimings) {
        QTest::addRow("%s", answerTimingName(timing)) << timing;
    }
}
