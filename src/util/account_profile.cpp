#include "util/account_profile.h"

#include "l10n/app_localizations.h"

using namespace Qt::StringLiterals;

AccountProfile accountProfile(const std::optional<MeResponse>& me, const AppLocalizations& t) {
    const QString dash = u"—"_s;
    AccountProfile profile;
    profile.number = me ? me->accountNumber : QString();
    const QString email = me ? me->email : QString();
    // Without a record both the e-mail and the number are empty, which leads to the dash.
    profile.name = !email.isEmpty()            ? email
                   : !profile.number.isEmpty() ? t.accAccountLabel(profile.number)
                                               : dash;
    // Only a missing record gives the dash; an empty plan in a record is passed on empty.
    profile.plan = me ? me->plan : dash;
    profile.deviceCount = me ? me->deviceCount : 0;
    profile.showsLoginMethods =
        me && (me->hasPassphrase || me->hasPassword || !me->oauthProvider.isEmpty());
    return profile;
}
