#pragma once

#include "widgets/onboarding_anchors.h"

#include <QWidget>

// Hosts the onboarding tour over the signed-in window: the controls below it register where they
// are in its anchor registry.
class OnboardingHost : public QWidget {
    Q_OBJECT

public:
    OnboardingHost(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    OnboardingAnchors& anchors() { return _anchors; }

private:
    QWidget* _child;
    // Made with the host and never replaced.
    OnboardingAnchors _anchors;
};
