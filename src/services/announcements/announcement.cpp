/*
 * Builds one announcement from its JSON object, member by member, failing on the first one that
 * does not fit.
 */
#include "services/announcements/announcement.h"

Announcement Announcement::fromJson(const json_read::Json& object) {
    json_read::requireObject(object, "announcement");
    json_read::string(object, "locale");
    Announcement entry;
    entry.id = json_read::requireString(object, "id");
    // The member's initial value is passed as the fallback, so the default style is written only
    // in the struct.
    entry.style = json_read::string(object, "style", entry.style);
    entry.title = json_read::string(object, "title");
    entry.body = json_read::string(object, "body");
    entry.ctaUrl = json_read::string(object, "cta_url");
    entry.ctaLabel = json_read::string(object, "cta_label");
    entry.dismissible = json_read::boolean(object, "dismissible", entry.dismissible);
    return entry;
}
