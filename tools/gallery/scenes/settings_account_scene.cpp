// The Settings and Account tabs and every page they open: the pickers, every row's help sheet, the
// update row, the engine's log, the licences, the devices and sessions lists with their states and
// confirmations, the account's actions and their dialogs, and the pages that stand in for screens
// still to come.
#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "core/async/fire_and_forget.h"
#include "gallery_scene.h"
#include "l10n/app_localizations.h"
#include "screens/account/account_screen.h"
#include "screens/account/devices_screen.h"
#include "screens/account/sessions_screen.h"
#include "screens/settings/app_settings_screen.h"
#include "screens/shell/main_screen.h"
#include "services/lock/lock_provider.h"
#include "services/update/update_provider.h"
#include "support/app_world.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/list_row.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace {

// Registers the gallery scenes of the Settings and Account tabs and of the pages behind them.
// onTab selects a tab and returns its screen, or null; openFrom clicks a named button and waits
// for the route it opens; waitForLoad then waits until a list page has its answer. Null passes
// through these helpers harmlessly, so scenes chain them without tests of their own. Fake server
// answers, the engine's log and provider settings are prepared before the screen that shows them
// is opened. Most scenes end at a wait, so the picture is taken in a known state.
template <typename Screen> Screen* onTab(AppSceneContext& scene, int tab) {
    MainScreen* main = nullptr;
    waitInGallery([&] {
        main = scene.app.window().findChild<MainScreen*>();
        return main && main->isVisible();
    });
    if (!main) {
        return nullptr;
    }
    main->_onSelectTab(tab);
    Screen* screen = nullptr;
    waitInGallery([&] {
        screen = scene.app.window().findChild<Screen*>();
        return screen && screen->isVisible();
    });
    return screen;
}

// Clicks the widget `name` of `within` and waits for a route with `routeName` on top.
void openFrom(AppSceneContext& scene, QWidget* within, const QString& name,
              const QString& routeName) {
    // Takes the result of onTab as it comes; without a screen there is nothing to click or to wait
    // for.
    if (!within) {
        return;
    }
    // When the button is missing the wait below still runs, and ends without the route having
    // opened.
    if (auto* button = within->findChild<QAbstractButton*>(name)) {
        button->click();
    }
    // Compares the object name of the top route. Full pages go by names such as "DevicesScreen",
    // pickers and dialogs by names such as "confirm-dialog", so the expected name has to be
    // written the way that route sets it.
    waitInGallery([&] { return scene.app.navigator().top()->objectName() == routeName; });
}

// Scrolls to the end once the content has stopped growing: a card that fills in later (the legal
// links, the account's actions) would push the end out of the picture again.
void scrollToEnd(QWidget* screen, const QString& scrollName) {
    if (!screen) {
        return;
    }
    if (auto* scroll = screen->findChild<QScrollArea*>(scrollName)) {
        QScrollBar* bar = scroll->verticalScrollBar();
        // Starts at a value the scroll bar does not have, so the first poll always sees a change
        // and starts the timer. Reading elapsed() of a QElapsedTimer that was never started gives
        // no defined result.
        int maximum = -1;
        QElapsedTimer still;
        waitInGallery(
            [&] {
                // Each change of height starts the quiet time anew. If the content grows at once
                // and again after 200 ms, the wait ends a little after 500 ms.
                if (bar->maximum() != maximum) {
                    maximum = bar->maximum();
                    still.start();
                }
                // A maximum of 0 means that the content fits and there is nothing to scroll, or
                // that it is not laid out yet. The two look alike from here, so a page that really
                // fits keeps waiting up to the limit.
                return maximum > 0 && still.elapsed() > 300;
            },
            3000);
        // Reads the maximum once more and scrolls even if the wait ran into its limit, so the
        // picture shows the end as far as it is known.
        bar->setValue(bar->maximum());
    }
}

// Waits until the list page on top is no longer loading. A filled list, an empty one and an error
// all end the wait, so it serves the scenes of all three. The view is looked up on each poll, as
// it may not exist at first.
void waitForLoad(AppSceneContext& scene) {
    waitInGallery([&] {
        auto* view = scene.app.navigator().top()->findChild<PendingLoadView*>();
        return view && view->state() != PendingLoadView::State::loading;
    });
}

