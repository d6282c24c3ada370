#pragma once

#include "platform/local_auth.h"
#include "support/answer_timing.h"

#include <QStringList>

#include <functional>

// An authenticator whose answers the test chooses. Every call completes on a later turn of the
// event loop, as the system's prompt does, or at once when `timing` says so, as an authenticator
// that has nothing to ask does.
class FakeLocalAuth final : public LocalAuth {
public:
    // How the prompt ends: the user verified, the user cancelled, or the platform failed (throws).
    enum class Answer { confirmed, cancelled, error };

    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> hasEnrolledBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason) override;

    // The three availability answers; `availabilityThrows` makes every question fail.
    bool supported = true;
    bool biometricsCheckable = true;
    bool biometricsEnrolled = true;
    bool availabilityThrows = false;

    AnswerTiming timing = AnswerTiming::laterTurn;
    Answer answer = Answer::confirmed;
    // Runs while the prompt is open, before it answers: the place to move the lifecycle and the
    // clock as a real prompt would.
    std::function<void()> whilePromptOpen;

    // What was asked, in order: "supported", "checkable", "enrolled"; and the reason of every
    // prompt.
    QStringList questions;
    QStringList reasons;

private:
    QCoro::Task<bool> _answerQuestion(QString question, bool value);
    QCoro::Task<> _turn();
};
