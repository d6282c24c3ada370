/*
 * Plays an authenticator from the test's fields: each call records itself first, then passes
 * through _turn, then throws or answers.
 */
#include "support/fake_local_auth.h"
#include "support/next_turn.h"

#include <stdexcept>

QCoro::Task<bool> FakeLocalAuth::isDeviceSupported() {
    return _answerQuestion(QStringLiteral("supported"), supported);
}

QCoro::Task<bool> FakeLocalAuth::canCheckBiometrics() {
    return _answerQuestion(QStringLiteral("checkable"), biometricsCheckable);
}

QCoro::Task<bool> FakeLocalAuth::hasEnrolledBiometrics() {
    return _answerQuestion(QStringLiteral("enrolled"), biometricsEnrolled);
}

QCoro::Task<bool> FakeLocalAuth::authenticate(QString reason) {
    reasons.append(reason);
    co_await _turn();
    // The hook runs between two turns, and answer is read only after the second, so the hook can
    // still change how this prompt ends.
    if (whilePromptOpen) {
        whilePromptOpen();
    }
    co_await _turn();
    if (answer == Answer::error) {
        throw std::runtime_error("injected authenticator failure");
    }
    co_return answer == Answer::confirmed;
}

// The value is copied at the call, but availabilityThrows is read after the turn.
QCoro::Task<bool> FakeLocalAuth::_answerQuestion(QString question, bool value) {
    questions.append(question);
    co_await _turn();
    if (availabilityThrows) {
        throw std::runtime_error("injected availability failure");
    }
    co_return value;
}

QCoro::Task<> FakeLocalAuth::_turn() {
    if (timing == AnswerTiming::laterTurn) {
        co_await nextTurn();
    }
}
