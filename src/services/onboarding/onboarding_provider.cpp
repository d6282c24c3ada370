/*
 * Reads the tour's progress from the settings store in the constructor and answers from memory
 * afterwards; markSeen and replay change the members, emit changed, then write, and a failed write
 * goes to the log.
 */
#include "services/onboarding/onboarding_provider.h"

#include "platform/settings_store.h"

using namespace Qt::StringLiterals;

namespace {

const TaggedLog onboardingLog(u"[onboarding] "_s);

} // namespace

OnboardingProvider::OnboardingProvider(SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , _settings(settings) {
    _load();
}

void OnboardingProvider::_load() {
    _seen.clear();
    // A missing key reads as an empty list, and a repeated id keeps its first place: a, b, a
    // becomes a, b.
    for (const QString& step : _settings.getStringList(kSeenStepsKey).value_or(QStringList{})) {
        if (!_seen.contains(step)) {
            _seen.append(step);
        }
    }
    _completed = _settings.getBool(kCompletedKey).value_or(false);
    _loaded = true;
    emit changed();
}

QStringList OnboardingProvider::pendingFrom() const {
    QStringList pending;
    // Walking kSteps gives the tour's order: with connect and routes seen, referral, location and
    // account remain.
    for (const QString& step : kSteps) {
        if (!_seen.contains(step)) {
            pending.append(step);
        }
    }
    return pending;
}

void OnboardingProvider::markSeen(const QStringList& steps) {
    for (const QString& step : steps) {
        if (!_seen.contains(step)) {
            _seen.append(step);
        }
    }
    _completed = true;
    // The store outlives this object; a listener may not leave it alive.
    SettingsStore& settings = _settings;
    // Copied for the same reason: after the signal no member may be touched.
    const QStringList seen = _seen;
    emit changed();
    logFailedWrite(settings.setStringList(kSeenStepsKey, seen), kSeenStepsKey, onboardingLog);
    logFailedWrite(settings.setBool(kCompletedKey, true), kCompletedKey, onboardingLog);
}

void OnboardingProvider::replay() {
    _seen.clear();
    SettingsStore& settings = _settings;
    emit changed();
    // _load reads the missing key as nothing seen.
    logFailedWrite(settings.remove(kSeenStepsKey), kSeenStepsKey, onboardingLog,
                   SettingsOp::remove);
}
