/*
 * Reads two small account answers. Members that are not kept are read too, so a value the reader
 * refuses fails the record.
 */
#include "services/account/records/account_link_records.h"

#include "services/account/records/record_time.h"

using namespace json_read;

PromoRedemption PromoRedemption::fromJson(const Json& object) {
    requireObject(object, "promotion");
    string(object, "plan");
    record_time::checkUnlessEmpty(object, "benefit_expires_at");
    return PromoRedemption{truncatedInteger(object, "benefit_days")};
}

TelegramLinkStatus TelegramLinkStatus::fromJson(const Json& object) {
    requireObject(object, "messaging link");
    string(object, "username");
    string(object, "first_name");
    // Filled by member order: both are bool, so swapping them would still compile.
    return TelegramLinkStatus{boolean(object, "linked"), boolean(object, "available")};
}
