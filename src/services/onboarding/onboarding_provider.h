#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class SettingsStore;

// What the guided tour of the main window has shown: the steps the user has seen (in the order
// they were first seen) and whether the tour was ever completed. Kept in the settings store, so it
// survives sign-out and restarts.
//
// Changes reach memory and the listeners first and the store afterwards, so screens never wait
// for the store.
class OnboardingProvider : public QObject {
    Q_OBJECT

public:
    // The steps of the tour, in the tour's order.
    static inline const QStringList kSteps{QStringLiteral("referral"), QStringLiteral("connect"),
                                           QStringLiteral("location"), QStringLiteral("routes"),
                                           QStringLiteral("account")};
    static inline const QString kSeenStepsKey = QStringLiteral("tavrik.onboarding.seen_steps");
    static inline const QString kCompletedKey = QStringLiteral("tavrik.onboarding.completed");

    // Reads the stored state at once; the store must outlive this object.
    explicit OnboardingProvider(SettingsStore& settings, QObject* parent = nullptr);

    // The stored state has been read; the tour starts only afterwards.
    bool loaded() const { return _loaded; }
    // The tour has been shown and closed at least once.
    bool completed() const { return _completed; }
    QStringList seenSteps() const { return _seen; }

    // The steps of the tour not seen yet, in the tour's order (ids that are no step are ignored).
    QStringList pendingFrom() const;

    // Adds the ids to the seen steps (each once, any id is kept) and marks the tour completed.
    void markSeen(const QStringList& steps);
    // Makes every step due again; the tour stays completed.
    void replay();

signals:
    void changed();

private:
    void _load();

    SettingsStore& _settings;
    QStringList _seen;
    bool _completed = false;
    bool _loaded = false;
};
