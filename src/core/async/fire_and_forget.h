#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Runs an already started task to its end without waiting for it. Whatever escapes it is written
// to the client log under `what`, never silently dropped. The helper touches nothing but the task;
// a member coroutine still guards its own object (QPointer) after every wait.
void fireAndForget(QCoro::Task<> task, QString what);
