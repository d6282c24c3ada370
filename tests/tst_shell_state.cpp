/*
 * Exercises the state behind the client's window: layout width, theme, object lookup through
 * Providers, stored theme mode and locale, and dismissed banners. Small helpers observe from
 * outside: ChannelCalls records the title bar calls sent on a method channel, Counted counts live
 * objects, and Source and Follower show in which order update steps run. The theme and locale
 * providers load their stored value only on a later turn of the event loop, so tests of loading
 * wait for a change, while tests of setting act at once on a store in memory.
 */
#include "platform/app_lifecycle.h"
#include "platform/method_channel.h"
#include "screens/connect/banners/banner_dismissals.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "support/memory_settings_store.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/providers.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The calls the client sends on a window channel.
struct ChannelCalls {
    // The lambda holds this object's address, but the connection ends with the channel. The
    // recorder must therefore not be moved, and must outlive whatever makes the channel send; the
    // tests declare it after the channel and before the provider.
    explicit ChannelCalls(MethodChannel& channel) {
        QObject::connect(&channel, &MethodChannel::hostCallRequested, &channel,
                         [this](const MethodCall& call) {
                             if (call.method == QLatin1String("setDarkTitleBar")) {
                                 titleBar.append(call.arguments.toBool());
                             }
                         });
    }
    // One entry for each call, in order: true asks for a dark title bar, false for a light one.
    QList<bool> titleBar;
};

// Adds itself to a counter it does not own, which has to outlive it. Being a QObject, it can also
// be handed out under that base type, and the virtual destructor still counts it down.
struct Counted : QObject {
    explicit Counted(int& live)
        : _live(live) {
        ++_live;
    }
    ~Counted() override { --_live; }
    int& _live;
};

// A source of update steps: notifies, and again from inside a step when asked to.
class Source : public QObject {
    Q_OBJECT

public:
    int generation = 0;

    // The number goes up before the signal, so a step run directly by the signal already reads the
    // new generation.
    void bump() {
        ++generation;
        emit changed();
    }

signals:
    void changed();
};

// What follows the source: the generations its update steps saw.
struct Follower {
    QList<int> seen;
};

} // namespace

