// The QR sign-in screens: codes rendered and read back, the camera scanner fed through its picture
// source, the sign-in display with its polling and countdown, the link-a-new-device page and the
// approval page.

#include "app/auth_gate.h"
#include "l10n/app_localizations.h"
#include "screens/qr/camera_frame_source.h"
#include "screens/qr/qr_approve_confirm_screen.h"
#include "screens/qr/qr_code_card.h"
#include "screens/qr/qr_code_page.h"
#include "screens/qr/qr_frame_source.h"
#include "screens/qr/qr_link_device_screen.h"
#include "screens/qr/qr_login_display_screen.h"
#include "screens/qr/qr_scanner_screen.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "support/accessibility_listener.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/status_view.h"
#include "util/qr_code.h"
#include "util/qr_image_decoder.h"
#include "util/qr_links.h"

#include <QLabel>
#include <QMediaDevices>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Shown = AuthGate::Shown;
using DisplayState = QrCodePage::State;
using LinkState = QrCodePage::State;

// The data tables store these types as columns and QFETCH reads them back out of a QVariant, which
// needs them known to Qt's meta-type system. The macro specialises a Qt template, so it stands at
// global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(QrScanMode)
Q_DECLARE_METATYPE(QrCodePage::State)
Q_DECLARE_METATYPE(QrCodePage::Message)

namespace {

// Expected texts are taken from the English catalogue instead of being spelled out, so a reworded
// string does not break a test. The catalogue is looked up on the first call and lives until the
// process ends, which keeps the returned reference valid. It matches the pages because
// initTestCase makes English the default locale.
const AppLocalizations& en() {
    static const std::unique_ptr<AppLocalizations> catalogue =
        lookupAppLocalizations(QLocale(u"en"_s));
    return *catalogue;
}

// Still pictures in place of a camera.
class StillFrames final : public QrFrameSource {
public:
    bool isAvailable() const override { return available; }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    bool hasTorch() const override { return torch; }
    bool torchOn() const override { return lit; }
    // The new value is stored before the signal goes out, so a slot that asks torchOn() in
    // response already reads it.
    void setTorch(bool on) override {
        lit = on;
        emit stateChanged();
    }
    // Derived from the camera count: with cameras at 1 there is nothing to switch to, from 2 on
    // there is.
    bool canSwitchCamera() const override { return cameras > 1; }
    void switchCamera() override { ++switches; }

    // Stands in for the camera delivering a picture. Nothing here checks that the source was
    // started, so tests that depend on the scanner listening wait for its start or settle first.
    void show(const QImage& image) { emit frame(image); }

    // Settings come first: a test changes them through a raw pointer before the scanner is built
    // around the source. The counters after them record what the scanner asked for. By default
    // there is one working camera without a torch.
    bool available = true;
    bool torch = false;
    bool lit = false;
    int cameras = 1;
    int starts = 0;
    int stops = 0;
    int switches = 0;
};

// The codes of `texts` side by side on a grey picture, as a camera might see them.
QImage picture(const QStringList& texts) {
    // Sizes in pixels. Every code takes side + gap in width, with one more gap at the left edge:
    // one code gives 40 + 280 = 320 by 320, two give 40 + 2 * 280 = 600 by 320.
    constexpr int side = 240;
    constexpr int gap = 40;
    QImage image(gap + static_cast<int>(texts.size()) * (side + gap), side + 2 * gap,
                 QImage::Format_RGB32);
    // The grey fill surrounds each code with something other than white, so the decoder has to
    // find the code inside a scene instead of on a blank page.
    image.fill(QColor(90, 90, 90));
    QPainter painter(&image);
    int left = gap;
    for (const QString& text : texts) {
        const std::optional<QrCode> code = QrCode::encode(text);
        // A text that cannot be encoded leaves its place grey. The step to the right below still
        // happens, so the later codes keep their positions.
        if (code) {
            painter.drawImage(left, gap, code->toImage(side, 10));
        }
        left += side + gap;
    }
    return image;
}

// Dialogs are routes as well as pages, so this tells both whether a page is still in front and
// which dialog has opened over it.
Route* topRoute(TavrikApp& app) {
    return app.navigator().top();
}

// A running app with its fake server, brought to the signed-in or the login state before the test
// body starts. Failure to get there is kept in `ready` instead of being reported here, so each
// test checks `ready` right after building the window and stops there if it is false.
struct Window {
    explicit Window(bool signedIn) {
        // The session has to be stored before start(), because the app is expected to find it
        // while loading and go straight to the signed-in state.
        if (signedIn) {
            world.storeSession();
        }
        world.start();
        // Two waits in a row: first for loading to finish, then up to 3 seconds for the gate to
        // show the wanted screen. If loading fails the second wait is skipped and `ready` stays
        // false.
        ready = world.waitLoaded() && QTest::qWaitFor(
                                          [this, signedIn] {
                                              return world.app().gate().shown() ==
                                                     (signedIn ? Shown::signedIn : Shown::login);
                                          },
                                          3000);
    }
    TavrikApp& app() { return world.app(); }
    // The outer `world` is the app's test environment, the inner one the simulated back end that
    // owns the HTTP server and the nonces.
    FakeControlPlane& server() { return world.world.server(); }
    AppWorld world;
    bool ready = false;
};

// Shortens the display's timers for one test.
struct DisplayTimings {
    // The periods are static members shared by all pages, so this object is created before the
    // window and the page under test. Being declared first, it is also destroyed last, after the
    // window is gone. Tests pass one hour for a timer that should stay out of the way and some
    // milliseconds for the one they exercise.
    DisplayTimings(std::chrono::milliseconds poll, std::chrono::milliseconds tick) {
        QrLoginDisplayScreen::pollPeriod = poll;
        QrCodePage::tickPeriod = tick;
    }
    // Fixed values are written back, not the ones found at construction. Keep one such object
    // alive at a time, and change these numbers together with the periods the screens use.
    ~DisplayTimings() {
        QrLoginDisplayScreen::pollPeriod = 3000ms;
        QrCodePage::tickPeriod = 1000ms;
    }
};

// Looks for the status view the user can see, not merely one that exists: hidden ones are passed
// over. Returns null while none is visible, so callers first wait for the page state that brings
// the view up.
StatusView* statusOf(QWidget* page) {
    const QList<StatusView*> views = page->findChildren<StatusView*>();
    for (StatusView* view : views) {
        if (view->isVisible()) {
            return view;
        }
    }
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test. A slot named like another with `_data` added supplies
// its rows, and the test then runs once per row with a fresh window where it needs one.
class ScreensQrTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. Without it the pages would follow the language of the
    // machine, and comparisons against en() would fail on a non-English system.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English)); }

    // Links survive the trip through a rendered code, whatever the nonce holds.
    void codesReadBack_data() {
        QTest::addColumn<QString>("text");
        // A plus sign is the risky character here: in a query an unescaped one can be read as a
        // space, and the nonce would come back changed. The following rows add runs of spaces,
        // text outside ASCII, a link with another scheme and a 300-character nonce that needs a
        // much larger code.
        QTest::addRow("sign-in, plus and slash") << qrLoginLink(u"a+b/c=="_s);
        QTest::addRow("sign-in, spaces") << qrLoginLink(u"one two  three"_s);
        QTest::addRow("sign-in, non-ASCII") << qrLoginLink(u"nöncé-ключ-密钥"_s);
        QTest::addRow("hand-off, unencoded") << qrHandoffLink(u"h+nd/off ok"_s);
        QTest::addRow("long") << qrLoginLink(QString(300, u'x'));
    }
    void codesReadBack() {
        QFETCH(QString, text);
        const std::optional<QrCode> code = QrCode::encode(text);
        QVERIFY(code);
        // Comparing with a one-element list also rules out a code that is reported twice or a
        // stray second result.
        QCOMPARE(decodeQrCodes(code->toImage(240, 10)), QStringList{text});
        // The hand-off row has another prefix and skips this step. For sign-in links it is checked
        // that a nonce can be parsed out; which nonce it is gets compared in
        // displayShowsAReadableCode.
        if (text.startsWith(u"tavrik-login://"_s)) {
            QVERIFY(parseQrLoginNonce(decodeQrCodes(code->toImage(240, 10)).value(0)));
        }
    }

    // Level L, smallest version: 17 bytes fit version 1, the 18th needs version 2.
    void smallestVersion_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("version");
        QTest::addRow("17 bytes") << 17 << 1;
        QTest::addRow("18 bytes") << 18 << 2;
    }
    void smallestVersion() {
        QFETCH(int, length);
        QFETCH(int, version);
        // The letter q is one byte in UTF-8, so length equals the byte count. Being lower case, it
        // also lies outside the QR alphanumeric set, which would otherwise pack more characters
        // into the same version.
        const std::optional<QrCode> code = QrCode::encode(QString(length, u'q'));
        QVERIFY(code);
        QCOMPARE(code->version(), version);
        // Side length in modules by the QR standard: version 1 gives 17 + 4 = 21, version 2 gives
        // 17 + 8 = 25.
        QCOMPARE(code->size(), 17 + 4 * version);
    }

