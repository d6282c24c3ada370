/*
 * Exercises the coroutine helpers: sharing one running operation between callers, bounding a task
 * by a timeout, and letting a task run detached. The small builders below make tasks with a known
 * delay and result. runTask drives a task to an outcome, whose get() returns the value or rethrows
 * the failure. Flags and counters captured by reference record side effects, so they have to
 * outlive the tasks that write them.
 */
#include "core/async/fire_and_forget.h"
#include "core/async/shared_operation.h"
#include "core/async/with_timeout.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QAbstractEventDispatcher>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// QCoro tasks start eagerly, so the counter rises during the call itself, before the first
// suspension. A test can read it as the number of operations really started.
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, int* starts = nullptr) {
    if (starts) {
        ++*starts;
    }
    co_await QCoro::sleepFor(delay);
    co_return value;
}

// The flag is written after the delay, so it must live until the task has ended, even when the
// task itself is dropped.
QCoro::Task<int> finishAfter(std::chrono::milliseconds delay, bool* finished) {
    co_await QCoro::sleepFor(delay);
    *finished = true;
    co_return 1;
}

// Only the pointer is kept across the delay, so the message must outlive the task; string literals
// do.
QCoro::Task<int> failAfter(std::chrono::milliseconds delay, const char* message) {
    co_await QCoro::sleepFor(delay);
    throw std::runtime_error(message);
}

// Both tasks are already running when they come in, so the wait lasts as long as the slower one,
// not the sum. A failure of the first leaves before the second is awaited.
QCoro::Task<std::pair<int, int>> both(QCoro::Task<int> a, QCoro::Task<int> b) {
    const int first = co_await a;
    const int second = co_await b;
    co_return std::pair{first, second};
}

} // namespace

class AsyncTest : public QObject {
    Q_OBJECT

private slots:
    void sharedOperationRunsOnceForEveryCaller() {
        SharedOperation<int> op;
        int starts = 0;
        auto start = [&] { return valueAfter(20ms, 7, &starts); };
        auto a = op.run(start);
        // The first run is still sleeping, so this call joins it and its starter is not invoked:
        // the counter stays at 1.
        auto b = op.run(start);
        QVERIFY(op.isRunning());
        const auto result = runTask(both(std::move(a), std::move(b))).get();
        QCOMPARE(result, (std::pair{7, 7}));
        QCOMPARE(starts, 1);
        QVERIFY(!op.isRunning());
    }

    void sharedOperationHandsEveryCallerTheSameFailure() {
        SharedOperation<int> op;
        auto start = [] { return failAfter(10ms, "refused"); };
        auto a = runTask(op.run(start));
        QVERIFY(!a.succeeded());
        QVERIFY(!op.isRunning());

        // The failed run has freed the place, so the same object can start again, this time with
        // two callers sharing the failure.
        auto first = op.run(start);
        auto second = op.run(start);
        const auto outcome = runTask(both(std::move(first), std::move(second)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, outcome.get());
        QVERIFY(!op.isRunning());
    }

    void waiterThatRunsAgainStartsANewOperation() {
        SharedOperation<int> op;
        int starts = 0;
        // The closure is named because a coroutine lambda reaches its captures through the
        // closure, which must stay alive until the task ends.
        auto chained = [&]() -> QCoro::Task<int> {
            const int first = co_await op.run([&] { return valueAfter(5ms, 1, &starts); });
            // The first operation has cleared itself before this waiter resumed.
            const int second = co_await op.run([&] { return valueAfter(5ms, 2, &starts); });
            // 1 * 10 + 2 = 12 shows both values and their order; joining the old operation again
            // would give 11.
            co_return first * 10 + second;
        };
        QCOMPARE(runTask(chained()).get(), 12);
        QCOMPARE(starts, 2);
    }

    void forgottenOperationGoesOnAlone() {
        SharedOperation<int> op;
        int starts = 0;
        auto old = op.run([&] { return valueAfter(5ms, 1, &starts); });
        op.forget();
        QVERIFY(!op.isRunning());
        // Long enough to be still running when the forgotten one has settled, even on a slow
        // machine.
        auto fresh = op.run([&] { return valueAfter(500ms, 2, &starts); });
        QCOMPARE(runTask(std::move(old)).get(), 1);
        // The forgotten operation settled first without clearing its successor's place.
        QVERIFY(op.isRunning());
        // This joins the 500 ms operation, so the value 3 is never produced and both callers get
        // 2.
        auto joined = op.run([&] { return valueAfter(5ms, 3, &starts); });
        QCOMPARE(runTask(both(std::move(fresh), std::move(joined))).get(), (std::pair{2, 2}));
        QCOMPARE(starts, 2);
    }

    void operationThatFinishesAtOnceNeedsNoWait() {
        SharedOperation<int> op;
        // Without a suspension the body is done before run() returns, so the operation is already
        // over.
        auto immediate = []() -> QCoro::Task<int> { co_return 5; };
        auto task = op.run(immediate);
        QVERIFY(!op.isRunning());
        QCOMPARE(runTask(std::move(task)).get(), 5);
    }

    void settledWaitsWithoutPassingTheFailureOn() {
        SharedOperation<void> op;
        // With nothing running there is nothing to wait for, and settled() succeeds.
        QVERIFY(runTask(op.settled()).succeeded());
        bool finished = false;
        auto body = [&]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(10ms);
            finished = true;
            throw std::runtime_error("late failure");
        };
        auto running = op.run(body);
        QVERIFY(runTask(op.settled()).succeeded());
        QVERIFY(finished);
    }

