// The network settings section with its DNS picker and a help sheet, the setup wizard's pages, and
// the onboarding tour over the main window.
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "core/async/fire_and_forget.h"
#include "gallery_scene.h"
#include "l10n/app_localizations.h"
#include "screens/onboarding/onboarding_tour.h"
#include "screens/onboarding/setup_wizard.h"
#include "screens/settings/help_button.h"
#include "screens/settings/network_settings_section.h"
#include "screens/shell/main_screen.h"
#include "services/onboarding/onboarding_provider.h"
#include "support/app_world.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/providers.h"
#include "toolkit/section_header.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Registers the gallery scenes for the network section, the setup wizard and the onboarding tour,
// while the program's static objects are being built. A scene's lambda runs later, with an
// AppSceneContext, and drives the real application window. The helpers wait for the main screen,
// put the wanted screen up, then look widgets up by object name and click them. Waiting goes
// through waitInGallery, and pointers found that way are tested before use, so a widget that does
// not turn up leaves the scene with what is there. State the picture depends on, such as the DNS
// upstream or the connection, is set before the section is built.
bool mainScreenShown(AppSceneContext& scene) {
    return waitInGallery([&] {
        auto* main = scene.app.window().findChild<MainScreen*>();
        return main && main->isVisible();
    });
}

// Looks the widget up again on every poll and keeps the last result, so a widget created a moment
// later is still found. Type and object name must both match. Returns null when the wait ends
// without a match, so callers have to test it.
template <typename T = QWidget> T* find(AppSceneContext& scene, const QString& name) {
    T* widget = nullptr;
    waitInGallery([&] { return (widget = scene.app.window().findChild<T*>(name)) != nullptr; });
    return widget;
}

// Waits for the button through find, which lets the wizard's steps click buttons of a page that
// has just been built. A button that is not found is passed over without a word, and the caller
// goes on with its next step.
void click(AppSceneContext& scene, const QString& name) {
    if (auto* button = find<QAbstractButton>(scene, name)) {
        button->click();
    }
}

// The settings card on a page of its own, as the settings tab shows it.
NetworkSettingsSection* showSection(AppSceneContext& scene) {
    // The result is not used: the page is shown whether or not the main screen came up in time.
    mainScreenShown(scene);
    const AppLocalizations& t = scene.gallery.l10n;
    auto* page = new Page;
    page->setTitle(t.tabSettings());
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    column->addWidget(new SectionHeader(t.network()));
    // The section works on the app's own tunnel provider, so an upstream or a connection set by
    // the scene beforehand is what it has to show.
    auto* section = new NetworkSettingsSection(scene.app.tunnel());
    column->addWidget(section);
    // The stretch takes the spare height. Without it the column would share that height out
    // between the header and the section.
    column->addStretch(1);
    page->setBody(body);
    scene.app.navigator().show(page);
    // The layout made the section a child of `body`, so this pointer is good for as long as the
    // page's content lives.
    return section;
}

// An upstream is written as host:port, here a private address with a port other than the usual 53.
// The call is not awaited; the section is built right after it returns.
const AppSceneRegistration networkSection({u"network-settings"_s, true, [](AppSceneContext& scene) {
                                               fireAndForget(scene.app.tunnel().setDnsUpstream(
                                                                 u"10.0.0.1:5353"_s),
                                                             u"gallery dns"_s);
                                               showSection(scene);
                                           }});

const AppSceneRegistration
    networkLocked({u"network-settings-connected"_s, true, [](AppSceneContext& scene) {
                       TunnelProvider& tunnel = scene.app.tunnel();
                       // The list of configs has to be filled before connecting, or connect()
                       // would be called with nothing to choose from.
                       waitInGallery([&] { return !tunnel.configs().empty(); });
                       fireAndForget(tunnel.connect(), u"gallery connect"_s);
                       // connect() is left running, so its outcome is read from the state. The
                       // section is built after that and shows the connected form from the start.
                       waitInGallery([&] { return tunnel.state() == TunnelState::connected; });
                       showSection(scene);
                   }});