    // Which scanned texts close the scanner, for each mode.
    void scannerAccepts_data() {
        QTest::addColumn<QrScanMode>("mode");
        QTest::addColumn<QStringList>("codes");
        // An empty result means the scanner has to ignore the picture and stay open. Any other
        // value is the text it must close with, character for character.
        QTest::addColumn<QString>("result");
        // Links made by the app's own functions, with a plus and a slash in the nonces. Each
        // serves as the accepted code in one mode and as the code to be ignored in another.
        const QString login = qrLoginLink(u"n+1"_s);
        const QString handoff = qrHandoffLink(u"h/1"_s);
        const QString config = u"tavrik://config?x=1"_s;
        QTest::addRow("config link: config")
            << QrScanMode::configLink << QStringList{config} << config;
        QTest::addRow("config link: sign-in ignored")
            << QrScanMode::configLink << QStringList{login} << QString();
        QTest::addRow("sign-in: sign-in") << QrScanMode::loginNonce << QStringList{login} << login;
        QTest::addRow("sign-in: upper-case prefix ignored")
            << QrScanMode::loginNonce << QStringList{u"TAVRIK-LOGIN://?n=abc"_s} << QString();
        QTest::addRow("hand-off: hand-off")
            << QrScanMode::handoff << QStringList{handoff} << handoff;
        QTest::addRow("hand-off: sign-in ignored")
            << QrScanMode::handoff << QStringList{login} << QString();
        QTest::addRow("either: config") << QrScanMode::either << QStringList{config} << config;
        QTest::addRow("either: sign-in") << QrScanMode::either << QStringList{login} << login;
        QTest::addRow("either: hand-off ignored")
            << QrScanMode::either << QStringList{handoff} << QString();
        // The last path segment decides: the four characters of `abcd` are enough, the three of
        // `abc` in the next row are not.
        QTest::addRow("referral: path code")
            << QrScanMode::referralLink << QStringList{u"https://x.test/r/abcd"_s}
            << u"https://x.test/r/abcd"_s;
        QTest::addRow("referral: three characters ignored")
            << QrScanMode::referralLink << QStringList{u"https://x.test/r/abc"_s} << QString();
        // The trailing space belongs to the scanned text and has to come back with it; the scanner
        // hands over what was read.
        QTest::addRow("not trimmed")
            << QrScanMode::configLink << QStringList{u"tavrik://a "_s} << u"tavrik://a "_s;
        // picture() draws the codes from left to right, so both are in view at once. The hand-off
        // code must not stop the scanner from taking the sign-in code next to it.
        QTest::addRow("two codes, the second acceptable")
            << QrScanMode::loginNonce << QStringList{handoff, login} << login;
    }
    void scannerAccepts() {
        QFETCH(QrScanMode, mode);
        QFETCH(QStringList, codes);
        QFETCH(QString, result);
        Window window(true);
        QVERIFY(window.ready);
        auto frames = std::make_unique<StillFrames>();
        // Ownership moves into the scanner with the next line, so the test keeps a plain pointer.
        // It may be used only while the scanner, and with it the source, still exists.
        StillFrames* source = frames.get();
        // An accepted code closes the page, which may be deleted before the test looks at it
        // again. The QPointer then turns null instead of dangling.
        QPointer scanner = new QrScannerScreen(mode, std::move(frames));
        RunningTask<std::optional<QString>> opened(window.app().navigator().push<QString>(scanner));
        // Opening the page has to start the camera by itself, and exactly once. Waiting for it
        // also makes sure the scanner is running before the picture arrives.
        QTRY_COMPARE(source->starts, 1);
        QVERIFY(!scanner->showsNoCamera());
        source->show(picture(codes));
        QTRY_COMPARE(scanner ? scanner->decodedFrames() : 1, 1);
        // The decode is known to be over at this point, so a page that is still open after
        // settling has rejected the code and is not just waiting for it.
        if (result.isEmpty()) {
            settle();
            QVERIFY(!opened.isDone());
            QCOMPARE(topRoute(window.app()), scanner.data());
            return;
        }
        // The task's value wraps the page's own optional result. value_or folds a missing outer
        // value into an empty result, so a task without a value fails the comparison like a page
        // closed without a code.
        QCOMPARE(opened.wait().value.value_or(std::nullopt), std::optional<QString>(result));
    }

