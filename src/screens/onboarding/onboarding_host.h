#pragma once

#include "widgets/onboarding_anchors.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class Navigator;
class OnboardingProvider;
class OnboardingTour;

// Hosts the onboarding tour over the signed-in window: the controls below it register where they
// are in its anchor registry, and it starts the tour of the steps not seen yet once the window
// shows with nothing open above it (a page, a dialog or a sheet), or once what was open closes.
// Whatever way the tour closes, its steps count as seen.
class OnboardingHost : public QWidget {
    Q_OBJECT

public:
    // The provider must outlive the host.
    OnboardingHost(QWidget* child, OnboardingProvider& onboarding, QWidget* parent = nullptr);
    ~OnboardingHost() override;

    QWidget* child() const { return _child; }
    OnboardingAnchors& anchors() { return _anchors; }
    // A tour started by this host is up.
    bool isRunning() const { return _running; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Follows the provider: asks for an attempt while there are steps to show.
    void _build();
    // One attempt after the events in the queue (the frame being drawn) have run; several asks
    // before it runs make one attempt.
    void _scheduleAttempt();
    void _maybeStart();
    void _watchNavigator();
    // The overlay of the tour this host started, while it is up.
    OnboardingTour* _openTour() const;
    static QCoro::Task<> _run(QPointer<OnboardingHost> self, QStringList pending, bool resume);

    QWidget* _child;
    // Made with the host and never replaced.
    OnboardingAnchors _anchors;
    QPointer<OnboardingProvider> _onboarding;
    QPointer<Navigator> _navigator;
    QPointer<OnboardingTour> _tour;
    QTimer _attempt;
    bool _running = false;
};
