#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class AppLocalizations;

// One step of the onboarding tour: which control it points at and what its card says.
struct OnboardingStepSpec {
    QString id;
    QString anchorId;
    QString title;
    QString body;

    bool operator==(const OnboardingStepSpec&) const = default;
};

// The steps of the tour whose id is in `pending`, in the tour's fixed order (the invite chip, the
// power button, the location chip, the Routes tab, the Account tab), with their texts in the
// language of `messages`.
QList<OnboardingStepSpec> buildOnboardingSteps(const AppLocalizations& messages,
                                               const QStringList& pending);
