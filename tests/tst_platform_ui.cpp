/*
 * Exercises the platform layer: which links may be opened, how colour scheme and motion
 * preferences are read from a desktop portal, and how the palette, window states and Qt's
 * translations behave. The bus cases share a private session bus that initTestCase starts, and
 * skip themselves when its address is empty. Where a portal is needed, Portal serves a
 * FakePortalSettings on that bus from a second thread, while the class under test reads it through
 * a client connection opened under the case's own name. That connection is closed by name once the
 * case is done with it.
 */
#include "platform/app_lifecycle.h"
#include "platform/desktop_url_opener.h"
#include "platform/platform_palette.h"
#include "platform/portal_motion_setting.h"
#include "platform/qt_translations.h"
#include "platform/system_theme_registry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

namespace {

// Takes the links QDesktopServices hands to the schemes it serves in the test.
class LinkSink : public QObject {
    Q_OBJECT

public:
    // Compared as a whole list, so a refused link that still reached a handler would show up as an
    // extra entry.
    QList<QUrl> received;

public slots:
    // Has to be a slot taking a QUrl, because QDesktopServices::setUrlHandler finds it by its name
    // at run time.
    void take(const QUrl& url) { received.append(url); }
};

// A desktop portal's settings, each under "<namespace> <key>" ("color-scheme" is `scheme`), read
// by ReadOne, or only by the older Read when `modern` is false (a call of a method the object
// lacks fails as unknown). Counts the reads it answered.
class FakePortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    FakePortalSettings(uint scheme, bool modern, QVariantMap settings = {})
        : _settings(std::move(settings))
        , _modern(modern) {
        // Inserted after the caller's settings, so `scheme` wins over a color-scheme entry among
        // them. The variant keeps the type uint, which is what goes over the bus.
        _settings.insert(QStringLiteral("org.freedesktop.appearance color-scheme"),
                         QVariant::fromValue(scheme));
    }

    // Atomic because the portal's thread raises it while answered() polls it from the test's
    // thread.
    std::atomic<int> reads{0};

    // Changes a setting and tells the bus, as the portal does.
    void change(const QString& space, const QString& key, const QVariant& value) {
        // Stored before the signal goes out, so a reader that answers the signal with a new read
        // gets the new value. The map has no lock: call this on the thread the object lives in.
        _settings.insert(space + u' ' + key, value);
        emit SettingChanged(space, key, QDBusVariant(value));
    }

public slots:
    // The slot names are the D-Bus method names, since the object is exported with all its slots;
    // renaming one changes the interface.
    QDBusVariant ReadOne(const QString& space, const QString& key) {
        // Returns before value() is reached, so a refused ReadOne is not counted in `reads`; only
        // the Read that follows it is.
        if (!_modern) {
            // As a portal without the method answers: the error is what the reader looks at.
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                           QStringLiteral("no ReadOne"));
            // Once an error reply is sent, Qt D-Bus ignores what the slot returns.
            return {};
        }
        return QDBusVariant(value(space, key));
    }
    QDBusVariant Read(const QString& space, const QString& key) {
        // The older method wraps the value twice: 1u arrives as a variant inside a variant, where
        // ReadOne sends a single variant. A reader has to unwrap both forms.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value(space, key))));
    }

signals:
    void SettingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    QVariant value(const QString& space, const QString& key) {
        // Counted before the lookup, so a setting that is not there counts as well. Callers can
        // therefore wait for three reads even when the map holds only the colour scheme.
        ++reads;
        const auto found = _settings.constFind(space + u' ' + key);
        if (found == _settings.constEnd()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("no such setting"));
            return {};
        }
        return *found;
    }

    QVariantMap _settings;
    bool _modern;
};

// These keys have the form value() looks up: namespace, one space, key. The space is also where a
// key is split again to announce a change.
const QString kReducedMotion = QStringLiteral("org.freedesktop.appearance reduced-motion");
const QString kGnomeAnimations = QStringLiteral("org.gnome.desktop.interface enable-animations");
const QString kKdeSpeed = QStringLiteral("org.kde.kdeglobals.KDE AnimationDurationFactor");

} // namespace

