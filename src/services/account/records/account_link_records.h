#pragma once

#include "core/json_read.h"

// What a redeemed promotion code gave (POST "/v1/me/promo/redeem"); only the days are kept.
struct PromoRedemption {
    qint64 benefitDays = 0;

    static PromoRedemption fromJson(const json_read::Json& object);
};

// Whether the account is linked to the messaging app (GET "/v1/me/telegram").
struct TelegramLinkStatus {
    bool linked = false;
    bool available = false;

    static TelegramLinkStatus fromJson(const json_read::Json& object);
};
