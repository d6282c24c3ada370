/*
 * Turns a refusal code into a localized sentence by exact, case-sensitive comparison, one function
 * for promo codes and one for referral codes; an unknown or empty code falls through to the
 * generic text.
 */
#include "widgets/redeem_errors.h"

#include "l10n/app_localizations.h"

using namespace Qt::StringLiterals;

QString promoErrorText(const AppLocalizations& t, const QString& code) {
    if (code == u"promo_not_found"_s) {
        return t.promoNotFound();
    }
    if (code == u"promo_unavailable"_s) {
        return t.promoUnavailable();
    }
    if (code == u"promo_already_used"_s) {
        return t.promoAlreadyUsed();
    }
    if (code == u"promo_invalid"_s) {
        return t.promoInvalid();
    }
    return t.promoErrorGeneric();
}

QString referralRedeemErrorText(const AppLocalizations& t, const QString& code) {
    // The code and the text differ in wording here: having already paid is told as being too late
    // to redeem.
    if (code == u"already_paid"_s) {
        return t.referralRedeemTooLate();
    }
    if (code == u"already_attributed"_s) {
        return t.referralRedeemAlreadyHave();
    }
    if (code == u"referral_not_found"_s) {
        return t.referralRedeemUnknownCode();
    }
    // An invalid referral is told as the user's own code, not as a malformed one.
    if (code == u"referral_invalid"_s) {
        return t.referralRedeemSelfCode();
    }
    if (code == u"referral_unavailable"_s) {
        return t.referralRedeemUnavailable();
    }
    return t.referralRedeemErrorGeneric();
}