class TestPlatformUi : public QObject {
    Q_OBJECT

    QProcess _bus;
    // Stays empty when no bus could be started, which is the sign for the bus cases to skip.
    QString _address;

    // Waits until `portal` has answered `reads` reads, then until their answers have reached this
    // thread: a call made afterwards on the same connection is answered after them.
    static void answered(QDBusConnection& client, FakePortalSettings& portal, int reads) {
        QTRY_VERIFY_WITH_TIMEOUT(portal.reads.load() >= reads, 10000);
        // The count goes up before the reply is sent, so the count alone does not show that the
        // reply has arrived. Read is used here because the fake answers it whether `modern` is set
        // or not.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        call.setArguments(
            {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")});
        client.call(call, QDBus::Block, 10000);
        // The blocking call does not run this thread's event loop, so replies that came in
        // meanwhile are delivered here. The second pass picks up events queued during the first.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // A portal on the private bus, served from its own thread so that the reader's blocking call
    // on the UI thread can be answered.
    struct Portal {
        QThread thread;
        // Created on the test's thread but deleted on `thread`, where its slots run; null once the
        // destructor's call has returned.
        std::unique_ptr<FakePortalSettings> object;

        Portal(const QString& address, uint scheme, bool modern, QVariantMap settings = {})
            : object(std::make_unique<FakePortalSettings>(scheme, modern, std::move(settings))) {
            // Must be called from the thread the object lives in at that moment, so it comes
            // before any work is sent to the new thread.
            object->moveToThread(&thread);
            thread.start();
            // Blocks until the service is registered, so a client that connects afterwards finds
            // the portal in place. Calling it from `thread` itself would deadlock.
            QMetaObject::invokeMethod(
                object.get(),
                [this, address] {
                    // Connection names are shared by the whole process, and a name in use gives
                    // back the existing connection. Only one Portal should therefore exist at a
                    // time.
                    QDBusConnection bus =
                        QDBusConnection::connectToBus(address, QStringLiteral("portal"));
                    // The object goes on the bus before the service name does, so whoever sees the
                    // name can already call the object.
                    bus.registerObject(
                        QStringLiteral("/org/freedesktop/portal/desktop"), object.get(),
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
                    bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
                },
                Qt::BlockingQueuedConnection);
        }
        ~Portal() {
            // Runs while the event loop of `thread` is still alive, as a blocking call to a
            // stopped loop would never return. Leaving the bus first means no further call arrives
            // for the deleted object.
            QMetaObject::invokeMethod(
                object.get(),
                [this] {
                    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
                    object.reset();
                },
                Qt::BlockingQueuedConnection);
            thread.quit();
            // A QThread must not be destroyed while it is running, so the destructor waits for the
            // loop to end.
            thread.wait();
        }
    };

private slots:
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // A machine without the daemon is no failure: the address stays empty and the other cases
        // still run.
        if (daemon.isEmpty()) {
            return;
        }
        // With --nofork the daemon remains the direct child of _bus, so cleanupTestCase can kill
        // it. --print-address=1 writes the address to standard output, where readLine() picks it
        // up.
        _bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
        if (_bus.waitForStarted(2000) && _bus.waitForReadyRead(2000)) {
            _address = QString::fromUtf8(_bus.readLine()).trimmed();
        }
    }

    void cleanupTestCase() {
        if (_bus.state() != QProcess::NotRunning) {
            _bus.kill();
            _bus.waitForFinished(2000);
        }
    }

    void linksOfTheseSchemesMayLeave_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowed");
        QTest::addRow("https") << "https://tavrik.app/app/billing?x=1" << true;
        QTest::addRow("http") << "http://example.com/" << true;
        QTest::addRow("upper-case scheme") << "HTTPS://EXAMPLE.COM/" << true;
        QTest::addRow("mailto") << "mailto:support@tavrik.app" << true;
        QTest::addRow("server configuration") << "tavrik://host:443?sni=a" << true;
        // Has no host, just like the mailto row, yet is allowed: the host that https must have is
        // not asked of every scheme.
        QTest::addRow("sign-in link") << "tavrik-login://?n=abc" << true;
        QTest::addRow("hand-off link") << "tavrik-handoff://nonce" << true;
        QTest::addRow("messaging app") << "tg://resolve?domain=tavrik_bot" << true;
        QTest::addRow("javascript") << "javascript:alert(1)" << false;
        QTest::addRow("file") << "file:///etc/passwd" << false;
        QTest::addRow("data") << "data:text/html,<script>alert(1)</script>" << false;
        QTest::addRow("ftp") << "ftp://example.com/file" << false;
        // Three slashes leave the host empty, and the scheme alone is not enough for https.
        QTest::addRow("https without a host") << "https:///path" << false;
        // Parsed as a relative URL: the scheme is empty and "example.com" is part of the path.
        QTest::addRow("no scheme") << "example.com/path" << false;
        // Begins with the letters of an allowed scheme, so a comparison by prefix would let it
        // through.
        QTest::addRow("look-alike scheme") << "tavrikx://host" << false;
    }
    void linksOfTheseSchemesMayLeave() {
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        QCOMPARE(UrlOpener::isAllowed(QUrl(link)), allowed);
    }

    void theDesktopOpenerHandsOverOnlyAllowedLinks() {
        LinkSink sink;
        // The refused schemes get a handler too. If one were handed over, it would land in the
        // sink and fail the comparison instead of starting a program on the desktop.
        const QStringList schemes{"https", "mailto", "tavrik", "javascript", "file", "data"};
        for (const QString& scheme : schemes) {
            QDesktopServices::setUrlHandler(scheme, &sink, "take");
        }
        DesktopUrlOpener opener;
        QVERIFY(opener.open(QUrl(QStringLiteral("https://tavrik.app/"))));
        QVERIFY(opener.open(QUrl(QStringLiteral("mailto:support@tavrik.app"))));
        QVERIFY(opener.open(QUrl(QStringLiteral("tavrik://host:443"))));
        QVERIFY(!opener.open(QUrl(QStringLiteral("javascript:alert(1)"))));
        QVERIFY(!opener.open(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!opener.open(QUrl(QStringLiteral("data:text/plain,hi"))));
        // Handlers are registered for the whole process and point to the local sink, so they are
        // removed before it goes out of scope.
        for (const QString& scheme : schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
        QCOMPARE(sink.received,
                 QList<QUrl>({QUrl("https://tavrik.app/"), QUrl("mailto:support@tavrik.app"),
                              QUrl("tavrik://host:443")}));
        // A scheme list of the caller's replaces the service's own.
        QVERIFY(!UrlOpener::isAllowed(QUrl("tg://resolve"), {"tavrik"}));
    }

    void portalColourSchemeReadsAsTheRegistryValue_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<int>>("expected");
        // The result answers whether apps use the light theme: the portal's 1 (dark) becomes 0 and
        // its 2 (light) becomes 1. Other numbers give no value instead of a default.
        QTest::addRow("no preference") << QVariant(0u) << std::optional<int>();
        QTest::addRow("prefer dark") << QVariant(1u) << std::optional(0);
        QTest::addRow("prefer light") << QVariant(2u) << std::optional(1);
        QTest::addRow("unknown value") << QVariant(3u) << std::optional<int>();
        // An int passes like a uint, but the text "1" and `true` do not, although QVariant could
        // convert both to 1. The type is checked before the number.
        QTest::addRow("signed light") << QVariant(2) << std::optional(1);
        QTest::addRow("a text") << QVariant(QStringLiteral("1")) << std::optional<int>();
        QTest::addRow("a truth value") << QVariant(true) << std::optional<int>();
        QTest::addRow("nothing") << QVariant() << std::optional<int>();
    }
    void portalColourSchemeReadsAsTheRegistryValue() {
        QFETCH(QVariant, value);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(SystemThemeRegistry::fromPortalColorScheme(value), expected);
    }

    void theRegistryReadsThePortalOverTheBus_data() {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("modern");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::addRow("ReadOne, dark") << 1u << true << std::optional(0);
        QTest::addRow("ReadOne, light") << 2u << true << std::optional(1);
        QTest::addRow("ReadOne, no preference") << 0u << true << std::optional<int>();
        // Here ReadOne fails as an unknown method and the value comes through Read in its double
        // wrapping; 2u must still end as 1.
        QTest::addRow("only Read, light") << 2u << false << std::optional(1);
        QTest::addRow("only Read, dark") << 1u << false << std::optional(0);
    }
    void theRegistryReadsThePortalOverTheBus() {
        QFETCH(uint, scheme);
        QFETCH(bool, modern);
        QFETCH(std::optional<int>, expected);
        if (_address.isEmpty()) {
            QSKIP("no dbus-daemon to run a private session bus");
        }
        Portal portal(_address, scheme, modern);
        QDBusConnection client = QDBusConnection::connectToBus(_address, QStringLiteral("client"));
        QVERIFY(client.isConnected());
        // The read blocks this thread until the reply is there, which works because the portal
        // answers from its own thread.
        SystemThemeRegistry registry(client);
        QCOMPARE(registry.readAppsUseLightTheme(), expected);
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void withoutAPortalTheRegistryHasNoValue() {
        if (_address.isEmpty()) {
            QSKIP("no dbus-daemon to run a private session bus");
        }
        // The bus is running but nobody owns the portal's name, so the read ends in an error and
        // must give no value.
        QDBusConnection client = QDBusConnection::connectToBus(_address, QStringLiteral("bare"));
        QCOMPARE(SystemThemeRegistry(client).readAppsUseLightTheme(), std::optional<int>());
        QDBusConnection::disconnectFromBus(QStringLiteral("bare"));
        // And without any bus at all.
        QCOMPARE(
            SystemThemeRegistry(QDBusConnection(QStringLiteral("none"))).readAppsUseLightTheme(),
            std::optional<int>());
    }

    // What the platform gave is kept before a theme of the client replaces it.
    void thePlatformsPaletteIsKeptBeforeAThemeReplacesIt() {
        const QPalette platform = QGuiApplication::palette();
        PlatformPalette::keep();
        QPalette dark = platform;
        dark.setColor(QPalette::Window, QColor(0x12, 0x12, 0x1e));
        QGuiApplication::setPalette(dark);
        // The second call must not overwrite what the first one kept. If it did, palette() would
        // return the dark window colour set just above.
        PlatformPalette::keep();
        QCOMPARE(PlatformPalette::palette().color(QPalette::Window),
                 platform.color(QPalette::Window));
        // The expected value is computed from the platform's own colour, so the case holds on a
        // light desktop and on a dark one. Lightness runs from 0 to 255, and below 128 counts as
        // dark.
        QCOMPARE(PlatformPalette::prefersDark(),
                 platform.color(QPalette::Window).lightness() < 128);
        // The application palette is shared by the whole process, so it is put back for the cases
        // that follow.
        QGuiApplication::setPalette(platform);
    }

    void portalValuesSayWhetherToAnimate_data() {
        using Key = PortalMotionSetting::Key;
        QTest::addColumn<Key>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::addRow("reduced motion")
            << Key::reducedMotion << QVariant(1u) << std::optional(false);
        // No value is not the same as `true`: it leaves the decision to the next setting, so a
        // desktop without this preference can still turn animations off through its own switch.
        QTest::addRow("no preference")
            << Key::reducedMotion << QVariant(0u) << std::optional<bool>();
        QTest::addRow("unknown preference")
            << Key::reducedMotion << QVariant(2u) << std::optional<bool>();
        QTest::addRow("preference as a text")
            << Key::reducedMotion << QVariant(QStringLiteral("1")) << std::optional<bool>();
        QTest::addRow("GNOME animations off")
            << Key::gnomeAnimations << QVariant(false) << std::optional(false);
        QTest::addRow("GNOME animations on")
            << Key::gnomeAnimations << QVariant(true) << std::optional(true);
        // Each key accepts its own type only. 0u is not taken as `false` here, although the same
        // uint type is right for reduced motion.
        QTest::addRow("GNOME switch as a number")
            << Key::gnomeAnimations << QVariant(0u) << std::optional<bool>();
        // The factor scales durations: 0 means no animation, while 0.5 is only faster and leaves
        // animations on.
        QTest::addRow("KDE speed 0")
            << Key::kdeAnimationSpeed << QVariant(0.0) << std::optional(false);
        QTest::addRow("KDE speed 0.5")
            << Key::kdeAnimationSpeed << QVariant(0.5) << std::optional(true);
        QTest::addRow("KDE speed as a text")
            << Key::kdeAnimationSpeed << QVariant(QStringLiteral("0")) << std::optional<bool>();
    }
    void portalValuesSayWhetherToAnimate() {
        QFETCH(PortalMotionSetting::Key, key);
        QFETCH(QVariant, value);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(PortalMotionSetting::allowsAnimations(key, value), expected);
    }

    // The first setting that says anything decides; with none, animations are on.
    void theMotionSettingReadsThePortalOverTheBus_data() {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<bool>("modern");
        QTest::addColumn<bool>("animations");
        QTest::addRow("reduced motion asked")
            << QVariantMap{{kReducedMotion, 1u}, {kGnomeAnimations, true}} << true << false;
        QTest::addRow("no preference, GNOME's animations off")
            << QVariantMap{{kReducedMotion, 0u}, {kGnomeAnimations, false}} << true << false;
        // GNOME's `true` is already an answer, so KDE's 0.0 is not considered and animations stay
        // on. In the next row the same 0.0 stands alone and turns them off.
        QTest::addRow("GNOME's animations on, KDE's speed 0")
            << QVariantMap{{kGnomeAnimations, true}, {kKdeSpeed, 0.0}} << true << true;
        QTest::addRow("KDE's speed 0 alone") << QVariantMap{{kKdeSpeed, 0.0}} << true << false;
        QTest::addRow("nothing said") << QVariantMap{} << true << true;
        QTest::addRow("only Read, reduced motion asked")
            << QVariantMap{{kReducedMotion, 1u}} << false << false;
    }
    void theMotionSettingReadsThePortalOverTheBus() {
        QFETCH(QVariantMap, settings);
        QFETCH(bool, modern);
        QFETCH(bool, animations);
        if (_address.isEmpty()) {
            QSKIP("no dbus-daemon to run a private session bus");
        }
        Portal portal(_address, 0, modern, settings);
        QDBusConnection client = QDBusConnection::connectToBus(_address, QStringLiteral("motion"));
        QVERIFY(client.isConnected());
        {
            // Lives in an inner scope so that it is gone before its connection is closed by name.
            PortalMotionSetting motion(client);
            // One read for each of the three settings; those the portal lacks are answered with an
            // error and count too.
            answered(client, *portal.object, 3);
            QCOMPARE(motion.animationsEnabled(), animations);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("motion"));
    }

    // A change the portal announces while the client runs is followed.
    void theMotionSettingFollowsThePortalsChanges() {
        if (_address.isEmpty()) {
            QSKIP("no dbus-daemon to run a private session bus");
        }
        Portal portal(_address, 0, true);
        QDBusConnection client = QDBusConnection::connectToBus(_address, QStringLiteral("follow"));
        {
            PortalMotionSetting motion(client);
            answered(client, *portal.object, 3);
            QVERIFY(motion.animationsEnabled());
            QSignalSpy changed(&motion, &MotionSetting::changed);
            // Runs change() on the portal's thread, which owns the settings map. Blocking keeps
            // the captured references valid until the change is made. The text is split at its
            // space: "org.gnome.desktop.interface enable-animations" gives the namespace and the
            // key.
            const auto announce = [&](const QString& setting, const QVariant& value) {
                QMetaObject::invokeMethod(
                    portal.object.get(),
                    [&] {
                        portal.object->change(setting.section(u' ', 0, 0), setting.section(u' ', 1),
                                              value);
                    },
                    Qt::BlockingQueuedConnection);
            };
            announce(kReducedMotion, 1u);
            // The signal crosses the bus and arrives through the event loop, so the state is
            // polled instead of checked at once.
            QTRY_VERIFY(!motion.animationsEnabled());
            QCOMPARE(changed.size(), 1);
            // Going back to 0u says nothing, and neither other setting exists yet, so the default
            // of animations on applies again.
            announce(kReducedMotion, 0u);
            QTRY_VERIFY(motion.animationsEnabled());
            announce(kGnomeAnimations, false);
            QTRY_VERIFY(!motion.animationsEnabled());
            // Off, on and off again: one notification for each real change of the result.
            QCOMPARE(changed.size(), 3);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("follow"));
    }

    void withoutAPortalAnimationsStayOn() {
        if (_address.isEmpty()) {
            QSKIP("no dbus-daemon to run a private session bus");
        }
        QDBusConnection client = QDBusConnection::connectToBus(_address, QStringLiteral("quiet"));
        {
            PortalMotionSetting motion(client);
            QSignalSpy changed(&motion, &MotionSetting::changed);
            // The three reads fail at once: no service owns the portal's name.
            QTest::qWait(200);
            // Failed reads leave the default in place and are not reported as a change.
            QVERIFY(motion.animationsEnabled());
            QCOMPARE(changed.size(), 0);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("quiet"));
        QVERIFY(PortalMotionSetting(QDBusConnection(QStringLiteral("none"))).animationsEnabled());
    }

    void minimisingHidesAndRestoringResumes() {
        AppLifecycle lifecycle;
        QWidget window;
        window.show();
        lifecycle.attachWindow(&window);
        // Connected after attachWindow(), so a state reported while attaching would not be in this
        // list.
        QList<AppLifecycleState> seen;
        connect(&lifecycle, &AppLifecycle::stateChanged, this,
                [&seen](AppLifecycleState state) { seen.append(state); });
        // No event loop runs before the checks, so both states have to be reported within this
        // call.
        window.setWindowState(Qt::WindowMinimized);
        // The lock notes the time the user left at inactive: minimising passes through it.
        QCOMPARE(seen, QList({AppLifecycleState::inactive, AppLifecycleState::hidden}));
        QCOMPARE(lifecycle.state(), AppLifecycleState::hidden);
        window.setWindowState(Qt::WindowNoState);
        QCOMPARE(lifecycle.state(), AppLifecycleState::resumed);
        window.setWindowState(Qt::WindowMaximized);
        // Two states from minimising and one from restoring make three; maximising a visible
        // window adds none.
        QCOMPARE(seen.size(), 3);
    }

    void qtSpeaksTheChosenLanguage() {
        const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFile::exists(translations + QStringLiteral("/qtbase_ru.qm"))) {
            QSKIP("Qt's own translations (qt6-translations-l10n) are not installed");
        }
        // A lambda, because the text has to be looked up again after each change of language. The
        // checks use contains() so that a mnemonic sign in a translation does not matter.
        const auto copy = [] { return QCoreApplication::translate("QLineEdit", "&Copy"); };
        QVERIFY(installQtTranslations(QStringLiteral("ru")));
        QVERIFY(copy().contains(QStringLiteral("Копировать")));
        QVERIFY(installQtTranslations(QStringLiteral("zh")));
        QVERIFY(copy().contains(QStringLiteral("复制")));
        // Kazakh has no translation of Qt's own: English stands, not the earlier language.
        QVERIFY(!installQtTranslations(QStringLiteral("kk")));
        // translate() returns the source text when no installed translator knows it, so this also
        // proves that the Chinese one was removed.
        QCOMPARE(copy(), QStringLiteral("&Copy"));
        // Persian is loaded in between so that the English check below has a translation to clear.
        // For "en" the result is false as well: the text is then Qt's built-in English.
        QVERIFY(installQtTranslations(QStringLiteral("fa")));
        QVERIFY(copy() != QStringLiteral("&Copy"));
        QVERIFY(!installQtTranslations(QStringLiteral("en")));
        QCOMPARE(copy(), QStringLiteral("&Copy"));
    }
};

// The palette and QWidget cases need a GUI application object, not just a QCoreApplication. The
// .moc include below is required because classes with Q_OBJECT are defined in this .cpp.
QTEST_MAIN(TestPlatformUi)
#include "tst_platform_ui.moc"
