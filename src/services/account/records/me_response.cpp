/*
 * Maps the account answer to a struct, writes a shorter form of it for the cache and tells from
 * trial and plan whether paid access is gone. The cached keys are the ones read here, so one
 * parser serves both sources.
 */
#include "services/account/records/me_response.h"

#include "core/time_text.h"
#include "services/account/records/record_time.h"

using namespace json_read;

MeResponse MeResponse::fromJson(const Json& object) {
    requireObject(object, "account");
    MeResponse me;
    me.accountId = requireString(object, "account_id");
    me.accountNumber = string(object, "account_number");
    me.hasPassphrase = boolean(object, "has_passphrase");
    me.hasPassword = boolean(object, "has_password");
    me.oauthProvider = string(object, "oauth_provider");
    me.email = string(object, "email");
    // The fallback is the struct's own initial value, "free", which accessLapsed counts as no paid
    // access unless the account is on trial.
    me.plan = string(object, "plan", me.plan);
    me.emailVerified = boolean(object, "email_verified");
    me.deviceCount = integer(object, "device_count");
    me.isTrial = boolean(object, "is_trial");
    me.trialEndsAt = record_time::lenient(object, "trial_ends_at");
    me.trialDaysLeft = truncatedInteger(object, "trial_days_left");
    me.trialHoursLeft = truncatedInteger(object, "trial_hours_left");
    return me;
}

nlohmann::ordered_json MeResponse::toCacheJson() const {
    // The null "trial_ends_at" holds the key's place in the ordered object; the assignment below
    // replaces the value without moving the key.
    nlohmann::ordered_json json{
        {"account_id", encodeUtf8(accountId)},
        {"email", encodeUtf8(email)},
        {"plan", encodeUtf8(plan)},
        {"email_verified", emailVerified},
        {"device_count", deviceCount},
        {"is_trial", isTrial},
        {"trial_ends_at", nullptr},
        {"trial_days_left", trialDaysLeft},
    };
    if (trialEndsAt) {
        json["trial_ends_at"] = encodeUtf8(formatIsoLocal(*trialEndsAt));
    }
    return json;
}

bool MeResponse::accessLapsed() const {
    // A trial decides first: an account on plan "free" with isTrial set has not lapsed, and
    // trialEndsAt is not consulted.
    if (isTrial) {
        return false;
    }
    return plan.isEmpty() || plan == QLatin1String("free");
}
