#pragma once

#include <QString>

class QWidget;

// A widget and the named widgets it sits in, up to its route, for failure messages:
// "ListRow#settings-dns in QScrollArea#settings-scroll in AppSettingsScreen".
QString describeWidget(const QWidget* widget);
