// Support: the form (fresh, with a refused description, while sending), the ticket list, an open
// thread with its reply field and a closed one.
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "screens/shell/main_screen.h"
#include "screens/support/multi_line_field.h"
#include "screens/support/support_screen.h"
#include "screens/support/support_tickets_screen.h"
#include "screens/support/ticket_thread_screen.h"
#include "support/app_world.h"
#include "toolkit/busy_button.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"


using namespace Qt::StringLiterals;

namespace {

// Puts support screens on the navigator over the main screen and leaves each in the state its
// scene shows. pushed waits for a visible main screen before showing the new one, then waits for
// that one to be visible too, and returns it with its own type so the form scenes can fill it in
// and press submit. The ticket scenes go through showLoaded, which also waits for the screen's
// load to end.
template <typename Screen> Screen* pushed(AppSceneContext& scene, Screen* screen) {
    waitInGallery([&] {
        auto* main = scene.app.window().findChild<MainScreen*>();
        return main && main->isVisible();
    });
    scene.app.navigator().show(screen);
    waitInGallery([&] { return screen->isVisible(); });
    return screen;
}

// Finds the field by its object name, so renaming it in the form means changing it here as well.
MultiLineField* description(SupportScreen* screen) {
    return screen->findChild<MultiLineField*>(u"supportDescription"_s);
}

// Waits only for the state to leave loading, so a load that fails ends the wait just as one that
// succeeds does. The load view is passed separately because Page is all this function knows of the
// screen.
void showLoaded(AppSceneContext& scene, Page* screen, PendingLoadView* load) {
    pushed(scene, screen);
    waitInGallery([&] { return load->state() != PendingLoadView::State::loading; });
}

const AppSceneRegistration form({u"support-form"_s, true,
                                 [](AppSceneContext& scene) { pushed(scene, new SupportScreen); }});

const AppSceneRegistration
    formRefused({u"support-form-refused"_s, true, [](AppSceneContext& scene) {
                     SupportScreen* screen = pushed(scene, new SupportScreen);
                     // The text goes in before the button is triggered, because the refusal
                     // depends on what the field holds at that moment.
                     description(screen)->setText(u"VPN slow"_s);
                     screen->findChild<BusyButton*>(u"supportSubmit"_s)->trigger();
                 }});

const AppSceneRegistration formSending(
    {u"support-form-sending"_s, true, [](AppSceneContext& scene) {
         // The reply must be registered before the submit below. It comes only after 30 seconds,
         // which keeps the form in its sending state meanwhile.
         scene.world.world.server().once(
             "POST", "/v1/support/tickets",
             FakeResponse::json(201, {{"number", 1}}).after(std::chrono::seconds(30)));
         SupportScreen* screen = pushed(scene, new SupportScreen);
         description(screen)->setText(
             u"The tunnel drops every few minutes on the hotel Wi-Fi, at home it is fine."_s);
         screen->findChild<BusyButton*>(u"supportSubmit"_s)->trigger();
         // Makes sure the request is under way, so the scene doesn't end on the form as it was
         // before sending.
         waitInGallery([&] { return screen->isSubmitting(); });
     }});

const AppSceneRegistration list({u"support-tickets"_s, true, [](AppSceneContext& scene) {
                                     // Kept in a variable because showLoaded needs both the screen
                                     // and the load view that belongs to it.
                                     auto* screen = new SupportTicketsScreen;
                                     showLoaded(scene, screen, screen->loadView());
                                 }});

const AppSceneRegistration thread({u"support-thread"_s, true, [](AppSceneContext& scene) {
                                       auto* screen = new TicketThreadScreen(u"t-1042"_s);
                                       showLoaded(scene, screen, screen->loadView());
                                   }});

const AppSceneRegistration closed({u"support-thread-closed"_s, true, [](AppSceneContext& scene) {
                                       // Differs from the open thread only in the ticket id; the
                                       // closed state comes from the ticket's data, not from a
                                       // call made here.
                                       auto* screen = new TicketThreadScreen(u"t-988"_s);
                                       showLoaded(scene, screen, screen->loadView());
                                   }});

} // namespace
