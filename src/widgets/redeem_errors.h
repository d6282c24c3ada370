#pragma once

// Shared by billing's promo and invite code cards and the connect tab's trial banner.

#include <QString>

class AppLocalizations;

// What the user reads when the control plane refuses a code, by the refusal's code ("promo_..."
// and "referral_..." as the endpoints name them); every other failure reads the generic text.
QString promoErrorText(const AppLocalizations& t, const QString& code);
QString referralRedeemErrorText(const AppLocalizations& t, const QString& code);
