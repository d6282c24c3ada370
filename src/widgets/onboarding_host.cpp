/*
 * Installs its own anchor registry on itself and gives the child widget its whole area, without
 * margins.
 */
#include "widgets/onboarding_host.h"

#include <QVBoxLayout>

OnboardingHost::OnboardingHost(QWidget* child, QWidget* parent)
    : QWidget(parent)
    , _child(child) {
    setObjectName(QStringLiteral("onboarding-host"));
    _anchors.install(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}
