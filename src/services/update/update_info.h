#pragma once

#include "core/json_read.h"

#include <QString>

// The latest published version for a platform (GET "/v1/public/updates/<platform>").
struct UpdateInfo {
    QString version;
    // The download link; empty when the answer names none (the screens then open the web
    // origin's download page).
    QString url;

    // Every member that is present must be a text ("platform" and "display_name" are checked and
    // not kept): json_read::TypeError otherwise.
    static UpdateInfo fromJson(const json_read::Json& object);

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};