const AppSceneRegistration dnsPicker({u"network-dns-picker"_s, true, [](AppSceneContext& scene) {
                                          fireAndForget(
                                              scene.app.tunnel().setDnsUpstream(u"9.9.9.9:53"_s),
                                              u"gallery dns"_s);
                                          // showSection hands the section back so that a scene can
                                          // open the picker directly, without looking for a row to
                                          // click.
                                          showSection(scene)->openDnsPicker();
                                      }});

const AppSceneRegistration
    dnsPickerInvalid({u"network-dns-picker-invalid"_s, true, [](AppSceneContext& scene) {
                          showSection(scene)->openDnsPicker();
                          // The object name belongs to the field around the input, so the
                          // QLineEdit is looked for inside it in a second step.
                          if (auto* field = find<QWidget>(scene, u"dns-custom-field"_s)) {
                              if (auto* edit = field->findChild<QLineEdit*>()) {
                                  // Three parts where an IPv4 address has four, which gives the
                                  // picker something to refuse.
                                  edit->setText(u"1.2.3"_s);
                                  // Raises the signal by name, as if Enter had been pressed. A
                                  // real key press emits returnPressed only when the input passes
                                  // the line edit's validator or mask; this call does not go
                                  // through that check.
                                  QMetaObject::invokeMethod(edit, "returnPressed");
                              }
                          }
                      }});

// The section's two explanations, each shown whole.
const QStringList kHelpSheetTexts{u"help-sheet-title"_s, u"help-sheet-body"_s,
                                  u"help-sheet-when"_s};

const AppSceneRegistration helpSheet({u"network-help-sheet"_s, true,
                                      [](AppSceneContext& scene) {
                                          // The section must be in the window before the click,
                                          // because click searches from the window down and not
                                          // from a pointer to the section.
                                          showSection(scene);
                                          click(scene, u"ipv6-help"_s);
                                      },
                                      kHelpSheetTexts});

const AppSceneRegistration dnsHelpSheet({u"network-help-dns"_s, true,
                                         [](AppSceneContext& scene) {
                                             showSection(scene);
                                             click(scene, u"dns-help"_s);
                                         },
                                         kHelpSheetTexts});

// The wizard on `page`, with the earlier questions answered by their first choice and, on a
// question page, its first choice picked.
void wizardOn(AppSceneContext& scene, int page, bool answer) {
    mainScreenShown(scene);
    // The wizard's task is left running while the steps below click through its pages.
    fireAndForget(SetupWizard::show(&scene.app.window(), scene.app.tunnel(), scene.world.settings),
                  u"gallery wizard"_s);
    // The position in this list is the page number, and an entry completes the object name
    // "wizard-choice-…". The order therefore has to follow the wizard's questions; an entry out of
    // place would name a button that its page does not have.
    static const QStringList firstChoices{u"region-restrictive"_s, u"wifi-yes"_s, u"autostart-no"_s,
                                          u"dns-quad9"_s, u"auto-connect-yes"_s};
    // Leaves the pages before `page` one by one. For page 2 with answers it picks
    // region-restrictive and goes on, picks wifi-yes and goes on, and the code after the loop then
    // picks autostart-no and stays there.
    for (int step = 0; step < page; ++step) {
        if (answer) {
            click(scene, u"wizard-choice-"_s + firstChoices.at(step));
            click(scene, u"wizard-next"_s);
        } else {
            // Without answers the page is left by its skip button and no choice is touched.
            click(scene, u"wizard-skip"_s);
        }
    }
    // The summary is not a question and has no entry in firstChoices, so this test also keeps at()
    // within the list when the last page is asked for.
    if (answer && page < SetupWizard::kQuestionCount) {
        click(scene, u"wizard-choice-"_s + firstChoices.at(page));
    }
}

