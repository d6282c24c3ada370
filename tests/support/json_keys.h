#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

// The member names of a JSON object in their order, for tests of writers with fixed key orders.
inline QStringList keysOf(const nlohmann::ordered_json& object) {
    QStringList keys;
    for (const auto& item : object.items()) {
        keys.append(QString::fromStdString(item.key()));
    }
    return keys;
}
