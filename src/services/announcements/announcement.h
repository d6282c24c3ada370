#pragma once

#include "core/json_read.h"

#include <QString>

// A message that the control plane publishes to signed-in users (GET "/v1/me/announcements").
struct Announcement {
    QString id;
    // "info", "success" or "warning" for the banner.
    QString style = QStringLiteral("info");
    QString title;
    QString body;
    // The call to action; empty when there is none.
    QString ctaUrl;
    QString ctaLabel;
    // Whether the banner offers a close control.
    bool dismissible = true;

    // "id" is required; a member of another type fails the read (json_read::TypeError). "locale"
    // is checked and not kept.
    static Announcement fromJson(const json_read::Json& object);

    friend bool operator==(const Announcement&, const Announcement&) = default;
};
