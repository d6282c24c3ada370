#pragma once

#include <QObject>

// Wakes the coroutines that wait for a shared operation to settle.
class SettleSignal : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void fire() { emit settled(); }

signals:
    void settled();
};
