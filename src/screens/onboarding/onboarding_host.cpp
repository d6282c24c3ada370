/*
 * Wraps one child widget and launches the onboarding tour over it when the provider has loaded,
 * some steps are pending and nothing lies above the host. Showing the host, a change of the
 * provider and a route popped back to the host all end in one zero-interval timer, whose slot
 * tests the conditions afresh. A coroutine then awaits the tour and reports its steps to the
 * provider, while the running flag holds off a second tour until it ends.
 */
#include "screens/onboarding/onboarding_host.h"

#include "core/async/fire_and_forget.h"
#include "core/failure_text.h"
#include "core/state_error.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "screens/onboarding/onboarding_steps.h"
#include "screens/onboarding/onboarding_tour.h"
#include "services/onboarding/onboarding_provider.h"
#include "toolkit/navigator.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog hostLog(u"[onboarding] "_s);

} // namespace

OnboardingHost::OnboardingHost(QWidget* child, OnboardingProvider& onboarding, QWidget* parent)
    : QWidget(parent)
    , _child(child)
    , _onboarding(&onboarding) {
    setObjectName(QStringLiteral("onboarding-host"));
    _anchors.install(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    _attempt.setSingleShot(true);
    _attempt.setInterval(0);
    connect(&_attempt, &QTimer::timeout, this, &OnboardingHost::_maybeStart);
    connect(&onboarding, &OnboardingProvider::changed, this, &OnboardingHost::_build);
    // The provider may have loaded before the host was made, and then no change would announce it.
    _build();
}

OnboardingHost::~OnboardingHost() {
    // A tour over a host that leaves (sign-out, the lock) leaves with it.
    if (_tour) {
        // The anchor registry is a member and goes after this body; a closing tour no longer reads
        // it.
        _tour->skip();
    }
}

OnboardingTour* OnboardingHost::_openTour() const {
    // show() hands back only a task, so the overlay is looked up in the window; its registry tells
    // this host's tour from another's.
    for (OnboardingTour* tour :
         window()->findChildren<OnboardingTour*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (tour->anchors() == &_anchors) {
            return tour;
        }
    }
    return nullptr;
}

void OnboardingHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _watchNavigator();
    _build();
}

void OnboardingHost::_watchNavigator() {
    Navigator* navigator = Navigator::of(this);
    // Runs on each show and each attempt, so an unchanged navigator must not be connected twice.
    if (!navigator || navigator == _navigator) {
        return;
    }
    if (_navigator) {
        disconnect(_navigator, nullptr, this, nullptr);
    }
    _navigator = navigator;
    connect(navigator, &Navigator::didPop, this, [this](Route*, Route* beneath) {
        // With two pages open, closing the upper one uncovers the lower, not the host, and asks
        // for nothing.
        if (_navigator && beneath == _navigator->routeOf(this)) {
            _scheduleAttempt();
        }
    });
}

void OnboardingHost::_build() {
    if (_onboarding && _onboarding->loaded() && !_running &&
        !_onboarding->pendingFrom().isEmpty()) {
        _scheduleAttempt();
    }
}

void OnboardingHost::_scheduleAttempt() {
    if (!_attempt.isActive()) {
        _attempt.start();
    }
}

void OnboardingHost::_maybeStart() {
    if (_running || !isVisible() || !_onboarding || !_onboarding->loaded()) {
        return;
    }
    const QStringList pending = _onboarding->pendingFrom();
    if (pending.isEmpty()) {
        return;
    }
    // Under a page, a dialog or a sheet the tour waits; the next try comes when it closes.
    _watchNavigator();
    if (!_navigator || !_navigator->isTopmost(this)) {
        return;
    }
    // True for a part of the steps after a completed tour: were kSteps five long, two pending
    // would set it and five would not.
    const bool resume =
        _onboarding->completed() && pending.size() < OnboardingProvider::kSteps.size();
    // Set before the call, because the coroutine runs at once up to its first suspension and may
    // already clear the flag, as when no step is built.
    _running = true;
    fireAndForget(_run(QPointer(this), pending, resume), u"onboarding tour"_s);
}

QCoro::Task<> OnboardingHost::_run(QPointer<OnboardingHost> self, QStringList pending,
                                   bool resume) {
    // Copied out of the host, so the steps can still be marked when the host goes during the wait.
    QPointer<OnboardingProvider> onboarding = self->_onboarding;
    try {
        const AppLocalizations* t = AppLocalizations::of(self);
        if (!t) {
            throw StateError(u"no_catalogue"_s);
        }
        const QList<OnboardingStepSpec> steps = buildOnboardingSteps(*t, pending);
        QStringList seen = pending;
        if (!steps.isEmpty()) {
            // The overlay is up once the call returns; the host keeps it to close it when it
            // leaves first.
            QCoro::Task<QStringList> tour =
                OnboardingTour::show(self, self->_anchors, resume, steps);
            self->_tour = self->_openTour();
            seen = co_await std::move(tour);
        }
        if (onboarding) {
            onboarding->markSeen(seen);
        }
    } catch (...) {
        // Nobody waits for the tour: the failure ends here, and the next attempt may run.
        hostLog.line(u"tour failed: %1"_s, currentFailureText());
    }
    if (self) {
        self->_running = false;
    }
}