void writeEngineLog(AppSceneContext& scene, int lines) {
    const QString path = scene.world.engine.engineLogPath();
    // Opening a QFile for writing does not create missing folders, so the log's folder is made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncate drops what the engine has logged so far, which leaves just the lines written here.
    // If the file cannot be opened, the log stays as it is.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    // Five messages used in turn; the index i % 5 below depends on there being five.
    const char* events[] = {"session start: transport=tls server=127.0.0.11", "kill switch on",
                            "policy overlay: 12 rules", "DNS upstream 1.1.1.1:53",
                            "session stats: up=48213 down=1572033"};
    for (int i = 0; i < lines; ++i) {
        file.write(QByteArray("2026-03-01T12:") + QByteArray::number(10 + i % 50) + ":0" +
                   QByteArray::number(i % 10) + ".120431 " + events[i % 5] + "\n");
    }
}

const AppSceneRegistration settingsTab({u"settings-tab"_s, true, [](AppSceneContext& scene) {
                                            onTab<AppSettingsScreen>(scene,
                                                                     MainScreen::settingsTab);
                                        }});

// Passes the screen straight on, as scrollToEnd does nothing for null.
const AppSceneRegistration settingsBottom({u"settings-tab-end"_s, true, [](AppSceneContext& scene) {
                                               scrollToEnd(onTab<AppSettingsScreen>(
                                                               scene, MainScreen::settingsTab),
                                                           u"settings-scroll"_s);
                                           }});

const AppSceneRegistration
    updateAvailable({u"settings-update-available"_s,
                     true,
                     [](AppSceneContext& scene) {
                         // Set before the tab opens, so that a check made from now on is told of
                         // version 0.2.0.
                         scene.world.world.server().on(
                             "GET", "/v1/public/updates/windows",
                             FakeResponse::json(200, {{"version", "0.2.0"}, {"url", ""}}));
                         auto* screen = onTab<AppSettingsScreen>(scene, MainScreen::settingsTab);
                         auto& update = scene.app.providers().get<UpdateProvider>();
                         // A check started with the window may still run; a tap then is answered at
                         // once, so the scene taps again until the new answer is in.
                         waitInGallery([&] {
                             // Starts a check only when none is running and the answer is not yet
                             // there. If the check from the window's start ends with the old
                             // answer, the state is neither of the two, and the next poll asks
                             // again.
                             if (update.state() != UpdateCheckState::available &&
                                 update.state() != UpdateCheckState::checking) {
                                 fireAndForget(update.checkNow(), u"gallery update check"_s);
                             }
                             return update.state() == UpdateCheckState::available;
                         });
                         // Comes after the answer, so that the end of the page is measured with
                         // the update row in its final form.
                         scrollToEnd(screen, u"settings-scroll"_s);
                     },
                     {u"settings-update-download"_s}});

const AppSceneRegistration
    themePicker({u"settings-theme-picker"_s, true, [](AppSceneContext& scene) {
                     // Picker scenes open the tab, click the row and wait for the picker's route;
                     // the next two work the same way with their own names.
                     openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                              u"settings-theme"_s, u"theme-picker"_s);
                 }});

const AppSceneRegistration
    languagePicker({u"settings-language-picker"_s, true, [](AppSceneContext& scene) {
                        openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                                 u"settings-language"_s, u"language-picker"_s);
                    }});

const AppSceneRegistration
    fingerprintPicker({u"settings-fingerprint-picker"_s, true, [](AppSceneContext& scene) {
                           // The override is set before the picker is opened, so the picker has a
                           // chosen fingerprint to mark and not just its default.
                           scene.app.tunnel().setTlsFingerprintOverride(u"chrome_120"_s);
                           openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                                    u"settings-fingerprint"_s, u"fingerprint-picker"_s);
                       }});

// A help sheet shows its whole explanation: the title, what the setting does and when to turn
// it on.
const QStringList kHelpSheetTexts{u"help-sheet-title"_s, u"help-sheet-body"_s,
                                  u"help-sheet-when"_s};

// The longest of the settings rows' explanations.
const AppSceneRegistration
    settingsHelpSheet({u"settings-help-sheet"_s, true,
                       [](AppSceneContext& scene) {
                           // The help button has a name of its own, the row's name with "-help"
                           // added, so the click opens the sheet and not the setting.
                           openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                                    u"settings-system-kill-switch-help"_s, u"help-sheet"_s);
                       },
                       kHelpSheetTexts});

