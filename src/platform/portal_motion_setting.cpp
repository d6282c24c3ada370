/*
 * Combines several settings of the desktop portal into one answer on whether to animate. The
 * constructor subscribes to changes and then asks for each setting without waiting. Replies and
 * later change signals both end in _take, which stores what that setting says, works out the
 * combined answer again and notifies only when it differs.
 */
#include "platform/portal_motion_setting.h"

#include "platform/portal_reply.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

const QString kMotionPortalService = u"org.freedesktop.portal.Desktop"_s;
const QString kMotionPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kMotionPortalInterface = u"org.freedesktop.portal.Settings"_s;
// A portal that does not answer within this long says nothing.
constexpr int kMotionPortalTimeoutMs = 2000;

struct MotionPortalSetting {
    QString space;
    QString name;
};

MotionPortalSetting motionPortalSettingOf(PortalMotionSetting::Key key) {
    switch (key) {
    case PortalMotionSetting::Key::reducedMotion:
        return {u"org.freedesktop.appearance"_s, u"reduced-motion"_s};
    case PortalMotionSetting::Key::gnomeAnimations:
        return {u"org.gnome.desktop.interface"_s, u"enable-animations"_s};
    case PortalMotionSetting::Key::kdeAnimationSpeed:
        return {u"org.kde.kdeglobals.KDE"_s, u"AnimationDurationFactor"_s};
    }
    return {};
}

} // namespace

PortalMotionSetting::PortalMotionSetting(QObject* parent)
    : PortalMotionSetting(QDBusConnection::sessionBus(), parent) {}

PortalMotionSetting::PortalMotionSetting(QDBusConnection bus, QObject* parent)
    : MotionSetting(parent)
    , _bus(std::move(bus)) {
    // Without a session bus nothing is subscribed or asked, so the answer stays as it was
    // initialised.
    if (!_bus.isConnected()) {
        return;
    }
    // The whole message, matched by its signature: a slot with typed arguments ending in a
    // QDBusVariant was never called for the portal's signal, and every change was lost.
    _bus.connect(kMotionPortalService, kMotionPortalPath, kMotionPortalInterface,
                 u"SettingChanged"_s, u"ssv"_s, this, SLOT(_settingChanged(QDBusMessage)));
    // Asked after subscribing, so a change made between the two steps still arrives as a signal.
    for (int index = 0; index < kKeyCount; ++index) {
        _read(Key(index), false);
    }
}

// None means that the setting has no opinion and leaves the decision to the others. A value of an
// unexpected type is treated the same way, not as a refusal.
std::optional<bool> PortalMotionSetting::allowsAnimations(Key key, const QVariant& value) {
    switch (key) {
    case Key::reducedMotion:
        // 1 asks for reduced motion; 0 is no preference, and other values count as 0.
        if (isPortalInteger(value) && value.toLongLong() == 1) {
            return false;
        }
        // No preference is not a yes: answering true here could hide another setting that turns
        // animations off.
        return std::nullopt;
    case Key::gnomeAnimations:
        if (value.typeId() == QMetaType::Bool) {
            return value.toBool();
        }
        return std::nullopt;
    case Key::kdeAnimationSpeed:
        if (value.typeId() == QMetaType::Double || isPortalInteger(value)) {
            // A factor of 0 gives false, 0.5 or 1 gives true. Whole numbers are accepted because
            // the value need not arrive as a double.
            return value.toDouble() > 0;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void PortalMotionSetting::_read(Key key, bool legacy) {
    const MotionPortalSetting setting = motionPortalSettingOf(key);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kMotionPortalService, kMotionPortalPath,
                                       kMotionPortalInterface, legacy ? u"Read"_s : u"ReadOne"_s);
    call.setArguments({setting.space, setting.name});
    // The call does not block start-up. The watcher is a child of this object, so a reply that
    // comes after its destruction reaches nobody.
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, kMotionPortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, legacy](QDBusPendingCallWatcher* finished) {
                // Deleted later, because the watcher is still emitting its signal at this point.
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                // A timeout or other error matches neither branch and leaves the stored answer
                // alone. The legacy flag limits the fallback to one retry: if Read is unknown too,
                // the asking ends there.
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    _take(key, unwrapPortalValue(reply.arguments().constFirst()));
                } else if (!legacy &&
                           reply.errorName() == u"org.freedesktop.DBus.Error.UnknownMethod"_s) {
                    // A portal too old for ReadOne still has Read.
                    _read(key, true);
                }
            });
}

void PortalMotionSetting::_settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal carries the namespace, the name and the value; a shorter message is dropped
    // before its arguments are indexed.
    if (arguments.size() < 3) {
        return;
    }
    const QString space = arguments.at(0).toString();
    const QString name = arguments.at(1).toString();
    const QVariant value = unwrapPortalValue(arguments.at(2));
    // The portal announces changes of its other settings through the same signal; those match no
    // key and are ignored.
    for (int index = 0; index < kKeyCount; ++index) {
        const MotionPortalSetting setting = motionPortalSettingOf(Key(index));
        if (setting.space == space && setting.name == name) {
            _take(Key(index), value);
        }
    }
}

void PortalMotionSetting::_take(Key key, const QVariant& value) {
    // Overwrites the earlier answer even with none, so a setting that goes back to no preference
    // stops deciding.
    _answers[size_t(key)] = allowsAnimations(key, value);
    bool enabled = true;
    for (const std::optional<bool>& answer : _answers) {
        // The first setting in key order with an opinion decides: none, false, true gives false,
        // although the last one allows animations. When no setting has an opinion, the result
        // stays true.
        if (answer) {
            enabled = *answer;
            break;
        }
    }
    // A change in a setting that an earlier one overrides leaves the result equal and stays
    // silent. The new value is stored first, so slots can read it.
    if (enabled != _enabled) {
        _enabled = enabled;
        emit changed();
    }
}
