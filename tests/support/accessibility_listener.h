#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

// Hears what the client tells assistive technology while it lives. The offscreen platform leaves
// accessibility off, so the toolkit's widgets would tell nothing: the listener turns it on and
// keeps every event that Qt hands on to the platform's bridge (AT-SPI, UI Automation), with what
// the bridge reads off the object as it sends it (its role, state, name, description and value),
// and the texts that text events carry, which the bridge sends as they are. Whatever follows
// accessibility being turned on to stand between the widgets and the bridge stands between them
// and the listener too, since it turns accessibility on only once it listens. One at a time.
class AccessibilityListener {
public:
    struct Heard {
        QAccessible::Event type = QAccessible::InvalidEvent;
        // Null once the object is gone; an event about an object being destroyed keeps none.
        QPointer<QObject> object;
        QString objectName;
        // The entry of a painted list or table the event is about, or -1 for the object itself.
        int child = -1;
        // What the object was when it was told (none for its hiding or destruction, which Qt tells
        // as the object goes).
        QAccessible::Role role = QAccessible::NoRole;
        QAccessible::State state;
        QString name;
        QString description;
        // A value change's new value; for any other event the object's value text.
        QString value;
        // What a text event sends as inserted and as removed.
        QString inserted;
        QString removed;
        // The states a state change names.
        QAccessible::State changed;

        // Whether a screen reader speaks it without the focus moving: a notification or an alert
        // coming on screen.
        bool isNotification() const;
        // What a screen reader is told: the name for a focus, a showing or a name change, the
        // description for a description change, the value for a value change, the inserted and
        // the removed text (in that order, joined by a line end) for a text event.
        QString told() const;
    };

    AccessibilityListener();
    ~AccessibilityListener();
    AccessibilityListener(const AccessibilityListener&) = delete;
    AccessibilityListener& operator=(const AccessibilityListener&) = delete;

    // Everything heard, oldest first; of one type; about one object (its entries included).
    QList<Heard> heard() const { return _heard; }
    QList<Heard> heard(QAccessible::Event type) const;
    QList<Heard> about(const QObject* object) const;
    // The events of `type`, about `object` when one is given.
    int count(QAccessible::Event type, const QObject* object = nullptr) const;
    // What the events of `type` (about `object` when one is given) told, oldest first.
    QStringList told(QAccessible::Event type, const QObject* object = nullptr) const;
    // The names of the notifications and alerts that came on screen, oldest first.
    QStringList notifications() const;
    // The names of what took the focus, oldest first.
    QStringList focused() const { return told(QAccessible::Focus); }
    // Every text the text events sent, inserted and removed, oldest first.
    QStringList textsSent() const;
    void clear() { _heard.clear(); }

private:
    static void _hear(QAccessibleEvent* event);

    QList<Heard> _heard;
    QAccessible::UpdateHandler _previousHandler = nullptr;
    bool _wasActive = false;
};