// The other rows' explanations, one scene each.
const struct HelpSheetScenes {
    // Registers one scene per row in a loop while static objects are built. It has to stay below
    // kHelpSheetTexts, which it reads: objects of one source file are built in the order they are
    // written.
    HelpSheetScenes() {
        // The same part goes into two names: "kill-switch" gives the scene
        // settings-help-kill-switch and the button settings-kill-switch-help. A new entry
        // therefore needs a row whose help button follows that pattern.
        for (const QString& row : {u"vpn-mode"_s, u"auto-connect"_s, u"autostart"_s,
                                   u"kill-switch"_s, u"app-lock"_s, u"fingerprint"_s}) {
            AppSceneRegistration(
                {u"settings-help-"_s + row, true,
                 [row](AppSceneContext& scene) {
                     // `row` is captured by value. The loop's reference points into a list that is
                     // gone by the time the scene runs.
                     openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                              u"settings-%1-help"_s.arg(row), u"help-sheet"_s);
                 },
                 kHelpSheetTexts});
        }
    }
} helpSheetScenes;

const AppSceneRegistration
    logViewer({u"settings-logs"_s, true, [](AppSceneContext& scene) {
                   // 240 lines make a log far longer than the page. It is written before the
                   // viewer opens, so the viewer finds it complete.
                   writeEngineLog(scene, 240);
                   openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                            u"settings-logs"_s, u"LogViewerScreen"_s);
               }});

const AppSceneRegistration
    logViewerEmpty({u"settings-logs-empty"_s, true, [](AppSceneContext& scene) {
                        // The engine is sent to another folder before the file is removed. The
                        // other way round it could write to the usual path again between the two
                        // steps, and the viewer would not be empty.
                        scene.world.engine.engine().setLogFolder(scene.world.engine.paths().root() +
                                                                 u"/elsewhere"_s);
                        QFile::remove(scene.world.engine.engineLogPath());
                        openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                                 u"settings-logs"_s, u"LogViewerScreen"_s);
                    }});

const AppSceneRegistration
    licenses({u"settings-licenses"_s, true, [](AppSceneContext& scene) {
                  openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                           u"settings-licenses"_s, u"LicensesScreen"_s);
              }});

const AppSceneRegistration
    licenseText({u"settings-license-text"_s, true, [](AppSceneContext& scene) {
                     openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                              u"settings-licenses"_s, u"LicensesScreen"_s);
                     // The first call has waited for the licences page, so the top route is that
                     // page and its first entry is looked for there. Without that wait the search
                     // could run on whatever was on top before.
                     openFrom(scene, scene.app.navigator().top(), u"license-0"_s,
                              u"LicenseTextPage"_s);
                 }});

const AppSceneRegistration
    placeholder({u"settings-placeholder-page"_s, true, [](AppSceneContext& scene) {
                     // The speed test row serves as the example of a page that stands in for a
                     // screen to come.
                     openFrom(scene, onTab<AppSettingsScreen>(scene, MainScreen::settingsTab),
                              u"settings-speed-test"_s, u"SpeedTestScreen"_s);
                 }});

const AppSceneRegistration accountTab({u"account-tab"_s, true, [](AppSceneContext& scene) {
                                           // Set before the tab opens. A count of four digits
                                           // shows how the tab copes with a wide number.
                                           scene.world.world.setUnreadCount(1200);
                                           onTab<AccountScreen>(scene, MainScreen::accountTab);
                                       }});

// The account's actions at the end of the tab: sync, sign out, delete the account.
const QStringList kAccountActions{u"account-sync"_s, u"account-sign-out"_s, u"account-delete"_s};

const AppSceneRegistration accountBottom({u"account-tab-end"_s, true,
                                          [](AppSceneContext& scene) {
                                              // The last row of the tab must be in the picture,
                                              // and it fills in late, which is why scrollToEnd
                                              // waits for the height to settle.
                                              scrollToEnd(onTab<AccountScreen>(
                                                              scene, MainScreen::accountTab),
                                                          u"account-scroll"_s);
                                          },
                                          kAccountActions});

// Clicks without waiting for a result, because its two callers want different moments: one the
// sync under way, the other its end. A missing screen or button is passed over.
void clickSync(QWidget* screen) {
    if (screen) {
        if (auto* sync = screen->findChild<QAbstractButton*>(u"account-sync"_s)) {
            sync->click();
        }
    }
}

const AppSceneRegistration accountSyncing(
    {u"account-syncing"_s, true,
     [](AppSceneContext& scene) {
         // The answer is the normal config, held back for 30 seconds, so the sync is still running
         // when the picture is taken.
         scene.world.world.server().on(
             "GET", "/v1/me/config",
             FakeResponse::json(200, scene.world.world.config()).after(std::chrono::seconds(30)));
         auto* screen = onTab<AccountScreen>(scene, MainScreen::accountTab);
         // Scrolls before the click. Waiting for the page to settle can take seconds, and that
         // time should not come out of the sync's 30.
         scrollToEnd(screen, u"account-scroll"_s);
         clickSync(screen);
     },
     kAccountActions});