// The tests share no state: each builds its own store, channel and providers, declared so that
// what is referred to is destroyed last.
class ShellStateTest : public QObject {
    Q_OBJECT

private slots:
    void wideLayout_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wide");
        // Wide enough on its own, but the shorter side is 580, so a flat window is not wide
        // either. Both limits count: 720 for the width and 600 for the shorter side.
        QTest::addRow("1000 x 580: short side under 600") << QSize(1000, 580) << false;
        QTest::addRow("720 x 600: both limits met") << QSize(720, 600) << true;
        QTest::addRow("719 x 900: one short of the width") << QSize(719, 900) << false;
        QTest::addRow("1280 x 800") << QSize(1280, 800) << true;
        QTest::addRow("420 x 860") << QSize(420, 860) << false;
    }
    void wideLayout() {
        QFETCH(QSize, size);
        QFETCH(bool, wide);
        QCOMPARE(isWideLayout(size), wide);
        QWidget window;
        window.resize(size);
        auto* child = new QWidget(&window);
        // The child is never resized or laid out, so a wide answer can come only from the size of
        // its window.
        QCOMPARE(isWideLayout(child), wide);
    }

    // A theme set on a window with content reaches every child: the window's background, the
    // labels' text, as the first theme did.
    void themeChangeReachesEveryChild() {
        QWidget window;
        auto* scope = new ThemeScope(&window, tavrikLightTheme());
        auto* page = new QWidget(&window);
        auto* label = new QLabel(u"text"_s, page);
        window.show();
        QCOMPARE(label->palette().color(QPalette::WindowText), tavrikLightTheme().colors.onSurface);
        scope->setTheme(tavrikDarkTheme());
        QCOMPARE(window.palette().color(QPalette::Window), tavrikDarkTheme().background);
        QCOMPARE(label->palette().color(QPalette::WindowText), tavrikDarkTheme().colors.onSurface);
        // Made without a parent, so it first has the application's palette; joining the page has
        // to bring it the dark theme that was set before it existed.
        auto* later = new QLabel(u"later"_s);
        later->setParent(page);
        QCOMPARE(later->palette().color(QPalette::WindowText), tavrikDarkTheme().colors.onSurface);
    }

    // A value running out is told apart from a connection on its way (amber), from the theme's
    // other orange and from an error, in both themes.
    void warningStandsApartFromAmberAndErrors_data() {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }
    void warningStandsApartFromAmberAndErrors() {
        QFETCH(bool, dark);
        const ColorScheme c = (dark ? tavrikDarkTheme() : tavrikLightTheme()).colors;
        for (const QColor& other : {status_colors::amber, status_colors::darkAmber, c.secondary,
                                    c.error, c.onWarningContainer}) {
            QVERIFY2(c.warning != other, qPrintable(other.name(QColor::HexArgb)));
        }
    }

    // Created at the first look-up, found from any widget of the window, destroyed with the
    // container (latest first), instances never destroyed.
    void providersCreateAtFirstLookUp() {
        int live = 0;
        // Declared before the container's block, because the container only refers to it and must
        // be gone first. It accounts for the first of the live objects counted below.
        Counted existing(live);
        {
            Providers providers;
            providers.addInstance<Counted>(existing);
            // Registered as QObject although a Counted is made: look-up goes by the registered
            // type, so this entry and the instance registered as Counted stay apart.
            providers.addCreated<QObject>(
                [&live](Providers&) { return std::make_unique<Counted>(live); });
            QCOMPARE(live, 1);
            QVERIFY(!providers.isCreated<QObject>());
            QWidget window;
            providers.install(&window);
            // Two levels below the window, so the look-up has to climb through a parent that knows
            // nothing of the container.
            auto* inner = new QWidget(new QWidget(&window));
            QCOMPARE(Providers::of(inner), &providers);
            QObject& made = providerOf<QObject>(inner);
            QCOMPARE(live, 2);
            QCOMPARE(&providerOf<QObject>(&window), &made);
            QCOMPARE(live, 2);
            QCOMPARE(&providers.get<Counted>(), &existing);
            // Asking with find() for a type that was never registered gives null, so it suits
            // callers that can do without the object.
            QVERIFY(providers.find<QWidget>() == nullptr);
        }
        QCOMPARE(live, 1);
    }

    // An update step runs right after its object is made (bringing the source to life) and
    // again at each of the source's notifications, in registration order; one raised by a step
    // runs one more pass, so every follower ends on the latest state.
    void updateStepsFollowTheSource() {
        Providers providers;
        QStringList order;
        int bumpsLeft = 0;
        // Names the signal that reruns the steps and, with it, the one type a step may depend on;
        // the last check of this test shows another type being refused.
        providers.setUpdateSource(&Source::changed);
        // Registered before the Source it needs. That works because objects are made at look-up;
        // the order of registration decides only the order of the steps.
        providers.addCreated<Follower, Source>(
            [](Providers&) { return std::make_unique<Follower>(); },
            [&](Follower& follower, Source& source) {
                follower.seen.append(source.generation);
                order.append(u"first"_s);
                if (bumpsLeft > 0) {
                    // Counted down before the bump, so that the step run again because of it finds
                    // 0 and does not bump once more.
                    --bumpsLeft;
                    source.bump();
                }
            });
        providers.addCreated<Source>([](Providers&) { return std::make_unique<Source>(); });
        providers.addCreated<QObject, Source>(
            [](Providers&) { return std::make_unique<QObject>(); },
            [&](QObject&, Source&) { order.append(u"second"_s); });
        QVERIFY(!providers.isCreated<Source>());
        Follower& follower = providers.get<Follower>();
        QVERIFY(providers.isCreated<Source>());
        QCOMPARE(follower.seen, QList<int>{0});
        // Makes the second object, so that its step takes part from here on. The step also ran at
        // its making, hence the cleared list.
        providers.get<QObject>();
        order.clear();
        providers.get<Source>().bump();
        QCOMPARE(follower.seen, QList<int>({0, 1}));
        QCOMPARE(order, QStringList({u"first"_s, u"second"_s}));
        // The outer bump makes generation 2; the first step sees it and bumps to 3 from inside,
        // and the additional pass sees 3. So the follower gains two entries from one call.
        bumpsLeft = 1;
        providers.get<Source>().bump();
        QCOMPARE(follower.seen, QList<int>({0, 1, 2, 3}));
        // An update step on another type than the source is refused.
        QVERIFY_THROWS_EXCEPTION(
            std::logic_error, providers.addCreated<QWidget, QObject>(
                                  [](Providers&) { return nullptr; }, [](QWidget&, QObject&) {}));
    }

    void themeFollowsTheStoredModeAfterTheFirstReading() {
        // Stored "light", system dark: the first reading comes at once (dark), the stored mode on
        // the next turn, and the title bar follows the effective mode each time.
        MemorySettingsStore settings(nlohmann::json{{"theme_mode", "light"}});
        MethodChannel window(u"com.tavrik/window"_s);
        ChannelCalls calls(window);
        // The reader gives 0 for dark, 1 for light and nothing when the setting cannot be read.
        // The lambda refers to this variable, so a later assignment acts as a switch in the
        // system.
        std::optional<int> system = 0;
        ThemeProvider theme(
            settings, window, [&system] { return system; }, std::chrono::milliseconds(30));
        QCOMPARE(theme.mode(), ThemeMode::system);
        QCOMPARE(theme.effectiveMode(), ThemeMode::dark);
        QCOMPARE(calls.titleBar, QList<bool>{true});
        QSignalSpy changed(&theme, &ThemeProvider::changed);
        QTRY_COMPARE(theme.mode(), ThemeMode::light);
        QCOMPARE(theme.effectiveMode(), ThemeMode::light);
        QCOMPARE(calls.titleBar.value(1), false);
        // The chosen mode is re-sent at every reading, whatever the system says.
        calls.titleBar.clear();
        // Two more calls mean two more readings. The system is still dark, so a single true here
        // would show its mode overriding the stored one.
        QTRY_VERIFY(calls.titleBar.size() >= 2);
        QVERIFY(!calls.titleBar.contains(true));
    }

    void systemModeFollowsASwitchWithinOnePeriod() {
        MemorySettingsStore settings;
        MethodChannel window(u"com.tavrik/window"_s);
        ChannelCalls calls(window);
        std::optional<int> system = 1;
        ThemeProvider theme(
            settings, window, [&system] { return system; }, std::chrono::milliseconds(30));
        QTRY_COMPARE(theme.effectiveMode(), ThemeMode::light);
        calls.titleBar.clear();
        // Nothing announces the switch; the provider finds it at its next reading, at most about
        // 30 ms later.
        system = 0;
        QTRY_COMPARE(theme.effectiveMode(), ThemeMode::dark);
        QCOMPARE(calls.titleBar.last(), true);
        theme.dispose();
    }

    void unreadableSystemSettingLeavesTheModeToThePlatform() {
        MemorySettingsStore settings;
        MethodChannel window(u"com.tavrik/window"_s);
        ChannelCalls calls(window);
        ThemeProvider theme(
            settings, window, [] { return std::optional<int>(); }, std::chrono::milliseconds(20));
        // Long enough for several readings 20 ms apart, so the empty list below means that they
        // sent nothing and not that none took place.
        QTest::qWait(60);
        QCOMPARE(theme.systemBrightness(), std::nullopt);
        QCOMPARE(theme.effectiveMode(), ThemeMode::system);
        QVERIFY(calls.titleBar.isEmpty());
    }

    void setModeStoresOrRemovesTheKey_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addRow("dark") << int(ThemeMode::dark) << std::optional(u"dark"_s);
        QTest::addRow("light") << int(ThemeMode::light) << std::optional(u"light"_s);
        QTest::addRow("system removes it") << int(ThemeMode::system) << std::optional<QString>();
    }
    void setModeStoresOrRemovesTheKey() {
        QFETCH(int, mode);
        QFETCH(std::optional<QString>, stored);
        // A mode is stored beforehand, so the row for system has to remove a key that is really
        // there.
        MemorySettingsStore settings(nlohmann::json{{"theme_mode", "dark"}});
        MethodChannel window(u"com.tavrik/window"_s);
        // With no reader and an hour between readings, the system's setting plays no part in the
        // test.
        ThemeProvider theme(settings, window, {}, std::chrono::hours(1));
        theme.setMode(ThemeMode(mode));
        QCOMPARE(settings.getString(u"theme_mode"_s), stored);
    }

    void unknownStoredModeReadsAsSystem() {
        MemorySettingsStore settings(nlohmann::json{{"theme_mode", "sepia"}});
        MethodChannel window(u"com.tavrik/window"_s);
        ThemeProvider theme(settings, window, {}, std::chrono::hours(1));
        QSignalSpy changed(&theme, &ThemeProvider::changed);
        // The mode is system before loading too, so checking at once would prove nothing. The
        // signal shows that the stored "sepia" has been looked at.
        QVERIFY(changed.wait(1000));
        QCOMPARE(theme.mode(), ThemeMode::system);
    }

    void localeKeysAndNames_data() {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("name");
        // Choosing no locale has to remove the "ru" stored beforehand, as the missing key is what
        // stands for following the system.
        QTest::addRow("none") << std::optional<QString>() << std::optional<QString>()
                              << u"System"_s;
        QTest::addRow("en") << std::optional(u"en"_s) << std::optional(u"en"_s) << u"English"_s;
        QTest::addRow("ru") << std::optional(u"ru"_s) << std::optional(u"ru"_s) << u"Русский"_s;
        QTest::addRow("zh") << std::optional(u"zh"_s) << std::optional(u"zh"_s) << u"中文"_s;
        QTest::addRow("fa") << std::optional(u"fa"_s) << std::optional(u"fa"_s) << u"فارسی"_s;
        QTest::addRow("kk") << std::optional(u"kk"_s) << std::optional(u"kk"_s) << u"Қазақша"_s;
        // The old code is replaced by "he" before it is stored, and the name is taken from the new
        // code. With no name of its own it shows the bare code, as "de" does.
        QTest::addRow("deprecated iw")
            << std::optional(u"iw"_s) << std::optional(u"he"_s) << u"he"_s;
        QTest::addRow("other") << std::optional(u"de"_s) << std::optional(u"de"_s) << u"de"_s;
    }
    void localeKeysAndNames() {
        QFETCH(std::optional<QString>, code);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, name);
        MemorySettingsStore settings(nlohmann::json{{"locale", "ru"}});
        LocaleProvider locale(settings);
        QSignalSpy changed(&locale, &LocaleProvider::changed);
        locale.setLocale(code);
        // Exactly one signal in every row, including the first: the stored "ru" has not been
        // loaded yet, so there no locale is set over no locale and it is still announced.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(settings.getString(u"locale"_s), stored);
        QCOMPARE(locale.currentDisplayName(), name);
    }

    void storedLocaleIsTakenUnchanged() {
        MemorySettingsStore settings(nlohmann::json{{"locale", "de"}});
        LocaleProvider locale(settings);
        QCOMPARE(locale.locale(), std::nullopt);
        QSignalSpy changed(&locale, &LocaleProvider::changed);
        // The stored code is read on a later turn, which leaves time to connect first; this wait
        // lets that turn run.
        QVERIFY(changed.wait(1000));
        QCOMPARE(locale.locale(), std::optional(u"de"_s));
        QCOMPARE(locale.currentDisplayName(), u"de"_s);
    }

    void dismissalsNotifyOnChangeOnly() {
        AppLifecycle lifecycle;
        BannerDismissals dismissals(lifecycle);
        QSignalSpy changed(&dismissals, &BannerDismissals::changed);
        dismissals.restoreAll();
        QCOMPARE(changed.size(), 0);
        // Of the two equal calls only the first changes anything, so one signal is expected.
        dismissals.dismiss(BannerDismissals::kTrial);
        dismissals.dismiss(BannerDismissals::kTrial);
        QCOMPARE(changed.size(), 1);
        QVERIFY(dismissals.isHidden(u"trial"_s));
        QVERIFY(!dismissals.isHidden(u"subscription"_s));
    }

    void dismissalsComeBackAfterTheWindowWasAway_data() {
        QTest::addColumn<int>("away");
        QTest::addColumn<bool>("restored");
        QTest::addRow("inactive keeps them") << int(AppLifecycleState::inactive) << false;
        QTest::addRow("hidden restores them") << int(AppLifecycleState::hidden) << true;
        QTest::addRow("paused restores them") << int(AppLifecycleState::paused) << true;
    }
    void dismissalsComeBackAfterTheWindowWasAway() {
        QFETCH(int, away);
        QFETCH(bool, restored);
        AppLifecycle lifecycle;
        BannerDismissals dismissals(lifecycle);
        dismissals.dismiss(BannerDismissals::kKillSwitch);
        lifecycle.setState(AppLifecycleState(away));
        // Being away restores nothing by itself: the banner is still hidden, and only the return
        // can bring it back.
        QVERIFY(dismissals.isHidden(u"kill_switch"_s));
        lifecycle.setState(AppLifecycleState::resumed);
        QCOMPARE(!dismissals.isHidden(u"kill_switch"_s), restored);
        // A second return without being away changes nothing.
        dismissals.dismiss(BannerDismissals::kKillSwitch);
        // In the hidden and paused rows the first return must have forgotten that the window was
        // away; otherwise this return from inactive would bring the banner back.
        lifecycle.setState(AppLifecycleState::inactive);
        lifecycle.setState(AppLifecycleState::resumed);
        QVERIFY(dismissals.isHidden(u"kill_switch"_s));
    }
};

// Widgets are made here, so a full application object is needed and not just an event loop.
QTEST_MAIN(ShellStateTest)
#include "tst_shell_state.moc"
