// The account banners over the Connect tab (trial, trial ended, subscription ending), the
// subscription screen of a paying and of a trial account, and the two referral screens.
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "core/async/fire_and_forget.h"
#include "screens/billing/referral_screen.h"
#include "screens/billing/referral_stats_screen.h"
#include "screens/billing/subscription_screen.h"
#include "screens/connect/banners/subscription_banner.h"
#include "screens/connect/banners/trial_banner.h"
#include "screens/connect/connect_screen.h"
#include "services/account/account_provider.h"
#include "support/app_world.h"
#include "toolkit/busy_button.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/text_field.h"

#include <QDateTime>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Brings a loaded app into one billing state per scene, ready for renderApp to grab its window.
// Where a scene needs another account or date, it changes the fake server's data or the test clock
// first and makes the client look at it second: the banner scenes through reread(), the screen
// scenes by opening a new screen with pushLoaded(). That order matters, because a refresh made
// before the change would bring the old account. All the scenes share the app's one
// AccountProvider, fetched here.
AccountProvider& accountOf(AppSceneContext& scene) {
    return scene.app.providers().get<AccountProvider>();
}

// The account read again after the world changed, and the connect screen shown.
void reread(AppSceneContext& scene) {
    // Not awaited: the refresh runs on while the waits below keep polling.
    AccountProvider& account = accountOf(scene);
    fireAndForget(account.refreshMe(), u"gallery refreshMe"_s);
    waitInGallery([&] {
        auto* screen = scene.app.window().findChild<ConnectScreen*>();
        return screen && screen->isVisible();
    });
    // A visible screen does not prove that the refresh is over, and it may have been visible from
    // the start. The condition here never holds, so the whole limit of 400 is spent, which gives
    // the new account time to arrive.
    waitInGallery([] { return false; }, 400);
}

// The callers' text ends in Z, so it is read as UTC and the moment set does not depend on the
// machine's time zone: 2027-05-27T09:00:00Z becomes 1811408400000 ms since the epoch.
void setWall(AppSceneContext& scene, const char* iso) {
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    scene.world.clock.setWall(Clock::WallTime(std::chrono::milliseconds(time.toMSecsSinceEpoch())));
}

// Works for a screen whose loadView() is a PendingLoadView. Waiting for its content state keeps a
// picture of the loading state from being taken.
template <typename Screen> void pushLoaded(AppSceneContext& scene, Screen* screen) {
    scene.app.navigator().show(screen);
    waitInGallery([&] { return screen->loadView()->state() == PendingLoadView::State::content; });
    waitInGallery([] { return false; }, 300);
}

const AppSceneRegistration trial({u"billing-trial-banner"_s, true, [](AppSceneContext& scene) {
                                      scene.world.world.setTrial(true, 2, 0);
                                      reread(scene);
                                  }});

// The numbers are 0 and 5 here against 2 and 0 in the scene above, so the banner has less than a
// day to put into words.
const AppSceneRegistration trialHours({u"billing-trial-banner-hours"_s, true,
                                       [](AppSceneContext& scene) {
                                           scene.world.world.setTrial(true, 0, 5);
                                           reread(scene);
                                       }});

const AppSceneRegistration trialEnded({u"billing-trial-ended-banner"_s, true,
                                       [](AppSceneContext& scene) {
                                           // Both changes are made before the single reread(), so
                                           // one refresh sees the free plan and the missing
                                           // subscription together.
                                           scene.world.world.setPlan(u"free"_s);
                                           scene.world.world.setSubscription(nullptr);
                                           reread(scene);
                                       }});

// The promo-code dialog of the trial-ended strip while its code is being applied.
const AppSceneRegistration promoApplying(
    {u"billing-trial-promo-applying"_s, true, [](AppSceneContext& scene) {
         scene.world.world.setPlan(u"free"_s);
         scene.world.world.setSubscription(nullptr);
         // Has to be in place before the apply button is clicked. The answer is held back for 30
         // s, far beyond the 500 ms that renderApp lets the window settle, so the button is still
         // busy in the picture.
         scene.world.world.server().once(
             "POST", "/v1/me/promo/redeem",
             FakeResponse::json(200, {{"benefit_days", 7}}).after(std::chrono::seconds(30)));
         reread(scene);
         QWidget& window = scene.app.window();
         // Looked up once, so the button must exist when reread() returns; the wait covers only
         // its becoming visible.
         auto* promo = window.findChild<QPushButton*>(u"trial-banner-promo"_s);
         waitInGallery([&] { return promo && promo->isVisible(); });
         promo->click();
         TextField* field = nullptr;
         // The field is looked up again on each poll, because the dialog that holds it may appear
         // some time after the click.
         waitInGallery([&] {
             field = window.findChild<TextField*>(u"trial-promo-field"_s);
             return field && field->isVisible();
         });
         field->setText(u"SPRING24"_s);
         auto* apply = window.findChild<BusyButton*>(u"trial-promo-apply"_s);
         apply->click();
         waitInGallery([&] { return apply->isBusy(); });
     }});

// Only the clock moves; the subscription stays as the demo world has it. This scene and the next
// differ by seven days, 27 May against 3 June.
const AppSceneRegistration ending({u"billing-subscription-ending-banner"_s, true,
                                   [](AppSceneContext& scene) {
                                       setWall(scene, "2027-05-27T09:00:00Z");
                                       reread(scene);
                                   }});

const AppSceneRegistration ended({u"billing-subscription-ended-banner"_s, true,
                                  [](AppSceneContext& scene) {
                                      setWall(scene, "2027-06-03T09:00:00Z");
                                      reread(scene);
                                  }});

const AppSceneRegistration
    paying({u"billing-subscription-screen"_s, true, [](AppSceneContext& scene) {
                // Set before the screen is built, since the screen is given this same clock.
                setWall(scene, "2027-05-27T09:00:00Z");
                pushLoaded(scene, new SubscriptionScreen(accountOf(scene), scene.world.clock));
            }});

const AppSceneRegistration
    trialScreen({u"billing-subscription-screen-trial"_s, true, [](AppSceneContext& scene) {
                     // No reread() is needed: the trial is set before the screen exists, so
                     // whatever the screen loads is asked for after the change.
                     scene.world.world.setTrial(true, 2, 0);
                     pushLoaded(scene, new SubscriptionScreen(accountOf(scene), scene.world.clock));
                 }});

// Neither the world nor the clock is changed here or in the next scene: both show the demo account
// as it is.
const AppSceneRegistration referral({u"billing-referral"_s, true, [](AppSceneContext& scene) {
                                         pushLoaded(scene, new ReferralScreen(accountOf(scene)));
                                     }});

const AppSceneRegistration
    referralStats({u"billing-referral-stats"_s, true, [](AppSceneContext& scene) {
                       pushLoaded(scene, new ReferralStatsScreen(accountOf(scene)));
                   }});

} // namespace