// With a PIN set the card offers to lock at once; a finished sync says so in a message.
const AppSceneRegistration accountSynced(
    {u"account-synced"_s,
     true,
     [](AppSceneContext& scene) {
         LockProvider& lock = scene.app.lock();
         // The provider is passed as a parameter and not captured. A lambda's captures live in the
         // lambda object, which is gone at the end of this statement, while a coroutine keeps its
         // parameters until it finishes. With a capture, code after a suspension would read a dead
         // object.
         fireAndForget(
             [](LockProvider& lock) -> QCoro::Task<> { co_await lock.setPin(u"2468"_s); }(lock),
             u"gallery PIN"_s);
         // The PIN has to be stored before the tab opens, so that the card offers to lock from the
         // start.
         waitInGallery([&] { return lock.hasPin(); });
         auto* screen = onTab<AccountScreen>(scene, MainScreen::accountTab);
         scrollToEnd(screen, u"account-scroll"_s);
         clickSync(screen);
         // The expected text comes from the gallery's own translations, so the comparison holds in
         // whichever language the scene is drawn.
         const QString synced = scene.gallery.l10n.syncedJustNow();
         // Waits for the message and not for the end of the request, since the message is what the
         // picture has to show.
         waitInGallery([&] { return scene.app.messages().currentText() == synced; });
     },
     {u"account-sync"_s, u"account-lock-now"_s, u"account-sign-out"_s, u"account-delete"_s}});

const AppSceneRegistration
    signOutDialog({u"account-sign-out-confirm"_s, true, [](AppSceneContext& scene) {
                       auto* screen = onTab<AccountScreen>(scene, MainScreen::accountTab);
                       // Scrolled first, so that the end of the tab, where the action stands, is
                       // what lies behind the dialog.
                       scrollToEnd(screen, u"account-scroll"_s);
                       openFrom(scene, screen, u"account-sign-out"_s, u"confirm-dialog"_s);
                   }});

const AppSceneRegistration
    deleteDialog({u"account-delete-confirm"_s, true, [](AppSceneContext& scene) {
                      auto* screen = onTab<AccountScreen>(scene, MainScreen::accountTab);
                      scrollToEnd(screen, u"account-scroll"_s);
                      // Stops at the open dialog; nothing here confirms it, so the account stays
                      // as it is.
                      openFrom(scene, screen, u"account-delete"_s, u"confirm-dialog"_s);
                  }});

const AppSceneRegistration
    devices({u"account-devices"_s, true, [](AppSceneContext& scene) {
                 openFrom(scene, onTab<AccountScreen>(scene, MainScreen::accountTab),
                          u"account-devices"_s, u"DevicesScreen"_s);
                 // openFrom waits for the page alone. Its list is asked for separately, and
                 // without this second wait the picture could show the page still loading.
                 waitForLoad(scene);
             }});

const AppSceneRegistration
    devicesError({u"account-devices-error"_s, true, [](AppSceneContext& scene) {
                      // A failure with a plain text body, as a gateway sends it, and not the JSON
                      // the app's own server answers with. It must be set before the page asks for
                      // its list.
                      scene.world.world.server().on("GET", "/v1/me/devices",
                                                    FakeResponse::text(502, "bad gateway"));
                      openFrom(scene, onTab<AccountScreen>(scene, MainScreen::accountTab),
                               u"account-devices"_s, u"DevicesScreen"_s);
                      // The error also counts as the end of loading, so the same wait serves here.
                      waitForLoad(scene);
                  }});

const AppSceneRegistration
    devicesEmpty({u"account-devices-empty"_s, true, [](AppSceneContext& scene) {
                      // A successful answer with no devices, which leads to the page's empty state
                      // and not to its error.
                      scene.world.world.server().on(
                          "GET", "/v1/me/devices",
                          FakeResponse::json(200, {{"devices", nlohmann::json::array()}}));
                      openFrom(scene, onTab<AccountScreen>(scene, MainScreen::accountTab),
                               u"account-devices"_s, u"DevicesScreen"_s);
                      waitForLoad(scene);
                  }});