// Name parts for the scenes, indexed by page number. There must be an entry for every page below
// SetupWizard::kPageCount, since at() does not allow an index past the end.
const QStringList kWizardPages{u"region"_s, u"wifi"_s,         u"autostart"_s,
                               u"dns"_s,    u"auto-connect"_s, u"summary"_s};

// One static object whose constructor registers the wizard's scenes in a loop. It has to stand
// below kWizardPages: static objects of one source file are built in the order they are written,
// and the constructor reads that list.
const struct WizardScenes {
    WizardScenes() {
        for (int page = 0; page < SetupWizard::kPageCount; ++page) {
            // Page 3 becomes "wizard-3-dns". The registration object is a temporary that ends with
            // the statement, so its constructor does the work. The page number is captured by
            // value because the loop variable is gone by the time the scene runs.
            AppSceneRegistration({u"wizard-%1-%2"_s.arg(page).arg(kWizardPages.at(page)), true,
                                  [page](AppSceneContext& scene) { wizardOn(scene, page, true); }});
        }
        // With page 0 and no answer, wizardOn clicks nothing at all and the first question stays
        // as it opened.
        AppSceneRegistration({u"wizard-0-region-unanswered"_s, true,
                              [](AppSceneContext& scene) { wizardOn(scene, 0, false); }});
        // Skips as many times as there are pages before the last one, so the summary is reached
        // with no question answered.
        AppSceneRegistration({u"wizard-5-summary-skipped"_s, true, [](AppSceneContext& scene) {
                                  wizardOn(scene, SetupWizard::kPageCount - 1, false);
                              }});
    }
} wizardScenes;

// The tour from its first step, moved on `steps` times.
void tourOn(AppSceneContext& scene, int steps) {
    mainScreenShown(scene);
    // replay() brings the tour up again whatever was seen before, and so a scene can count its
    // steps from the first one.
    scene.app.providers().get<OnboardingProvider>().replay();
    OnboardingTour* tour = nullptr;
    // The assignment is also the condition: the wait goes on while the pointer is null.
    waitInGallery([&] { return (tour = scene.app.window().findChild<OnboardingTour*>()); });
    // A tour that never appeared ends the loop at once. Otherwise `steps` counts the moves and not
    // the step shown: 3 moves lead to the fourth step.
    for (int i = 0; tour && i < steps; ++i) {
        tour->next();
    }
}

// The number passed to tourOn is one less than the step number in the scene's name, here and in
// the four scenes below.
const AppSceneRegistration tourFirst({u"tour-step-1-no-anchor"_s, true,
                                      [](AppSceneContext& scene) { tourOn(scene, 0); }});
const AppSceneRegistration tourConnect({u"tour-step-2-connect"_s, true,
                                        [](AppSceneContext& scene) { tourOn(scene, 1); }});
const AppSceneRegistration tourLocation({u"tour-step-3-location"_s, true,
                                         [](AppSceneContext& scene) { tourOn(scene, 2); }});
const AppSceneRegistration tourRoutes({u"tour-step-4-routes"_s, true,
                                       [](AppSceneContext& scene) { tourOn(scene, 3); }});
const AppSceneRegistration tourAccount({u"tour-step-5-account"_s, true,
                                        [](AppSceneContext& scene) { tourOn(scene, 4); }});
const AppSceneRegistration
    tourNew({u"tour-new-step"_s, true, [](AppSceneContext& scene) {
                 mainScreenShown(scene);
                 auto& onboarding = scene.app.providers().get<OnboardingProvider>();
                 onboarding.replay();
                 // Marks steps as seen after the replay. Of the steps named in the scenes above by
                 // what they point at, routes is the one missing from this list.
                 onboarding.markSeen({u"referral"_s, u"connect"_s, u"location"_s, u"account"_s});
                 waitInGallery([&] { return scene.app.window().findChild<OnboardingTour*>(); });
             }});

} // namespace
