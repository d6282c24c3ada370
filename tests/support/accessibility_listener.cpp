/*
 * Records the accessibility events Qt sends while a listener lives, for tests to query afterwards.
 * The constructor installs _hear as Qt's update handler and switches the platform's accessibility
 * on; the destructor undoes both. _hear copies what each event says into a Heard at once, since
 * the object may change or vanish later. The queries then filter that one list, keeping its order,
 * and told() picks the text that matters for each event type.
 */
#include "support/accessibility_listener.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {
// Qt's update handler is a plain function without a context argument, so _hear finds its listener
// through this pointer.
AccessibilityListener* listening = nullptr;

// Ends the process when the platform offers no accessibility, so callers need not check for null.
QPlatformAccessibility* platformAccessibility() {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    QPlatformAccessibility* accessibility = integration ? integration->accessibility() : nullptr;
    if (!accessibility) {
        qFatal("AccessibilityListener: the platform has no accessibility to turn on");
    }
    return accessibility;
}

// Events Qt sends while an object is made, moved or destroyed: reading the object then would
// read a half-made or half-gone widget, and a screen reader is told nothing of them but a change
// in the tree.
bool toldAsItGoes(QAccessible::Event type) {
    switch (type) {
    case QAccessible::ObjectCreated:
    case QAccessible::ObjectDestroyed:
    case QAccessible::ObjectHide:
    case QAccessible::ObjectReorder:
    case QAccessible::ParentChanged:
    case QAccessible::TableModelChanged:
        return true;
    default:
        return false;
    }
}
} // namespace

bool AccessibilityListener::Heard::isNotification() const {
    // An ObjectShow is not among the events toldAsItGoes holds back, so its role has been read by
    // the time this is asked.
    return type == QAccessible::ObjectShow &&
           (role == QAccessible::Notification || role == QAccessible::AlertMessage);
}

QString AccessibilityListener::Heard::told() const {
    switch (type) {
    case QAccessible::DescriptionChanged:
        return description;
    case QAccessible::ValueChanged:
        return value;
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated: {
        QStringList texts;
        // Empty parts are skipped so that no stray line end appears: inserting "b" over "a" gives
        // "b\na", while inserting "b" alone gives "b".
        for (const QString& text : {inserted, removed}) {
            if (!text.isEmpty()) {
                texts.append(text);
            }
        }
        return texts.join(u'\n');
    }
    default:
        return name;
    }
}

AccessibilityListener::AccessibilityListener() {
    Q_ASSERT_X(!listening, "AccessibilityListener", "one listener at a time");
    // Set before the handler is installed and accessibility goes on, because _hear drops whatever
    // arrives while this is null.
    listening = this;
    QPlatformAccessibility* accessibility = platformAccessibility();
    // Off first, so that what follows its turning on comes back after the listener, in front of it.
    _wasActive = accessibility->isActive();
    if (_wasActive) {
        accessibility->setActive(false);
    }
    _previousHandler = QAccessible::installUpdateHandler(&AccessibilityListener::_hear);
    accessibility->setActive(true);
}

AccessibilityListener::~AccessibilityListener() {
    QPlatformAccessibility* accessibility = platformAccessibility();
    // Switched off while _hear is still installed, the reverse of the constructor's order. Turning
    // it on again after the old handler is back lets whatever follows activation settle in front
    // of that handler.
    accessibility->setActive(false);
    QAccessible::installUpdateHandler(_previousHandler);
    if (_wasActive) {
        accessibility->setActive(true);
    }
    listening = nullptr;
}

void AccessibilityListener::_hear(QAccessibleEvent* event) {
    if (!listening) {
        return;
    }
    Heard heard;
    heard.type = event->type();
    heard.child = event->child();
    QObject* object = event->object();
    // An object being destroyed is neither pointed to nor asked for its name; its record keeps
    // only the type and child.
    if (object && heard.type != QAccessible::ObjectDestroyed) {
        heard.object = object;
        heard.objectName = object->objectName();
    }
    // For the events held back, the role stays NoRole and the texts empty, though a hidden
    // object's pointer and name are kept.
    if (!toldAsItGoes(heard.type)) {
        if (QAccessibleInterface* access = event->accessibleInterface();
            access && access->isValid()) {
            heard.role = access->role();
            heard.state = access->state();
            heard.name = access->text(QAccessible::Name);
            heard.description = access->text(QAccessible::Description);
            heard.value = access->text(QAccessible::Value);
        }
    }
    switch (heard.type) {
    case QAccessible::ValueChanged:
        // Replaces the text read off the interface above with the value the event itself carries.
        heard.value = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
        break;
    case QAccessible::StateChanged:
        // Holds which states changed, not their new values; those are in heard.state.
        heard.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        break;
    case QAccessible::TextInserted:
        heard.inserted = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        heard.removed = static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated: {
        auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
        heard.inserted = update->textInserted();
        heard.removed = update->textRemoved();
        break;
    }
    default:
        break;
    }
    listening->_heard.append(heard);
}

QList<AccessibilityListener::Heard> AccessibilityListener::heard(QAccessible::Event type) const {
    QList<Heard> matching;
    for (const Heard& heard : _heard) {
        if (heard.type == type) {
            matching.append(heard);
        }
    }
    return matching;
}

QList<AccessibilityListener::Heard> AccessibilityListener::about(const QObject* object) const {
    QList<Heard> matching;
    for (const Heard& heard : _heard) {
        // The record's pointer clears itself when the object dies, so its past events no longer
        // match here, though objectName still names it. A null argument matches the records
        // without an object, unlike in told(), where null means no filter.
        if (heard.object == object) {
            matching.append(heard);
        }
    }
    return matching;
}

int AccessibilityListener::count(QAccessible::Event type, const QObject* object) const {
    // told() adds one entry for each matching event, even an empty text, so its size is the number
    // of events.
    return static_cast<int>(told(type, object).size());
}

QStringList AccessibilityListener::told(QAccessible::Event type, const QObject* object) const {
    QStringList texts;
    for (const Heard& heard : _heard) {
        if (heard.type == type && (!object || heard.object == object)) {
            texts.append(heard.told());
        }
    }
    return texts;
}

QStringList AccessibilityListener::notifications() const {
    QStringList names;
    for (const Heard& heard : _heard) {
        if (heard.isNotification()) {
            names.append(heard.name);
        }
    }
    return names;
}

QStringList AccessibilityListener::textsSent() const {
    QStringList texts;
    for (const Heard& heard : _heard) {
        // Only text events fill these two fields, so no check of the type is needed; a replacement
        // yields its inserted text before its removed one.
        for (const QString& text : {heard.inserted, heard.removed}) {
            if (!text.isEmpty()) {
                texts.append(text);
            }
        }
    }
    return texts;
}
