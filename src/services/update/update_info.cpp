/*
 * Builds an UpdateInfo from a JSON answer; the two discarded reads serve only as type checks.
 */
#include "services/update/update_info.h"

UpdateInfo UpdateInfo::fromJson(const json_read::Json& object) {
    json_read::requireObject(object, "update");
    json_read::string(object, "platform");
    json_read::string(object, "display_name");
    return {json_read::string(object, "version"), json_read::string(object, "url")};
}