    // Of two acceptable codes in one report the first is taken.
    void firstAcceptableCodeOfAReport() {
        Window window(true);
        QVERIFY(window.ready);
        auto* scanner = new QrScannerScreen(QrScanMode::either, std::make_unique<StillFrames>());
        RunningTask<std::optional<QString>> opened(window.app().navigator().push<QString>(scanner));
        settle();
        // The report is passed in directly, which fixes the order of the codes without relying on
        // the decoder. The first text is not acceptable, the second and third both are in this
        // mode, so the second has to win.
        scanner->_onCodes({u"nothing"_s, u"tavrik-login://?n=2"_s, u"tavrik://1"_s});
        QCOMPARE(opened.wait().value.value_or(std::nullopt),
                 std::optional<QString>(u"tavrik-login://?n=2"_s));
    }

    // Pictures that come in during a decode are shown, not decoded; the page closes once however
    // many pictures show the code.
    void repeatedPicturesCloseOnce() {
        Window window(true);
        QVERIFY(window.ready);
        auto frames = std::make_unique<StillFrames>();
        StillFrames* source = frames.get();
        QPointer scanner = new QrScannerScreen(QrScanMode::configLink, std::move(frames));
        // The spy is set up before the page is pushed, so no pop can be missed and the final count
        // covers the whole life of the page.
        QSignalSpy pops(&window.app().navigator(), &Navigator::didPop);
        RunningTask<std::optional<QString>> opened(window.app().navigator().push<QString>(scanner));
        settle();
        const QImage image = picture({u"tavrik://same"_s});
        // The loop does not return to the event loop between pictures, so four of them arrive
        // while the first is still being worked on. That is why decodedFrames() is expected to be
        // 1 and not 5.
        for (int i = 0; i < 5; ++i) {
            source->show(image);
        }
        QCOMPARE(opened.wait().value.value_or(std::nullopt),
                 std::optional<QString>(u"tavrik://same"_s));
        // The page can outlive its result for a moment. If it does, one more picture and one more
        // direct report are sent to it, and neither may close anything again: a second pop would
        // take away the page underneath.
        if (scanner) {
            QCOMPARE(scanner->decodedFrames(), 1);
            source->show(image);
            scanner->_onCodes({u"tavrik://same"_s});
        }
        // Gives a wrongly queued second pop time to happen before the pops are counted.
        settle();
        QCOMPARE(pops.size(), 1);
    }

