#pragma once

#include <QObject>

#include <memory>

// Whether the platform lets applications animate: the user can ask the system to show changes at
// once instead (an accessibility setting). Notifies when that changes while the client runs.
class MotionSetting : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The system's own setting: on Windows the client-area animations, elsewhere the desktop
    // portal's (see PortalMotionSetting).
    static std::unique_ptr<MotionSetting> createSystem();

    // False once the platform asks for no animations; true when it allows them or does not say.
    virtual bool animationsEnabled() const = 0;

signals:
    void changed();
};
