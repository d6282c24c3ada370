#pragma once

// The `_data()` tables that run a test both ways; QtTest's own, so only test programs include it
// (the fakes themselves, which the fuzz checks also link, know only the timing).
#include "support/answer_timing.h"

#include <QTest>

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
