/*
 * Builds the tour's steps from a fixed table that pairs each id with an anchor and with pointers
 * to the catalogue methods for its texts. The pointers are called on the catalogue passed in, so a
 * running tour can ask again in another language.
 */
#include "screens/onboarding/onboarding_steps.h"

#include "l10n/app_localizations.h"

using namespace Qt::StringLiterals;

namespace {

using Message = QString (AppLocalizations::*)() const;

struct StepRow {
    QString id;
    QString anchorId;
    Message title;
    Message body;
};

} // namespace

QList<OnboardingStepSpec> buildOnboardingSteps(const AppLocalizations& messages,
                                               const QStringList& pending) {
    static const QList<StepRow> table{
        {u"referral"_s, u"invite_chip"_s, &AppLocalizations::onboardingReferralTitle,
         &AppLocalizations::onboardingReferralBody},
        {u"connect"_s, u"power_button"_s, &AppLocalizations::onboardingConnectTitle,
         &AppLocalizations::onboardingConnectBody},
        {u"location"_s, u"location_chip"_s, &AppLocalizations::onboardingLocationTitle,
         &AppLocalizations::onboardingLocationBody},
        {u"routes"_s, u"tab_routes"_s, &AppLocalizations::onboardingRoutesTitle,
         &AppLocalizations::onboardingRoutesBody},
        {u"account"_s, u"tab_account"_s, &AppLocalizations::onboardingAccountTitle,
         &AppLocalizations::onboardingAccountBody},
    };
    QList<OnboardingStepSpec> steps;
    // Walks the table and not `pending`: an id listed twice there gives one step, and an id the
    // table lacks gives none.
    for (const StepRow& row : table) {
        if (pending.contains(row.id)) {
            steps.append({row.id, row.anchorId, (messages.*row.title)(), (messages.*row.body)()});
        }
    }
    return steps;
}