    // Without a usable camera the page says so; torch and switch show only where they exist.
    void cameraStates_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("torch");
        QTest::addColumn<int>("cameras");
        // The torch and the two cameras are set on purpose although nothing is available: both
        // buttons must stay hidden, because a missing camera outweighs the other settings.
        QTest::addRow("no camera") << false << true << 2;
        QTest::addRow("one camera, no torch") << true << false << 1;
        QTest::addRow("torch and two cameras") << true << true << 2;
    }
    void cameraStates() {
        QFETCH(bool, available);
        QFETCH(bool, torch);
        QFETCH(int, cameras);
        Window window(true);
        QVERIFY(window.ready);
        auto frames = std::make_unique<StillFrames>();
        StillFrames* source = frames.get();
        // All three settings are made before the scanner receives the source, so it sees them from
        // its first query on and no change signal is needed.
        source->available = available;
        source->torch = torch;
        source->cameras = cameras;
        auto* scanner = new QrScannerScreen(QrScanMode::either, std::move(frames));
        window.app().navigator().show(scanner);
        settle();
        // The buttons are looked up by object name and are expected to exist in every row. What
        // changes from row to row is their visibility.
        QCOMPARE(scanner->showsNoCamera(), !available);
        auto* torchButton = scanner->findChild<QWidget*>(u"scanner-torch"_s);
        auto* switchButton = scanner->findChild<QWidget*>(u"scanner-switch-camera"_s);
        QCOMPARE(torchButton->isVisible(), available && torch);
        QCOMPARE(switchButton->isVisible(), available && cameras > 1);
        if (!available) {
            QCOMPARE(statusOf(scanner)->titleLabel()->text(), en().scanNoCameraTitle());
            return;
        }
        // Two clicks, because the button toggles: the first has to switch the light on, the second
        // off again. The source's own field is checked, so the click is followed all the way
        // through.
        if (torch) {
            QTest::mouseClick(torchButton, Qt::LeftButton);
            QVERIFY(source->lit);
            QTest::mouseClick(torchButton, Qt::LeftButton);
            QVERIFY(!source->lit);
        }
        if (cameras > 1) {
            QTest::mouseClick(switchButton, Qt::LeftButton);
            QCOMPARE(source->switches, 1);
        }
    }

    // The machine's own camera source on a machine without video inputs.
    void noVideoInputsShowsTheNoCameraView() {
        // The outcome depends on the hardware, so the test skips itself where a video input
        // exists. There the no-camera view would not be expected.
        if (!QMediaDevices::videoInputs().isEmpty()) {
            QSKIP("this machine has a camera");
        }
        Window window(true);
        QVERIFY(window.ready);
        // Built without a frame source, unlike in the other scanner tests, so the scanner falls
        // back on its own camera source.
        auto* scanner = new QrScannerScreen(QrScanMode::either);
        window.app().navigator().show(scanner);
        settle();
        QVERIFY(scanner->showsNoCamera());
    }

    // A failed start shows its view; 404 means the server has no QR sign-in.
    // Which status view the two code pages show for each state, without a window; the expired
    // view carries the page's own text.
    void statusViews_data() {
        using Message = QrCodePage::Message;
        // An empty icon marks the states without a status view. `errorColour` chooses between the
        // theme's error colour and its muted text colour, and `leaves` tells whether the button
        // leaves the page instead of asking for a new code.
        QTest::addColumn<DisplayState>("state");
        QTest::addColumn<Message>("expiredText");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("errorColour");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("leaves");
        // Pointers to member functions of the catalogue, not finished strings. The two pages share
        // every status text except the body of the expired view, which is why that one is passed
        // in.
        const Message signIn = &AppLocalizations::qrLoginExpiredBody;
        const Message link = &AppLocalizations::linkDeviceExpiredBody;
        // In these states the page shows its progress or the code itself, so no status view may be
        // offered. The rows are named by the enum's number, as the enumerators have no text of
        // their own.
        for (const DisplayState none :
             {DisplayState::loading, DisplayState::waiting, DisplayState::approving}) {
            QTest::addRow("%d: none", int(none))
                << none << signIn << QString() << false << QStringList() << false;
        }
        QTest::addRow("expired, sign-in")
            << DisplayState::expired << signIn << u"refresh"_s << false
            << QStringList{en().qrLoginExpiredTitle(), en().qrLoginExpiredBody(),
                           en().qrLoginRefresh()}
            << false;
        QTest::addRow("expired, new device")
            << DisplayState::expired << link << u"refresh"_s << false
            << QStringList{en().qrLoginExpiredTitle(), en().linkDeviceExpiredBody(),
                           en().qrLoginRefresh()}
            << false;
        // The states from here on have fixed texts. Some rows pass the sign-in text and some the
        // new-device text, and neither may turn up in the result.
        QTest::addRow("rejected") << DisplayState::rejected << signIn << u"shield"_s << true
                                  << QStringList{en().qrLoginRejectedTitle(),
                                                 en().qrLoginRejectedBody(), en().retry()}
                                  << false;
        QTest::addRow("error") << DisplayState::error << link << u"error"_s << true
                               << QStringList{en().qrLoginErrorTitle(), en().qrLoginErrorBody(),
                                              en().retry()}
                               << false;
        QTest::addRow("unsupported")
            << DisplayState::unsupported << link << u"cloud_off"_s << false
            << QStringList{en().qrLoginUnsupportedTitle(), en().qrLoginUnsupportedBody(),
                           en().qrLoginUnsupportedBack()}
            << true;
    }
    void statusViews() {
        using Message = QrCodePage::Message;
        QFETCH(DisplayState, state);
        QFETCH(Message, expiredText);
        QFETCH(QString, icon);
        QFETCH(bool, errorColour);
        QFETCH(QStringList, texts);
        QFETCH(bool, leaves);
        const std::optional<QrCodePage::StatusLook> look =
            QrCodePage::statusLook(state, expiredText);
        // Ties the two together: a look has to exist exactly when the row names an icon. For the
        // states without one the test ends here, before the empty optional would be read.
        QCOMPARE(look.has_value(), !icon.isEmpty());
        if (!look) {
            return;
        }
        QCOMPARE(look->icon, icon);
        // The colour is a function of the theme, so it is resolved against the light and the dark
        // one. A colour fixed for one theme would fail in the other.
        for (const TavrikTheme& theme : {tavrikLightTheme(), tavrikDarkTheme()}) {
            QCOMPARE(look->color(theme),
                     errorColour ? theme.colors.error : theme.colors.onSurfaceVariant);
        }
        // Each text is a member pointer called on the English catalogue. The extra parentheses
        // around the list are needed because the preprocessor would otherwise split the macro's
        // arguments at the commas inside the braces.
        QCOMPARE((QStringList{(en().*look->title)(), (en().*look->text)(), (en().*look->button)()}),
                 texts);
        QCOMPARE(look->leaves, leaves);
    }

    // Only 404 is final, as a further attempt would not help. The other codes stand for passing
    // trouble and lead to the error view with its retry.
    void displayStartFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<DisplayState>("state");
        QTest::addColumn<QString>("title");
        QTest::addRow("404") << 404 << DisplayState::unsupported << en().qrLoginUnsupportedTitle();
        QTest::addRow("429") << 429 << DisplayState::error << en().qrLoginErrorTitle();
        QTest::addRow("500") << 500 << DisplayState::error << en().qrLoginErrorTitle();
    }
    void displayStartFailures() {
        QFETCH(int, status);
        QFETCH(DisplayState, state);
        QFETCH(QString, title);
        Window window(false);
        QVERIFY(window.ready);
        // The scripted answer is used up by one request. The first start fails with it and the
        // retry is answered normally by the fake back end.
        window.server().once("POST", "/v1/auth/qr/start",
                             FakeResponse::json(status, {{"error", "x"}}));
        QPointer page = new QrLoginDisplayScreen;
        RunningTask<std::optional<std::monostate>> opened(window.app().navigator().push(page));
        QTRY_COMPARE(page->state(), state);
        StatusView* view = statusOf(page);
        QVERIFY(view);
        QCOMPARE(view->titleLabel()->text(), title);
        QTest::mouseClick(view->button(), Qt::LeftButton);
        // The unsupported view's button closes the page without a result. value_or fills a missing
        // outer value with a monostate, so a task that ended without any value would fail here
        // instead of passing as an empty result.
        if (state == DisplayState::unsupported) {
            QVERIFY(!opened.wait().value.value_or(std::monostate{}).has_value());
            return;
        }
        // Retry asks for a new code.
        QTRY_COMPARE(page->state(), DisplayState::waiting);
        // One request that failed and one from the retry. A third would mean that the page also
        // tries again on its own.
        QCOMPARE(window.server().requestsTo("/v1/auth/qr/start").size(), 2);
    }

    // The code on screen is the sign-in link of the nonce, and a camera reads it back.
    void displayShowsAReadableCode() {
        Window window(false);
        QVERIFY(window.ready);
        auto* page = new QrLoginDisplayScreen;
        window.app().navigator().show(page);
        QTRY_COMPARE(page->state(), DisplayState::waiting);
        // The fake back end knows which nonce it gave out, so the page is compared with the source
        // and not with itself. The check for a plus sign makes sure that the nonce really needs
        // encoding in the link.
        const QString nonce = window.world.world.pendingQrNonces().value(0);
        QVERIFY(nonce.contains(u'+'));
        QCOMPARE(page->shownLink(), qrLoginLink(nonce));
        auto* card = page->findChild<QrCodeCard*>();
        // Grabs the pixels of the code area as painted on the card. This covers scaling and
        // margins, which codesReadBack, working on the bare image, does not.
        const QImage shot = card->grab(card->codeRect()).toImage();
        const QStringList read = decodeQrCodes(shot);
        QCOMPARE(read, QStringList{qrLoginLink(nonce)});
        // Parsing has to undo the link's encoding: the nonce comes back with its plus sign and not
        // with a space or an escape.
        QCOMPARE(parseQrLoginNonce(read.value(0)), std::optional<QString>(nonce));
        QCOMPARE(page->findChild<QLabel*>(u"qr-countdown"_s)->text(), en().qrLoginCountdown(120));
    }

    // The countdown runs on this machine's clock and ends the code once it passes zero.
    void displayCountdown_data() {
        // Seconds are rounded down. After 500 ms there are 119.5 seconds left and 119 are shown,
        // the same as after a full second. At exactly 120 s the display reads 0 while the code is
        // still valid; one microsecond more ends it.
        QTest::addColumn<Clock::Microseconds>("elapsed");
        QTest::addColumn<DisplayState>("state");
        QTest::addColumn<qint64>("shown");
        QTest::addRow("one second")
            << Clock::Microseconds(1s) << DisplayState::waiting << qint64(119);
        QTest::addRow("half a second")
            << Clock::Microseconds(500ms) << DisplayState::waiting << qint64(119);
        QTest::addRow("at the expiry")
            << Clock::Microseconds(120s) << DisplayState::waiting << qint64(0);
        QTest::addRow("just past it") << Clock::Microseconds(120s) + Clock::Microseconds(1)
                                      << DisplayState::expired << qint64(0);
    }
    void displayCountdown() {
        QFETCH(Clock::Microseconds, elapsed);
        QFETCH(DisplayState, state);
        QFETCH(qint64, shown);
        // Polling is put off for an hour so that no server answer can change the state, and a 10
        // ms tick makes the page notice the moved clock almost at once.
        DisplayTimings timings(1h, 10ms);
        Window window(false);
        QVERIFY(window.ready);
        auto* page = new QrLoginDisplayScreen;
        window.app().navigator().show(page);
        QTRY_COMPARE(page->state(), DisplayState::waiting);
        QCOMPARE(page->remainingSeconds(), 120);
        // A wall clock set forward later does not shorten the code.
        window.world.clock.setWall(window.world.clock.wallNow() + 1h);
        // The test moves the app's clock by hand instead of waiting. The page learns of it at its
        // next tick, hence the retrying comparisons that follow.
        window.world.clock.advance(elapsed);
        QTRY_COMPARE(page->remainingSeconds(), shown);
        QTRY_COMPARE(page->state(), state);
        // Both timers have to run as long as the code is up and stop when it ends, otherwise an
        // expired page would go on asking for a dead nonce.
        QCOMPARE(page->pollRunning(), state == DisplayState::waiting);
        QCOMPARE(page->tickRunning(), state == DisplayState::waiting);
        if (state == DisplayState::expired) {
            QCOMPARE(statusOf(page)->titleLabel()->text(), en().qrLoginExpiredTitle());
            const qsizetype polls = window.server().requestsTo("/v1/auth/qr/poll").size();
            QTest::qWait(50);
            QCOMPARE(window.server().requestsTo("/v1/auth/qr/poll").size(), polls);
            // The refresh button starts over in the same page: a second start request goes out and
            // a new code is shown.
            QTest::mouseClick(statusOf(page)->button(), Qt::LeftButton);
            QTRY_COMPARE(page->state(), DisplayState::waiting);
            QCOMPARE(window.server().requestsTo("/v1/auth/qr/start").size(), 2);
        }
    }

    // The other device's answer, as the poll brings it.
    void displayPollAnswers_data() {
        // `answer` names the case and is turned into a scripted reply in the test. A rejection or
        // an expiry ends the code; a failed poll or an approval without a session must leave it up
        // with polling still running.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<DisplayState>("state");
        QTest::addRow("rejected") << u"reject"_s << DisplayState::rejected;
        QTest::addRow("expired on the server") << u"expire"_s << DisplayState::expired;
        QTest::addRow("network failure keeps the code") << u"drop"_s << DisplayState::waiting;
        QTest::addRow("approved without a session keeps the code")
            << u"no-session"_s << DisplayState::waiting;
    }
    void displayPollAnswers() {
        QFETCH(QString, answer);
        QFETCH(DisplayState, state);
        // The opposite of the countdown tests: polls come every 20 ms, while the tick is held back
        // for an hour so that the local countdown cannot end the code first.
        DisplayTimings timings(20ms, 1h);
        Window window(false);
        QVERIFY(window.ready);
        auto* page = new QrLoginDisplayScreen;
        window.app().navigator().show(page);
        QTRY_COMPARE(page->state(), DisplayState::waiting);
        const QString nonce = window.world.world.pendingQrNonces().value(0);
        if (answer == u"reject"_s) {
            // The rejection is made in the fake back end, so its regular poll answer carries it.
            // The other cases replace single poll answers by scripted ones.
            window.world.world.rejectQrLogin(nonce);
        } else if (answer == u"expire"_s) {
            window.server().once("GET", "/v1/auth/qr/poll", FakeResponse::json(410, {}));
        } else if (answer == u"no-session"_s) {
            window.server().once("GET", "/v1/auth/qr/poll",
                                 FakeResponse::json(200, {{"status", "approved"}}));
        } else {
            // Two failures in a row: an HTTP error and a connection that breaks before any answer.
            // The page has to survive both and poll on.
            window.server().once("GET", "/v1/auth/qr/poll", FakeResponse::json(503, {}));
            window.server().once("GET", "/v1/auth/qr/poll",
                                 FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
        }
        const qsizetype before = window.server().requestsTo("/v1/auth/qr/poll").size();
        // Past the scripted answers when the code stays up.
        const qsizetype wanted = before + (state == DisplayState::waiting ? 4 : 1);
        QTRY_VERIFY(window.server().requestsTo("/v1/auth/qr/poll").size() >= wanted);
        QTRY_COMPARE(page->state(), state);
        QCOMPARE(page->pollRunning(), state == DisplayState::waiting);
        if (state == DisplayState::waiting) {
            // The link is still that of the first nonce, so the page kept its code and did not
            // quietly fetch another one.
            QCOMPARE(page->shownLink(), qrLoginLink(nonce));
        }
        // No row of this table may sign the device in. The case of an approval without a session
        // is the one that could slip through.
        QCOMPARE(window.app().gate().shown(), Shown::login);
        QVERIFY(!window.app().providers().get<AccountProvider>().signedIn());
    }

    // Approval elsewhere signs this device in: the page closes and the gate shows the main screen.
    void displayApprovalSignsIn() {
        DisplayTimings timings(20ms, 1h);
        Window window(false);
        QVERIFY(window.ready);
        QPointer page = new QrLoginDisplayScreen;
        // Pushed as a task, not just shown, because the test has to see the page close by itself.
        RunningTask<std::optional<std::monostate>> opened(window.app().navigator().push(page));
        QTRY_COMPARE(page->state(), DisplayState::waiting);
        // Approves the nonce in the back end as another device would. The next poll then brings
        // the session.
        window.world.world.approveQrLogin(window.world.world.pendingQrNonces().value(0));
        opened.wait();
        // The page closing and the gate changing are separate steps, so the gate is waited for
        // after the task has ended.
        QTRY_COMPARE(window.app().gate().shown(), Shown::signedIn);
        QVERIFY(window.app().providers().get<AccountProvider>().signedIn());
    }

    // A poll that does not answer holds the next one back: no second request meanwhile.
    void heldPollSendsNoSecond() {
        DisplayTimings timings(10ms, 1h);
        Window window(false);
        QVERIFY(window.ready);
        auto* page = new QrLoginDisplayScreen;
        window.app().navigator().show(page);
        QTRY_COMPARE(page->state(), DisplayState::waiting);
        // Polls already made are counted first, and the checks below use the difference. With a 10
        // ms period the number at this point varies from run to run.
        const qsizetype polled = window.server().requestsTo("/v1/auth/qr/poll").size();
        window.server().once("GET", "/v1/auth/qr/poll",
                             FakeResponse::fail(FakeResponse::Fault::holdHead));
        QTRY_COMPARE(window.server().requestsTo("/v1/auth/qr/poll").size(), polled + 1);
        // Twelve poll periods pass while the held request stays open. A timer that sent regardless
        // would add several requests in that time.
        QTest::qWait(120);
        QCOMPARE(window.server().requestsTo("/v1/auth/qr/poll").size(), polled + 1);
        QCOMPARE(page->state(), DisplayState::waiting);
    }

    // A late answer for the previous code neither ends nor signs in the new one.
    void lateAnswerForAnEarlierCode_data() {
        QTest::addColumn<bool>("approved");
        QTest::addRow("late expiry") << false;
        QTest::addRow("late approval") << true;
    }
    void lateAnswerForAnEarlierCode() {
        QFETCH(bool, approved);
        DisplayTimings timings(10ms, 10ms);
        Window window(false);
        QVERIFY(window.ready);
        auto* page = new QrLoginDisplayScreen;
        window.app().navigator().show(page);
        QTRY_COMPARE(page->state(), DisplayState::waiting);
        // The late approval carries a real session from the back end. Taken for the new code it
        // would sign the device in, so the test would notice the mix-up.
        FakeResponse late = approved ? FakeResponse::json(200, window.world.world.issueSession())
                                     : FakeResponse::json(410, {});
        const qsizetype polled = window.server().requestsTo("/v1/auth/qr/poll").size();
        // The answer is delayed by 300 ms, which leaves time to let the first code expire and
        // request a second one before it arrives.
        window.server().once("GET", "/v1/auth/qr/poll", late.after(300ms));
        QTRY_COMPARE(window.server().requestsTo("/v1/auth/qr/poll").size(), polled + 1);
        // One second past the 120-second lifetime. The code ends by the local countdown while its
        // poll is still under way.
        window.world.clock.advance(121s);
        QTRY_COMPARE(page->state(), DisplayState::expired);
        QTest::mouseClick(statusOf(page)->button(), Qt::LeftButton);
        QTRY_COMPARE(page->state(), DisplayState::waiting);
        // Read after the refresh, so this is the nonce of the new code, as the comparison with the
        // shown link confirms further down.
        const QString second = window.world.world.pendingQrNonces().value(0);
        // Builds the query as the client is expected to write it: everything but the unreserved
        // characters is escaped and a space becomes a plus. For example, `a+b c` turns into
        // `a%2Bb+c`.
        const QByteArray secondQuery =
            "nonce=" + QUrl::toPercentEncoding(second, "-._~").replace("%20", "+");
        // The late answer arrives first: no poll for the new code goes out before it.
        QTRY_COMPARE_WITH_TIMEOUT(window.server().requestsTo("/v1/auth/qr/poll").last().query(),
                                  secondQuery, 3000);
        // Index `polled` is the delayed request for the old code, so `polled + 1` is the next one
        // sent. It has to carry the new nonce already, which shows that the old code was not
        // polled again.
        QCOMPARE(window.server().requestsTo("/v1/auth/qr/poll").at(polled + 1).query(),
                 secondQuery);
        // By now the late answer has been delivered. The new code must still be up, with its own
        // link, and nobody may be signed in.
        settle();
        QCOMPARE(page->state(), DisplayState::waiting);
        QCOMPARE(page->shownLink(), qrLoginLink(second));
        QCOMPARE(window.app().gate().shown(), Shown::login);
        QVERIFY(!window.app().providers().get<AccountProvider>().signedIn());
    }

    // Near its end the countdown is told, once at 30 seconds left and once at 10, wherever the
    // focus is, and the code's expiry is told as the page shows it; no other second is.
    void theCountdownIsToldNearItsEnd_data() {
        QTest::addColumn<bool>("handOff");
        QTest::addRow("sign-in code") << false;
        QTest::addRow("hand-off code") << true;
    }
    void theCountdownIsToldNearItsEnd() {
        QFETCH(bool, handOff);
        // The tick drives the announcements, so it runs every 10 ms. Polling is out of the way for
        // an hour.
        DisplayTimings timings(1h, 10ms);
        AccessibilityListener heard;
        // The two pages need opposite starting points: a hand-off code is requested by a signed-in
        // account, a sign-in code is shown on a signed-out device.
        Window window(handOff);
        QVERIFY(window.ready);
        // The cast gives both branches of the conditional the common base type. Everything checked
        // below belongs to that base, so one test covers both pages.
        QrCodePage* page =
            handOff ? static_cast<QrCodePage*>(new QrLinkDeviceScreen) : new QrLoginDisplayScreen;
        window.app().navigator().show(page);
        QTRY_COMPARE(page->remainingSeconds(), 120);
        QTRY_VERIFY(page->isVisible());
        // Drops what was announced while the window and the page opened, so the list starts empty
        // for the countdown.
        heard.clear();
        QStringList told;
        // Each announced second is approached from the one before: 31 and 11 must stay silent, 30
        // and 10 must speak, 1 and 0 must be silent again. From 120 the clock moves on by 89, 1,
        // 19, 1, 9 and 1 seconds.
        for (const qint64 left : {31, 30, 11, 10, 1, 0}) {
            window.world.clock.advance(std::chrono::seconds(page->remainingSeconds() - left));
            QTRY_COMPARE(page->remainingSeconds(), left);
            if (left == 30 || left == 10) {
                told.append(en().qrLoginCountdown(left));
            }
            // The whole list is compared after every step, so a repeated announcement fails as
            // well as a missing or an early one, although several ticks may pass at the same
            // second.
            QCOMPARE(heard.notifications(), told);
        }
        // At 0 seconds the code is still valid. One microsecond more expires it and brings up the
        // status view.
        window.world.clock.advance(Clock::Microseconds(1));
        QTRY_VERIFY(statusOf(page));
        // Title and body are expected as one announcement, joined by a line break, with the body
        // that belongs to the page.
        told.append(en().qrLoginExpiredTitle() + u"\n"_s +
                    (handOff ? en().linkDeviceExpiredBody() : en().qrLoginExpiredBody()));
        QTRY_COMPARE(heard.notifications(), told);
    }

    // The hand-off code: its link, its countdown and a fresh code after the expiry.
    void linkDeviceCountdown_data() {
        QTest::addColumn<Clock::Microseconds>("elapsed");
        QTest::addColumn<LinkState>("state");
        QTest::addRow("at the end of its lifetime")
            << Clock::Microseconds(120s) << LinkState::waiting;
        QTest::addRow("just past it")
            << Clock::Microseconds(120s) + Clock::Microseconds(1) << LinkState::expired;
    }
    void linkDeviceCountdown() {
        QFETCH(Clock::Microseconds, elapsed);
        QFETCH(LinkState, state);
        DisplayTimings timings(1h, 10ms);
        // Signed in, because the hand-off code is issued to the account that is to be carried over
        // to the new device.
        Window window(true);
        QVERIFY(window.ready);
        auto* page = new QrLinkDeviceScreen;
        window.app().navigator().show(page);
        QTRY_COMPARE(page->state(), LinkState::waiting);
        // The back end lists the hand-off nonces in the order it issued them: entry 0 is this
        // first code, entry 1 the one after the refresh.
        const QString nonce = window.world.world.handoffNonces().value(0);
        // Both characters have to be present for the next check to mean something: this link takes
        // the nonce as it is, without the escaping used for sign-in links.
        QVERIFY(nonce.contains(u'+') && nonce.contains(u'/'));
        QCOMPARE(page->shownLink(), u"tavrik-handoff://"_s + nonce);
        auto* card = page->findChild<QrCodeCard*>();
        QCOMPARE(decodeQrCodes(card->grab(card->codeRect()).toImage()),
                 QStringList{u"tavrik-handoff://"_s + nonce});
        QCOMPARE(page->remainingSeconds(), 120);
        window.world.clock.advance(elapsed);
        QTRY_COMPARE(page->state(), state);
        // At exactly 120 s the page stays in the waiting state, so the state alone could match
        // before the tick has run. Waiting for 0 seconds shows that the page has seen the new
        // time.
        if (state == LinkState::waiting) {
            QTRY_COMPARE(page->remainingSeconds(), 0);
            return;
        }
        QCOMPARE(statusOf(page)->textLabel()->text(), en().linkDeviceExpiredBody());
        QTest::mouseClick(statusOf(page)->button(), Qt::LeftButton);
        QTRY_COMPARE(page->state(), LinkState::waiting);
        const QString fresh = window.world.world.handoffNonces().value(1);
        // The refresh has to bring a new nonce; showing the old one again with a fresh countdown
        // would offer a code that is no longer valid.
        QVERIFY(fresh != nonce);
        QCOMPARE(page->shownLink(), u"tavrik-handoff://"_s + fresh);
    }

    // A server without hand-off leaves the page; any other failure, also a signed-out account
    // (401 before any request), offers a retry.
    void linkDeviceFailures_data() {
        QTest::addColumn<int>("status"); // 0: signed out
        QTest::addColumn<LinkState>("state");
        QTest::addRow("404") << 404 << LinkState::unsupported;
        QTest::addRow("429") << 429 << LinkState::error;
        QTest::addRow("500") << 500 << LinkState::error;
        QTest::addRow("signed out") << 0 << LinkState::error;
    }
    void linkDeviceFailures() {
        QFETCH(int, status);
        QFETCH(LinkState, state);
        // Status 0 starts the app signed out. For the other rows the account is signed in and the
        // failure comes from the server.
        Window window(status != 0);
        QVERIFY(window.ready);
        // Also scripted in the signed-out row, where nothing may use it up: the test later checks
        // that no request reached this address.
        window.server().once("POST", "/v1/auth/web-handoff", FakeResponse::json(status, {}));
        QPointer page = new QrLinkDeviceScreen;
        RunningTask<std::optional<std::monostate>> opened(window.app().navigator().push(page));
        QTRY_COMPARE(page->state(), state);
        QCOMPARE(statusOf(page)->titleLabel()->text(), state == LinkState::unsupported
                                                           ? en().qrLoginUnsupportedTitle()
                                                           : en().qrLoginErrorTitle());
        // The same click means two things: on the unsupported view it closes the page, on the
        // error view it tries again.
        QTest::mouseClick(statusOf(page)->button(), Qt::LeftButton);
        if (state == LinkState::unsupported) {
            opened.wait();
            return;
        }
        // Trying again cannot help without an account, so the error state comes back, and still no
        // request has been sent.
        if (status == 0) {
            QTRY_COMPARE(page->state(), LinkState::error);
            QVERIFY(window.server().requestsTo("/v1/auth/web-handoff").isEmpty());
            return;
        }
        // The scripted failure is used up, so the retry is answered normally and a code appears.
        QTRY_COMPARE(page->state(), LinkState::waiting);
    }

    // Approving another device's sign-in: the gate decides, the server answers, the page closes
    // with the outcome; a failure tells why before it closes.
    void approval_data() {
        QTest::addColumn<bool>("signedIn");
        // Object name of the button pressed in the confirmation dialog. `sent` tells whether a
        // request may reach the server at all, and an empty `result` means that the page has to
        // stay open.
        QTest::addColumn<QString>("gate");
        QTest::addColumn<int>("serverStatus");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<std::optional<bool>>("result");
        QTest::addColumn<QString>("message");
        QTest::addRow("no PIN, continue, approved")
            << true << u"dialog-confirm"_s << 204 << true << std::optional(true) << QString();
        // Cancelling is not a failure: no result, no request and no message. The scripted 204 is
        // left over.
        QTest::addRow("no PIN, cancel")
            << true << u"dialog-cancel"_s << 204 << false << std::optional<bool>() << QString();
        QTest::addRow("already used") << true << u"dialog-confirm"_s << 409 << true
                                      << std::optional(false) << en().qrApproveCodeUsed();
        QTest::addRow("expired") << true << u"dialog-confirm"_s << 410 << true
                                 << std::optional(false) << en().qrApproveCodeExpired();
        QTest::addRow("rate limited") << true << u"dialog-confirm"_s << 429 << true
                                      << std::optional(false) << en().qrApproveRateLimited();
        // A status without a text of its own shows the error's description. The body `down` of the
        // scripted answer becomes the last part of the message.
        QTest::addRow("server error")
            << true << u"dialog-confirm"_s << 500 << true << std::optional(false)
            << en().qrApproveFailed(u"ApiException(500): HTTP 500: down"_s);
        // The dialog is confirmed, but there is no account to approve with. The page closes with
        // false and a hint to sign in, without asking the server.
        QTest::addRow("no session") << false << u"dialog-confirm"_s << 204 << false
                                    << std::optional(false) << en().qrApproveNeedLogin();
        // Status 0: the answer breaks off halfway. The transport's text, which names the
        // request's address, stays in the log.
        QTest::addRow("no answer")
            << true << u"dialog-confirm"_s << 0 << true << std::optional(false)
            << en().qrApproveFailed(en().errNetworkError());
    }
    void approval() {
        QFETCH(bool, signedIn);
        QFETCH(QString, gate);
        QFETCH(int, serverStatus);
        QFETCH(bool, sent);
        QFETCH(std::optional<bool>, result);
        QFETCH(QString, message);
        Window window(signedIn);
        QVERIFY(window.ready);
        // Turns the status column into an answer. Status 0 is a 200 whose body is cut off: the
        // head alone looks like success, yet the page must treat it as a failure.
        window.server().once("POST", "/v1/auth/qr/approve",
                             serverStatus == 0 ? FakeResponse::json(200, {{"approved", true}})
                                                     .withFault(FakeResponse::Fault::dropMidBody)
                             : serverStatus == 204 ? FakeResponse::empty(204)
                             : serverStatus == 500 ? FakeResponse::text(500, "down")
                                                   : FakeResponse::json(serverStatus, {}));
        QPointer page = new QrApproveConfirmScreen(u"n+1/x"_s);
        RunningTask<std::optional<bool>> opened(window.app().navigator().push<bool>(page));
        QTRY_VERIFY(page->isVisible());
        QVERIFY(!page->findChildren<QLabel*>().contains(nullptr));
        // The nonce is what lets a device be approved, so no label of the page may show it.
        for (QLabel* label : page->findChildren<QLabel*>()) {
            QVERIFY(!label->text().contains(u"n+1/x"_s));
        }
        QTest::mouseClick(page->findChild<QPushButton*>(u"qr-approve-confirm"_s), Qt::LeftButton);
        // No PIN is set in this test, so the check before the approval is a plain confirmation
        // dialog, opened as a route above the page.
        QTRY_COMPARE(topRoute(window.app())->objectName(), u"confirm-dialog"_s);
        QTest::mouseClick(topRoute(window.app())->findChild<QPushButton*>(gate), Qt::LeftButton);
        // After a cancelled dialog the page is on top again and has to be usable: not busy, its
        // button enabled and ready for another attempt.
        if (!result) {
            QTRY_COMPARE(topRoute(window.app()), page.data());
            settle();
            QVERIFY(!opened.isDone());
            QVERIFY(!page->isBusy());
            QVERIFY(page->findChild<QPushButton*>(u"qr-approve-confirm"_s)->isEnabled());
            QCOMPARE(window.server().requestsTo("/v1/auth/qr/approve").size(), 0);
            QCOMPARE(window.app().messages().currentText(), QString());
            return;
        }
        // Wait for the result first. The message and the recorded requests are final only once the
        // page has closed.
        QCOMPARE(opened.wait().value.value_or(std::nullopt), result);
        QCOMPARE(window.app().messages().currentText(), message);
        const QList<RecordedRequest> approvals = window.server().requestsTo("/v1/auth/qr/approve");
        QCOMPARE(approvals.size(), sent ? 1 : 0);
        if (sent) {
            // Compared as dumped text, so the order of the fields counts as well as their values.
            // The nonce goes into the body as it is, without the escaping it gets in a link.
            QCOMPARE(
                approvals.value(0).json().dump(),
                nlohmann::ordered_json({{"nonce", "n+1/x"}, {"device_label", "Windows (via QR)"}})
                    .dump());
        }
    }

    // Busy from the first tap: while Windows Hello is open and while the request runs, neither
    // button does anything, so a double tap approves once.
    void doubleTapApprovesOnce() {
        Window window(true);
        QVERIFY(window.ready);
        TavrikApp& app = window.app();
        // The PIN comes first and biometrics are switched on after it. With both set, the approval
        // goes through the system prompt instead of the dialog used in the test above.
        QVERIFY(runTask(app.lock().setPin(u"2468"_s)).value.value_or(false));
        succeeded(runTask(app.lock().setBiometricEnabled(true)));
        QPointer page = new QrApproveConfirmScreen(u"abc"_s);
        RunningTask<std::optional<bool>> opened(app.navigator().push<bool>(page));
        QTRY_VERIFY(page->isVisible());
        auto* confirm = page->findChild<QPushButton*>(u"qr-approve-confirm"_s);
        auto* cancel = page->findChild<QPushButton*>(u"qr-approve-cancel"_s);
        bool checkedDuringPrompt = false;
        // Called while the prompt is open, from inside the app's own code. A failed QVERIFY here
        // would merely return from the lambda, so the finding is kept in a flag and checked at the
        // end. The clicks try both buttons during the prompt.
        window.world.localAuth.whilePromptOpen = [&] {
            checkedDuringPrompt = !confirm->isEnabled() && !cancel->isEnabled();
            QTest::mouseClick(confirm, Qt::LeftButton);
            QTest::mouseClick(cancel, Qt::LeftButton);
        };
        // The delay of 150 ms keeps the request open long enough to look at the buttons and click
        // once more while it runs.
        window.server().once("POST", "/v1/auth/qr/approve", FakeResponse::empty(204).after(150ms));
        // The page has to turn busy within the first click; if it did so later, the second one
        // would start another approval.
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_COMPARE(window.server().requestsTo("/v1/auth/qr/approve").size(), 1);
        // The prompt is over and the request is under way: the buttons have to stay disabled
        // across the change from one to the other.
        QVERIFY(!confirm->isEnabled());
        QVERIFY(!cancel->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(opened.wait().value.value_or(std::nullopt), std::optional(true));
        QVERIFY(checkedDuringPrompt);
        // One entry means that the prompt was opened once, with the page's title text as the
        // reason shown to the user.
        QCOMPARE(window.world.localAuth.reasons, QStringList{en().qrApproveLoginTitle()});
        // Counted again after the page has closed, so that a late request from one of the extra
        // clicks would be noticed.
        QCOMPARE(window.server().requestsTo("/v1/auth/qr/approve").size(), 1);
    }
};

// Provides main() with the application object that the widgets need and runs the slots of the
// class. The moc output is included after it because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(ScreensQrTest)
#include "tst_screens_qr.moc"