// The first entry's button on the page on top (remove a device, end a session), clicked as the
// pointer does, and its confirmation awaited.
void pressFirstEntryButton(AppSceneContext& scene) {
    // Needs a list with at least one entry, so waitForLoad has to come first. With no list or no
    // rows nothing is pressed, and the wait at the end runs out without a dialog.
    if (auto* list = scene.app.navigator().top()->findChild<EntryListView*>();
        list && list->rowCount() > 0) {
        // The button is drawn by the list as part of the row and is no widget, so its place is
        // asked for and the events go to the list itself.
        const QPoint at = list->actionRect(0).center();
        // A press carries the left button twice: as the button that caused the event and as one of
        // those now held down.
        QMouseEvent press(QEvent::MouseButtonPress, at, list->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(list, &press);
        // On release the left button is still the cause, but none is held any more, so the set of
        // held buttons is empty. sendEvent delivers at once, which allows both events to live on
        // the stack.
        QMouseEvent release(QEvent::MouseButtonRelease, at, list->mapToGlobal(at), Qt::LeftButton,
                            {}, {});
        QApplication::sendEvent(list, &release);
    }
    waitInGallery([&] { return scene.app.navigator().top()->objectName() == u"confirm-dialog"_s; });
}

const AppSceneRegistration
    removeDevice({u"account-devices-remove-confirm"_s,
                  true,
                  [](AppSceneContext& scene) {
                      openFrom(scene, onTab<AccountScreen>(scene, MainScreen::accountTab),
                               u"account-devices"_s, u"DevicesScreen"_s);
                      // The first entry's button exists only when the list has arrived, so the
                      // load is awaited between opening the page and pressing.
                      waitForLoad(scene);
                      pressFirstEntryButton(scene);
                  },
                  {u"confirm-dialog"_s}});

const AppSceneRegistration
    sessions({u"account-sessions"_s, true, [](AppSceneContext& scene) {
                  openFrom(scene, onTab<AccountScreen>(scene, MainScreen::accountTab),
                           u"account-sessions"_s, u"SessionsScreen"_s);
                  waitForLoad(scene);
              }});

const AppSceneRegistration
    sessionsLoading({u"account-sessions-loading"_s, true, [](AppSceneContext& scene) {
                         // The delay of 30 seconds keeps the request open, and that is the state
                         // to be shown. What the answer holds does not matter for the picture.
                         scene.world.world.server().on(
                             "GET", "/v1/me/sessions",
                             FakeResponse::json(200, {{"sessions", nlohmann::json::array()}})
                                 .after(std::chrono::seconds(30)));
                         // Ends when the page is open. waitForLoad must not follow here, since it
                         // waits for exactly the state this scene wants to keep.
                         openFrom(scene, onTab<AccountScreen>(scene, MainScreen::accountTab),
                                  u"account-sessions"_s, u"SessionsScreen"_s);
                     }});

const AppSceneRegistration
    sessionsError({u"account-sessions-error"_s, true, [](AppSceneContext& scene) {
                       // Answers with a status for a service that is down and a plain text body,
                       // set before the page opens.
                       scene.world.world.server().on("GET", "/v1/me/sessions",
                                                     FakeResponse::text(503, "maintenance"));
                       openFrom(scene, onTab<AccountScreen>(scene, MainScreen::accountTab),
                                u"account-sessions"_s, u"SessionsScreen"_s);
                       waitForLoad(scene);
                   }});

// Ending another device's session asks first.
const AppSceneRegistration
    endSession({u"account-sessions-end-confirm"_s,
                true,
                [](AppSceneContext& scene) {
                    openFrom(scene, onTab<AccountScreen>(scene, MainScreen::accountTab),
                             u"account-sessions"_s, u"SessionsScreen"_s);
                    waitForLoad(scene);
                    // Acts on the first entry of the sessions list through the same helper as
                    // removing a device, and stops at the question without answering it.
                    pressFirstEntryButton(scene);
                },
                {u"confirm-dialog"_s}});

const AppSceneRegistration
    qrScanner({u"account-sessions-qr-scanner"_s, true, [](AppSceneContext& scene) {
                   openFrom(scene, onTab<AccountScreen>(scene, MainScreen::accountTab),
                            u"account-sessions"_s, u"SessionsScreen"_s);
                   // The scanner's button is looked for once and not waited for, so the sessions
                   // page should be done loading before the click.
                   waitForLoad(scene);
                   // The button is searched within the top route, which is the sessions page at
                   // this point; the call returns when the scanner has taken its place on top.
                   openFrom(scene, scene.app.navigator().top(), u"sessions-add-by-qr"_s,
                            u"QrScannerScreen"_s);
               }});

} // namespace
