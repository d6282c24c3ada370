#pragma once

#include "services/account/records/me_response.h"

#include <QString>

#include <optional>

class AppLocalizations;

// What the account tab shows of the account record, which is none until it has been fetched.
struct AccountProfile {
    // The e-mail, else the account number's label, else a dash.
    QString name;
    // A dash without a record.
    QString plan;
    qint64 deviceCount = 0;
    // The account-number block shows only when it is not empty.
    QString number;
    // The login-methods block shows when the record names any method.
    bool showsLoginMethods = false;
};
AccountProfile accountProfile(const std::optional<MeResponse>& me, const AppLocalizations& t);
