#include "platform/app_lifecycle.h"
#include "platform/desktop_url_opener.h"
#include "platform/platform_palette.h"
#include "platform/qt_translations.h"
#include "platform/system_theme_registry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <memory>

namespace {

// Takes the links QDesktopServices hands to the schemes it serves in the test.
class LinkSink : public QObject {
    Q_OBJECT

public:
    QList<QUrl> received;

public slots:
    void take(const QUrl& url) { received.append(url); }
};

// A desktop portal's settings: "color-scheme" is `scheme`, read by ReadOne, or only by the older
// Read when `modern` is false (a call of a method the object lacks fails as unknown).
class FakePortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    FakePortalSettings(uint scheme, bool modern)
        : _scheme(scheme)
        , _modern(modern) {}

public slots:
    QDBusVariant ReadOne(const QString& space, const QString& key) {
        if (!_modern) {
            // As a portal without the method answers: the error is what the reader looks at.
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                           QStringLiteral("no ReadOne"));
            return {};
        }
        return QDBusVariant(value(space, key));
    }
    QDBusVariant Read(const QString& space, const QString& key) {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value(space, key))));
    }

private:
    QVariant value(const QString& space, const QString& key) {
        if (space != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("no such setting"));
            return {};
        }
        return QVariant::fromValue(_scheme);
    }

    uint _scheme;
    bool _modern;
};

} // namespace

class TestPlatformUi : public QObject {
    Q_OBJECT

    QProcess _bus;
    QString _address;

    // A portal on the private bus, served from its own thread so that the reader's blocking call
    // on the UI thread can be answered.
    struct Portal {
        QThread thread;
        std::unique_ptr<FakePortalSettings> object;

        Portal(const QString& address, uint scheme, bool modern)
            : object(std::make_unique<FakePortalSettings>(scheme, modern)) {
            object->moveToThread(&thread);
            thread.start();
            QMetaObject::invokeMethod(
                object.get(),
                [this, address] {
                    QDBusConnection bus =
                        QDBusConnection::connectToBus(address, QStringLiteral("portal"));
                    bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                       object.get(), QDBusConnection::ExportAllSlots);
                    bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
                },
                Qt::BlockingQueuedConnection);
        }
        ~Portal() {
            QMetaObject::invokeMethod(
                object.get(),
                [this] {
                    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
                    object.reset();
                },
                Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
    };

private slots:
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            return;
        }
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
        QTest::addRow("sign-in link") << "tavrik-login://?n=abc" << true;
        QTest::addRow("hand-off link") << "tavrik-handoff://nonce" << true;
        QTest::addRow("messaging app") << "tg://resolve?domain=tavrik_bot" << true;
        QTest::addRow("javascript") << "javascript:alert(1)" << false;
        QTest::addRow("file") << "file:///etc/passwd" << false;
        QTest::addRow("data") << "data:text/html,<script>alert(1)</script>" << false;
        QTest::addRow("ftp") << "ftp://example.com/file" << false;
        QTest::addRow("https without a host") << "https:///path" << false;
        QTest::addRow("no scheme") << "example.com/path" << false;
        QTest::addRow("look-alike scheme") << "tavrikx://host" << false;
    }
    void linksOfTheseSchemesMayLeave() {
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        QCOMPARE(UrlOpener::isAllowed(QUrl(link)), allowed);
    }

    void theDesktopOpenerHandsOverOnlyAllowedLinks() {
        LinkSink sink;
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
        QTest::addRow("no preference") << QVariant(0u) << std::optional<int>();
        QTest::addRow("prefer dark") << QVariant(1u) << std::optional(0);
        QTest::addRow("prefer light") << QVariant(2u) << std::optional(1);
        QTest::addRow("unknown value") << QVariant(3u) << std::optional<int>();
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
        SystemThemeRegistry registry(client);
        QCOMPARE(registry.readAppsUseLightTheme(), expected);
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void withoutAPortalTheRegistryHasNoValue() {
        if (_address.isEmpty()) {
            QSKIP("no dbus-daemon to run a private session bus");
        }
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
        PlatformPalette::keep();
        QCOMPARE(PlatformPalette::palette().color(QPalette::Window),
                 platform.color(QPalette::Window));
        QCOMPARE(PlatformPalette::prefersDark(),
                 platform.color(QPalette::Window).lightness() < 128);
        QGuiApplication::setPalette(platform);
    }

    void minimisingHidesAndRestoringResumes() {
        AppLifecycle lifecycle;
        QWidget window;
        window.show();
        lifecycle.attachWindow(&window);
        QList<AppLifecycleState> seen;
        connect(&lifecycle, &AppLifecycle::stateChanged, this,
                [&seen](AppLifecycleState state) { seen.append(state); });
        window.setWindowState(Qt::WindowMinimized);
        // The lock notes the time the user left at inactive: minimising passes through it.
        QCOMPARE(seen, QList({AppLifecycleState::inactive, AppLifecycleState::hidden}));
        QCOMPARE(lifecycle.state(), AppLifecycleState::hidden);
        window.setWindowState(Qt::WindowNoState);
        QCOMPARE(lifecycle.state(), AppLifecycleState::resumed);
        window.setWindowState(Qt::WindowMaximized);
        QCOMPARE(seen.size(), 3);
    }

    void qtSpeaksTheChosenLanguage() {
        const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFile::exists(translations + QStringLiteral("/qtbase_ru.qm"))) {
            QSKIP("Qt's own translations (qt6-translations-l10n) are not installed");
        }
        const auto copy = [] { return QCoreApplication::translate("QLineEdit", "&Copy"); };
        QVERIFY(installQtTranslations(QStringLiteral("ru")));
        QVERIFY(copy().contains(QStringLiteral("Копировать")));
        QVERIFY(installQtTranslations(QStringLiteral("zh")));
        QVERIFY(copy().contains(QStringLiteral("复制")));
        // Kazakh has no translation of Qt's own: English stands, not the earlier language.
        QVERIFY(!installQtTranslations(QStringLiteral("kk")));
        QCOMPARE(copy(), QStringLiteral("&Copy"));
        QVERIFY(installQtTranslations(QStringLiteral("fa")));
        QVERIFY(copy() != QStringLiteral("&Copy"));
        QVERIFY(!installQtTranslations(QStringLiteral("en")));
        QCOMPARE(copy(), QStringLiteral("&Copy"));
    }
};

QTEST_MAIN(TestPlatformUi)
#include "tst_platform_ui.moc"
