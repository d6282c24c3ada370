#pragma once

#include "platform/motion_setting.h"

#include <QDBusConnection>
#include <QVariant>

#include <array>
#include <optional>

class QDBusMessage;

// The desktop portal's word on animations, over the session bus: its reduced-motion preference,
// else the desktop's own switch that the portal passes on (GNOME's "enable-animations", KDE's
// animation speed, where 0 turns them off), else animations are on. The first of these that says
// anything decides. Read without blocking: until the answers arrive animations are on. The
// portal's change signal is followed.
class PortalMotionSetting final : public MotionSetting {
    Q_OBJECT

public:
    // The settings read, in the order they count.
    enum class Key { reducedMotion, gnomeAnimations, kdeAnimationSpeed };
    static constexpr int kKeyCount = 3;

    // The portal on the session bus.
    explicit PortalMotionSetting(QObject* parent = nullptr);
    // The portal on `bus` (tests pass a private bus).
    explicit PortalMotionSetting(QDBusConnection bus, QObject* parent = nullptr);

    bool animationsEnabled() const override { return _enabled; }

    // What a value of `key` says: false asks for no animations, true allows them, none says
    // nothing (no preference, an unknown value, or a value of another type).
    static std::optional<bool> allowsAnimations(Key key, const QVariant& value);

private slots:
    void _settingChanged(const QDBusMessage& message);

private:
    void _read(Key key, bool legacy);
    void _take(Key key, const QVariant& value);

    QDBusConnection _bus;
    std::array<std::optional<bool>, kKeyCount> _answers;
    bool _enabled = true;
};