    void operationOutlivesItsOwner() {
        bool finished = false;
        {
            SharedOperation<int> op;
            // The flag lies outside the scope because the task writes it after both the operation
            // object and the returned task are gone.
            auto ignored = op.run([&finished] { return finishAfter(10ms, &finished); });
        }
        QTRY_VERIFY_WITH_TIMEOUT(finished, 1000);
    }

    void timeoutPassesAnEarlyValue() {
        QCOMPARE(runTask(withTimeout(valueAfter(5ms, 3), 500ms)).get(), 3);
        auto failing = runTask(withTimeout(failAfter(5ms, "boom"), 500ms));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failing.get());
    }

    void earlyValueLeavesNoTimerBehind() {
        // Qt keeps a single-shot timer as a child of the event dispatcher until it fires.
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        // A 60 s timer left by any round would still be counted as an extra child at the end.
        const qsizetype before = dispatcher->children().size();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(runTask(withTimeout(valueAfter(1ms, i), 60s)).get(), i);
        }
        QCOMPARE(dispatcher->children().size(), before);
    }

    void timeoutHandsTheLateResultOver() {
        std::optional<int> late;
        auto outcome = runTask(
            withTimeout<int>(valueAfter(80ms, 9), 10ms, [&](Outcome<int> o) { late = o.get(); }));
        QVERIFY_THROWS_EXCEPTION(TimeoutError, outcome.get());
        // The timeout fires at 10 ms, the task ends at 80 ms: the handler has not run yet and
        // fills the value later.
        QCOMPARE(late, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(late, std::optional(9), 1000);
    }

    void timeoutHandsALateFailureOver() {
        bool lateFailure = false;
        auto outcome = runTask(withTimeout<int>(
            failAfter(50ms, "late"), 5ms, [&](Outcome<int> o) { lateFailure = !o.succeeded(); }));
        QVERIFY_THROWS_EXCEPTION(TimeoutError, outcome.get());
        QTRY_VERIFY_WITH_TIMEOUT(lateFailure, 1000);
    }

    void voidTasksTimeOutToo() {
        auto slow = []() -> QCoro::Task<> { co_await QCoro::sleepFor(50ms); };
        bool lateSuccess = false;
        QVERIFY_THROWS_EXCEPTION(TimeoutError,
                                 runTask(withTimeout<void>(slow(), 5ms, [&](Outcome<void> o) {
                                     lateSuccess = o.succeeded();
                                 })).get());
        // The loser keeps running to its end.
        QTRY_VERIFY_WITH_TIMEOUT(lateSuccess, 1000);
    }

    void fireAndForgetLogsWhatEscapes() {
        LogCapture log;
        auto failing = []() -> QCoro::Task<> {
            co_await QCoro::sleepFor(5ms);
            throw std::runtime_error("engine gone");
        };
        fireAndForget(failing(), QStringLiteral("refresh"));
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(QStringLiteral("[async] refresh failed: engine gone")), 1000);
    }

    void fireAndForgetOfADestroyedObjectTouchesNothing() {
        auto* owner = new QObject;
        bool touched = false;
        auto body = [](QObject* o, bool& flag) -> QCoro::Task<> {
            // The guard is set up before the first suspension, while the owner still exists;
            // deleting the owner then clears it.
            QPointer<QObject> self(o);
            co_await QCoro::sleepFor(10ms);
            if (!self) {
                co_return;
            }
            flag = true;
        };
        fireAndForget(body(owner, touched), QStringLiteral("guarded"));
        delete owner;
        // Nothing signals that the task has stopped, so a fixed wait well past its 10 ms delay is
        // used.
        QTest::qWait(40);
        QVERIFY(!touched);
    }
};

QTEST_GUILESS_MAIN(AsyncTest)
#include "tst_async.moc"
