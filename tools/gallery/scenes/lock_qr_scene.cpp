// The application lock and the QR sign-in screens: the lock screen (typing, a wrong PIN, with
// Windows Hello), the security page with and without a PIN, its policy sheet, the PIN set-up and
// the PIN prompt; the QR sign-in display, link a new device, the approval page and the scanner
// with and without a camera.
#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "core/async/fire_and_forget.h"
#include "screens/lock/local_auth_gate.h"
#include "screens/lock/pin_lock_screen.h"
#include "screens/lock/pin_setup_screen.h"
#include "screens/lock/security_settings_screen.h"
#include "screens/qr/qr_approve_confirm_screen.h"
#include "screens/qr/qr_frame_source.h"
#include "screens/qr/qr_link_device_screen.h"
#include "screens/qr/qr_login_display_screen.h"
#include "screens/qr/qr_scanner_screen.h"
#include "services/lock/lock_provider.h"
#include "support/app_world.h"
#include "support/memory_secret_store.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "util/qr_code.h"
#include "util/qr_links.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A picture in place of a camera: a desk with a code on it.
class StillCamera final : public QrFrameSource {
public:
    explicit StillCamera(bool available)
        : _available(available) {}
    // Fixed at construction. It is the one answer that differs between the scanner scenes; the
    // torch and the camera switch are reported as present either way.
    bool isAvailable() const override { return _available; }
    // Starting produces no picture by itself: a frame is emitted only when the scene calls show.
    void start() override {}
    void stop() override {}
    bool hasTorch() const override { return true; }
    bool canSwitchCamera() const override { return true; }
    // Paints one 1280 by 720 picture and emits it once. The signal reaches only receivers
    // connected by then, so call it after the screen that owns the camera is up.
    void show() {
        QImage image(1280, 720, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient desk(0, 0, 1280, 720);
        desk.setColorAt(0, QColor(70, 62, 54));
        desk.setColorAt(1, QColor(38, 34, 30));
        painter.fillRect(image.rect(), desk);
        // Encoding returns an optional; without a code the frame still goes out, showing the bare
        // desk. The code covers x 560 to 759 and y 280 to 479, a little right of the middle.
        if (const std::optional<QrCode> code = QrCode::encode(u"https://example.test/menu"_s)) {
            painter.drawImage(QRect(560, 280, 200, 200), code->toImage(200, 16));
        }
        // The painter must let go of the image before it is handed on, as receivers may read or
        // copy it during the emit.
        painter.end();
        emit frame(image);
    }

private:
    bool _available;
};

// Gives the application a PIN and, if asked, biometric unlocking. Both changes are coroutines that
// nobody awaits here, so each is followed by a wait on the provider's own state. The PIN comes
// first, and biometrics are switched on only after the wait for it.
void setPin(AppSceneContext& scene, bool biometric) {
    LockProvider& lock = scene.app.lock();
    // The lock is a parameter and not a capture: parameters live in the coroutine's frame, while
    // captures would go with the temporary lambda at the end of this statement, with the coroutine
    // possibly still suspended.
    fireAndForget(
        [](LockProvider& lock) -> QCoro::Task<> { co_await lock.setPin(u"2468"_s); }(lock),
        u"gallery PIN"_s);
    waitInGallery([&] { return lock.hasPin(); });
    if (biometric) {
        fireAndForget(lock.setBiometricEnabled(true), u"gallery biometric"_s);
        waitInGallery([&] { return lock.biometricEnabled(); });
    }
}

// Brings up the lock screen over a freshly set PIN, 2468. The fake local authentication is told to
// answer "cancelled" before anything else, so the answer is in place for any request that the
// steps below cause.
PinLockScreen* lockScreen(AppSceneContext& scene, bool biometric) {
    scene.world.localAuth.answer = FakeLocalAuth::Answer::cancelled;
    setPin(scene, biometric);
    scene.app.lock().lockNow();
    waitInGallery([&] { return scene.app.gate().shown() == AuthGate::Shown::pinLock; });
    // The gate's current widget is read only after the gate reports the PIN lock; before that it
    // could be another page, and the cast would give null. The next wait tests the pointer as well
    // as its visibility.
    auto* screen = qobject_cast<PinLockScreen*>(scene.app.gate().current());
    waitInGallery([&] { return screen && screen->isVisible(); });
    return screen;
}

// Enters digits through the screen's own handler, one at a time. After each digit it waits until
// the screen is no longer busy, so that the next one does not arrive during a check started by the
// last.
void typeOn(PinLockScreen* screen, const QString& digits) {
    for (const QChar digit : digits) {
        screen->_onDigit(digit);
        waitInGallery([&] { return !screen->isBusy(); });
    }
}

// Shows a page and waits until it is visible. The template hands back the page's own type, so a
// scene can go on to call its state, field or submit without a cast.
template <typename T> T* push(AppSceneContext& scene, T* page) {
    scene.app.navigator().show(page);
    waitInGallery([&] { return page->isVisible(); });
    return page;
}

const AppSceneRegistration lockTyping({u"lock-pin"_s, true, [](AppSceneContext& scene) {
                                           // 24 is only the first half of the stored PIN 2468, so
                                           // the picture shows an entry under way.
                                           typeOn(lockScreen(scene, false), u"24"_s);
                                       }});

const AppSceneRegistration lockWrong({u"lock-pin-wrong"_s, true, [](AppSceneContext& scene) {
                                          // Biometrics are switched on here, unlike in the scene
                                          // above, which accounts for the Windows Hello variant of
                                          // the lock screen.
                                          PinLockScreen* screen = lockScreen(scene, true);
                                          typeOn(screen, u"111111"_s);
                                          // The picture is taken at rest: while the shake runs,
                                          // the position of the shaken part would differ from run
                                          // to run.
                                          waitInGallery([&] { return !screen->isShaking(); });
                                      }});

const AppSceneRegistration securityOff({u"security-no-pin"_s, true, [](AppSceneContext& scene) {
                                            push(scene, new SecuritySettingsScreen);
                                            // The page is already visible; the short wait runs the
                                            // event loop so that work the page has queued can
                                            // finish before the picture.
                                            QTest::qWait(50);
                                        }});

const AppSceneRegistration securityOn({u"security-pin"_s, true, [](AppSceneContext& scene) {
                                           // The PIN and biometrics are in place before the page
                                           // is built, so it opens in that state.
                                           setPin(scene, true);
                                           push(scene, new SecuritySettingsScreen);
                                           QTest::qWait(50);
                                       }});

const AppSceneRegistration securityPolicy(
    {u"security-policy-sheet"_s, true, [](AppSceneContext& scene) {
         setPin(scene, false);
         auto* page = push(scene, new SecuritySettingsScreen);
         QTest::qWait(50);
         if (auto* row = page->findChild<QAbstractButton*>(u"security-lock-policy"_s)) {
             row->click();
         }
         // Clicking the row opens the sheet through the navigator, so the scene is ready once the
         // top entry carries the sheet's object name.
         waitInGallery(
             [&] { return scene.app.navigator().top()->objectName() == u"lock-policy-sheet"_s; });
     }});

// A new PIN the keyring would not store: the page keeps the old one and says so.
const AppSceneRegistration securityPinNotChanged(
    {u"security-pin-not-changed"_s, true, [](AppSceneContext& scene) {
         setPin(scene, false);
         // Must come after setPin: the first PIN has to be stored before writes of this key begin
         // to fail, or there would be no old PIN to keep.
         scene.world.secrets.setFailure(MemorySecretStore::Op::write, u"lock_pin_hash"_s);
         auto* page = push(scene, new SecuritySettingsScreen);
         QTest::qWait(50);
         if (auto* row = page->findChild<QAbstractButton*>(u"security-change-pin"_s)) {
             row->click();
         }
         PinSetupScreen* setup = nullptr;
         // The top of the navigator is looked up again on each poll, because the set-up screen may
         // appear some time after the click. The cast stays null while another page is on top.
         waitInGallery([&] {
             setup = qobject_cast<PinSetupScreen*>(scene.app.navigator().top());
             return setup != nullptr;
         });
         // The same PIN goes in twice, first as the new PIN and then as its confirmation, so the
         // two entries agree and the change gets as far as the failing write. Typing adds to what
         // the field holds, so this relies on submit leaving it empty for the second entry.
         for (int entry = 0; entry < 2; ++entry) {
             QTest::keyClicks(setup->field()->lineEdit(), u"1357"_s);
             setup->submit();
         }
         // The set-up screen closes by itself; the old page being on top again marks the end of
         // the attempt. The further 300 ms leave time for its message to appear.
         waitInGallery([&] { return scene.app.navigator().top() == page; });
         QTest::qWait(300);
     }});

const AppSceneRegistration pinSetupEntry({u"pin-setup-entry"_s, true, [](AppSceneContext& scene) {
                                              push(scene, new PinSetupScreen);
                                              QTest::qWait(50);
                                          }});

const AppSceneRegistration pinSetup({u"pin-setup-mismatch"_s, true, [](AppSceneContext& scene) {
                                         auto* page = push(scene, new PinSetupScreen);
                                         QLineEdit* edit = page->field()->lineEdit();
                                         QTest::keyClicks(edit, u"1234"_s);
                                         page->submit();
                                         // 1234 and 1243 differ only in the order of the last two
                                         // digits, so the confirmation does not match the first
                                         // entry.
                                         QTest::keyClicks(edit, u"1243"_s);
                                         page->submit();
                                     }});

const AppSceneRegistration pinPrompt({u"local-auth-pin"_s, true, [](AppSceneContext& scene) {
                                          setPin(scene, false);
                                          // The gate finishes only when someone answers it, and
                                          // nobody does here, so it is started without being
                                          // awaited and stays open for the picture. The parent
                                          // widget is passed as a parameter to keep it in the
                                          // coroutine's frame.
                                          fireAndForget(
                                              [](QWidget* context) -> QCoro::Task<> {
                                                  co_await showLocalAuthGate(context, u"gallery"_s);
                                              }(scene.app.gate().current()),
                                              u"gallery gate"_s);
                                          waitInGallery([&] {
                                              return scene.app.navigator().top()->objectName() ==
                                                     u"pin-prompt-dialog"_s;
                                          });
                                          QTest::qWait(50);
                                      }});

const AppSceneRegistration qrDisplay({u"qr-login-waiting"_s, false, [](AppSceneContext& scene) {
                                          auto* page = push(scene, new QrLoginDisplayScreen);
                                          // Visible is not enough: the page moves on to its
                                          // waiting state after it is shown, and that state is the
                                          // subject of the picture.
                                          waitInGallery([&] {
                                              return page->state() ==
                                                     QrLoginDisplayScreen::State::waiting;
                                          });
                                      }});

const AppSceneRegistration qrDisplayUnsupported(
    {u"qr-login-unsupported"_s, false, [](AppSceneContext& scene) {
         // The 404 is put in place before the page exists, so that the page's first start request
         // meets it and ends in the unsupported state.
         scene.world.world.server().once("POST", "/v1/auth/qr/start", FakeResponse::json(404, {}));
         auto* page = push(scene, new QrLoginDisplayScreen);
         waitInGallery([&] { return page->state() == QrLoginDisplayScreen::State::unsupported; });
     }});

const AppSceneRegistration
    qrLink({u"qr-link-device"_s, true, [](AppSceneContext& scene) {
                auto* page = push(scene, new QrLinkDeviceScreen);
                waitInGallery([&] { return page->state() == QrLinkDeviceScreen::State::waiting; });
            }});

const AppSceneRegistration qrApprove({u"qr-approve"_s, true, [](AppSceneContext& scene) {
                                          push(scene, new QrApproveConfirmScreen(u"n"_s));
                                      }});

const AppSceneRegistration scanner({u"qr-scanner"_s, true, [](AppSceneContext& scene) {
                                        auto camera = std::make_unique<StillCamera>(true);
                                        // The plain pointer is taken before ownership moves into
                                        // the screen. It is valid only while the screen keeps the
                                        // camera.
                                        StillCamera* raw = camera.get();
                                        push(scene, new QrScannerScreen(QrScanMode::either,
                                                                        std::move(camera)));
                                        raw->show();
                                        QTest::qWait(50);
                                    }});

const AppSceneRegistration scannerNoCamera(
    {u"qr-scanner-no-camera"_s, true, [](AppSceneContext& scene) {
         // The camera reports itself as unavailable and show is not called, so no frame reaches
         // the screen.
         push(scene, new QrScannerScreen(QrScanMode::either, std::make_unique<StillCamera>(false)));
     }});

} // namespace
