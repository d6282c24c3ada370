// The Connect tab on the whole client (the stand-in engine and the demo world's control plane):
// what the power button does in every situation, the trust card, the state and the session's
// figures, the QR scan, the location and invitation chips, and the banners over the screen with
// their dismissals.

#include "app/auth_gate.h"
#include "core/json_read.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "screens/connect/banners/announcement_banner.h"
#include "screens/connect/banners/banner_card.h"
#include "screens/connect/banners/banner_dismissals.h"
#include "screens/connect/banners/banner_overlay.h"
#include "screens/connect/banners/dismissible_banner.h"
#include "screens/connect/banners/kill_switch_warning_banner.h"
#include "screens/connect/banners/update_banner.h"
#include "screens/connect/connect_screen.h"
#include "screens/connect/power_button.h"
#include "screens/connect/power_press.h"
#include "screens/onboarding/setup_wizard.h"
#include "screens/qr/qr_approve_confirm_screen.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/announcements/announcement_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "services/update/update_provider.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "support/tunnel_fixture.h"
#include "theme/tavrik_theme.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"
#include "toolkit/providers.h"
#include "toolkit/themed_label.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

Q_DECLARE_METATYPE(TunnelState)
Q_DECLARE_METATYPE(PowerPress)
Q_DECLARE_METATYPE(KillSwitchWarningBanner::Kind)

namespace {

const QSize kWide(1280, 800);
const QSize kNarrow(420, 860);

const AppLocalizations& en() {
    static const auto catalogue = AppLocalizations::delegate.load(QLocale(u"en"_s));
    return *catalogue;
}

ConnectScreen* connectScreenOf(TavrikApp& app) {
    return app.window().findChild<ConnectScreen*>();
}

// Signed in on the main screen's Connect tab; with `servers`, once the account's servers are in
// the tunnel's list.
ConnectScreen* startSignedIn(AppWorld& world, QSize size = kWide, bool servers = true) {
    world.storeSession();
    TavrikApp& app = world.start(size);
    if (!world.waitLoaded() ||
        !QTest::qWaitFor([&] { return app.gate().shown() == AuthGate::Shown::signedIn; })) {
        return nullptr;
    }
    if (!QTest::qWaitFor(
            [&] { return connectScreenOf(app) && connectScreenOf(app)->isVisible(); })) {
        return nullptr;
    }
    if (servers && !QTest::qWaitFor([&] { return !app.tunnel().configs().empty(); })) {
        return nullptr;
    }
    return connectScreenOf(app);
}

// A connect screen on a page of its own over whatever the window shows (the login screen when
// signed out).
ConnectScreen* showOnPage(TavrikApp& app, std::function<void()> openLocations) {
    auto* page = new Page;
    auto* screen = new ConnectScreen(std::move(openLocations));
    // As its tab host does.
    attachProviders(screen, app.providers());
    page->setBody(screen);
    app.navigator().show(page);
    return QTest::qWaitFor([&] { return screen->isVisible(); }) ? screen : nullptr;
}

void press(ConnectScreen* screen) {
    QAbstractButton* button = screen->findChild<PowerButton*>()->button();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

void click(QWidget* widget) {
    QVERIFY2(widget, "no such widget");
    QVERIFY2(widget->isVisible(), qPrintable(widget->objectName() + u" is not shown"_s));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A click where the window system would deliver it: to whatever lies on top at that point of
// `widget`.
void clickThroughTheWindow(QWidget* widget, QPoint at) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
}

template <typename T = QWidget> T* child(QWidget* parent, const QString& name) {
    return parent->findChild<T*>(name);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
    int count = 0;
};

QString shownText(QWidget* parent, const QString& name) {
    if (auto* elided = child<ElidedLabel>(parent, name)) {
        return elided->fullText();
    }
    if (auto* label = child<QLabel>(parent, name)) {
        return label->text();
    }
    if (auto* widget = child(parent, name)) {
        return widget->accessibleName();
    }
    return {};
}

QString message(TavrikApp& app) {
    return app.messages().currentText();
}

QByteArray statsFrame(qint64 up, qint64 down, const QByteArray& extra = {}) {
    QByteArray frame = R"({"connected":true,"conn_state":"connected","bytes_up":)" +
                       QByteArray::number(up) + R"(,"bytes_down":)" + QByteArray::number(down);
    if (!extra.isEmpty()) {
        frame += ',' + extra;
    }
    return frame + '}';
}

// The contrast ratio of the web's accessibility guidelines: 4.5 or more reads as body text.
qreal contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](qreal v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const qreal first = luminance(a);
    const qreal second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// A scanner that reads `text` at once.
QCoro::Task<std::optional<QString>> scannedAtOnce(QString text) {
    co_return text;
}

// The configuration answer of an account without servers.
Json emptyConfig(DemoWorld& world) {
    Json config = world.config();
    config["nodes"] = Json::array();
    config["strategies"] = Json::array();
    return config;
}

} // namespace

class ConnectScreenTest : public QObject {
    Q_OBJECT

private slots:
    void init() { ConnectScreen::uptimeTick = std::chrono::milliseconds(1000); }

    // --- The power press ------------------------------------------------------------------

    // What a press does, from the tunnel and the account alone; the first rule that applies wins.
    void powerPressRules_data() {
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("configs");
        QTest::addColumn<bool>("session");
        // The account record: none, or its plan and whether it is on trial.
        QTest::addColumn<std::optional<MeResponse>>("me");
        QTest::addColumn<bool>("subscription");
        QTest::addColumn<PowerPress>("press");
        using enum TunnelState;
        const auto record = [](const QString& plan, bool trial = false) {
            MeResponse me;
            me.plan = plan;
            me.isTrial = trial;
            return std::optional(me);
        };
        const std::optional<MeResponse> none;
        const auto toggle = PowerPress::toggle;
        const auto refetch = PowerPress::refetchServers;
        const auto ended = PowerPress::accessEnded;
        QTest::addRow("connected, nothing else")
            << connected << false << false << false << none << false << toggle;
        QTest::addRow("connecting")
            << connecting << false << false << true << record(u"free"_s) << false << toggle;
        QTest::addRow("disconnecting")
            << disconnecting << false << true << true << record(u"pro"_s) << false << toggle;
        QTest::addRow("at rest, a server chosen")
            << disconnected << true << true << false << none << false << toggle;
        QTest::addRow("error, a server chosen: again")
            << error << true << true << true << record(u"pro"_s) << false << toggle;
        QTest::addRow("servers, none chosen")
            << disconnected << false << true << false << none << false << PowerPress::connect;
        QTest::addRow("error, servers, none chosen")
            << error << false << true << true << record(u"free"_s) << false << PowerPress::connect;
        QTest::addRow("no session, no servers")
            << disconnected << false << false << false << record(u"free"_s) << false
            << PowerPress::openLocations;
        QTest::addRow("no account record")
            << disconnected << false << false << true << none << false << refetch;
        QTest::addRow("paid plan")
            << disconnected << false << false << true << record(u"pro"_s) << false << refetch;
        QTest::addRow("on trial") << disconnected << false << false << true
                                  << record(u"free"_s, true) << false << refetch;
        QTest::addRow("lapsed, with a subscription")
            << disconnected << false << false << true << record(u"free"_s) << true << refetch;
        QTest::addRow("lapsed, no subscription")
            << disconnected << false << false << true << record(u"free"_s) << false << ended;
        QTest::addRow("lapsed with an empty plan")
            << disconnected << false << false << true << record(QString()) << false << ended;
        QTest::addRow("error, lapsed, no subscription")
            << error << false << false << true << record(u"free"_s) << false << ended;
    }
    void powerPressRules() {
        QFETCH(TunnelState, state);
        QFETCH(bool, active);
        QFETCH(bool, configs);
        QFETCH(bool, session);
        QFETCH(std::optional<MeResponse>, me);
        QFETCH(bool, subscription);
        QFETCH(PowerPress, press);
        QCOMPARE(powerPressFor(state, active, configs, session, me, subscription), press);
    }

    // With a server chosen, or while the tunnel is busy, the press goes through toggle: it starts
    // the engine from rest or error, and stops it while connected or connecting.
    void powerPressToggles_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("starts");
        QTest::addRow("disconnected: connects") << u"disconnected"_s << true;
        QTest::addRow("error: connects again") << u"error"_s << true;
        QTest::addRow("connected: disconnects") << u"connected"_s << false;
        QTest::addRow("connecting: disconnects") << u"connecting"_s << false;
    }
    void powerPressToggles() {
        QFETCH(QString, before);
        QFETCH(bool, starts);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        TunnelProvider& tunnel = world.app().tunnel();
        StandInEngine& engine = world.engine.engine();
        std::optional<RunningTask<void>> pending;
        if (before == u"error"_s) {
            engine.queueResult("TavrikStartDesktopVPN", "refused by the server");
            runTask(tunnel.connect());
            QCOMPARE(tunnel.state(), TunnelState::error);
        } else if (before == u"connected"_s) {
            runTask(tunnel.connect());
            QCOMPARE(tunnel.state(), TunnelState::connected);
        } else if (before == u"connecting"_s) {
            engine.setDelay("TavrikStartDesktopVPN", 2000);
            pending.emplace(tunnel.connect());
            QTRY_COMPARE(tunnel.state(), TunnelState::connecting);
            QTRY_COMPARE(engine.callCount("TavrikStartDesktopVPN"), 1);
        }
        const int startsBefore = engine.callCount("TavrikStartDesktopVPN");
        const int stopsBefore = engine.callCount("TavrikStopTunnel");
        press(screen);
        if (starts) {
            QTRY_COMPARE(tunnel.state(), TunnelState::connected);
            QCOMPARE(engine.callCount("TavrikStartDesktopVPN"), startsBefore + 1);
        } else {
            QTRY_VERIFY(engine.callCount("TavrikStopTunnel") > stopsBefore);
            engine.releaseDelays();
            QTRY_COMPARE(tunnel.state(), TunnelState::disconnected);
            QCOMPARE(engine.callCount("TavrikStartDesktopVPN"), startsBefore);
        }
        if (pending) {
            pending->wait();
        }
    }

    // Signed out, with servers of the user's own but none chosen (the stored choice is "none"):
    // the press connects and the tunnel picks the server.
    void powerPressWithoutAChosenServerConnects() {
        AppWorld world;
        nlohmann::ordered_json own = nlohmann::ordered_json::array();
        own.push_back(TunnelFixture::config(u"edge.example.net:443"_s).toMap());
        world.settings.setString(u"saved_configs"_s, QString::fromUtf8(json_read::toText(own)));
        world.settings.setInt(u"active_config_index"_s, -1);
        world.start();
        QVERIFY(world.waitLoaded());
        TunnelProvider& tunnel = world.app().tunnel();
        QTRY_COMPARE(tunnel.configs().size(), size_t(1));
        QCOMPARE(tunnel.activeIndex(), -1);
        int opened = 0;
        ConnectScreen* screen = showOnPage(world.app(), [&] { ++opened; });
        QVERIFY(!child(screen, u"trust-card"_s)->isVisible());
        QCOMPARE(screen->findChild<QAbstractButton*>(u"connect-location-chip"_s)->accessibleName(),
                 en().cnChooseLocation());
        press(screen);
        QTRY_COMPARE(tunnel.state(), TunnelState::connected);
        QCOMPARE(tunnel.activeIndex(), 0);
        QCOMPARE(opened, 0);
    }

    // Signed out without any server: the press sends the user to the locations, nothing else.
    void powerPressSignedOutOpensTheLocations() {
        AppWorld world;
        world.start();
        QVERIFY(world.waitLoaded());
        int opened = 0;
        ConnectScreen* screen = showOnPage(world.app(), [&] { ++opened; });
        press(screen);
        QCOMPARE(opened, 1);
        settle();
        QCOMPARE(message(world.app()), QString());
        QVERIFY(world.world.server().requestsTo("/v1/me/config").isEmpty());
        QCOMPARE(world.engine.engine().callCount("TavrikStartDesktopVPN"), 0);
    }

    // Signed in without servers: the configuration is fetched again and the user told, unless
    // the access has lapsed and no subscription explains the empty list, which only says so.
    void powerPressWithoutServers_data() {
        QTest::addColumn<int>("meStatus");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("trial");
        QTest::addColumn<bool>("subscription");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("refetches");
        QTest::addRow("paid plan")
            << 200 << u"pro"_s << false << true << en().noServersYet() << true;
        QTest::addRow("no account record")
            << 500 << u"pro"_s << false << true << en().noServersYet() << true;
        QTest::addRow("on trial") << 200 << u"free"_s << true << false << en().noServersYet()
                                  << true;
        QTest::addRow("lapsed, with a subscription")
            << 200 << u"free"_s << false << true << en().noServersYet() << true;
        QTest::addRow("lapsed, no subscription")
            << 200 << u"free"_s << false << false << en().trialEndedBody() << false;
        QTest::addRow("lapsed with an empty plan, no subscription")
            << 200 << QString() << false << false << en().trialEndedBody() << false;
    }
    void powerPressWithoutServers() {
        QFETCH(int, meStatus);
        QFETCH(QString, plan);
        QFETCH(bool, trial);
        QFETCH(bool, subscription);
        QFETCH(QString, expected);
        QFETCH(bool, refetches);
        AppWorld world;
        FakeControlPlane& server = world.world.server();
        server.on("GET", "/v1/me/config",
                  FakeResponse::json(200, emptyConfig(world.world)).withHeader("ETag", "\"e\""));
        if (meStatus == 200) {
            server.on("GET", "/v1/me",
                      FakeResponse::json(200, {{"account_id", "demo-account"},
                                               {"plan", plan.toStdString()},
                                               {"is_trial", trial}}));
        } else {
            server.on("GET", "/v1/me", FakeResponse::json(meStatus, {{"error", "down"}}));
        }
        if (!subscription) {
            server.on("GET", "/v1/me/billing/subscription",
                      FakeResponse::json(200, {{"subscriptions", Json::array()}}));
        }
        ConnectScreen* screen = startSignedIn(world, kWide, false);
        QVERIFY(screen);
        AccountProvider& account = world.app().providers().get<AccountProvider>();
        QTRY_VERIFY(account.configAttempted());
        if (meStatus == 200) {
            QTRY_VERIFY(account.me().has_value());
            if (subscription) {
                QTRY_VERIFY(account.subscription().has_value());
            }
        } else {
            QTRY_VERIFY(!server.requestsTo("/v1/me").isEmpty());
        }
        settle();
        QVERIFY(world.app().tunnel().configs().empty());
        const qsizetype fetches = server.requestsTo("/v1/me/config").size();
        press(screen);
        QCOMPARE(message(world.app()), expected);
        if (refetches) {
            QTRY_COMPARE(server.requestsTo("/v1/me/config").size(), fetches + 1);
        } else {
            settle(std::chrono::milliseconds(200));
            QCOMPARE(server.requestsTo("/v1/me/config").size(), fetches);
        }
        QCOMPARE(world.engine.engine().callCount("TavrikStartDesktopVPN"), 0);
    }

    // --- What the screen shows ---------------------------------------------------------------

    void pingRowFollowsTheLatency_data() {
        QTest::addColumn<std::optional<int>>("latency");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        const TavrikTheme light = tavrikLightTheme();
        QTest::addRow("not measured")
            << std::optional<int>() << u"…"_s << light.colors.onSurfaceVariant;
        QTest::addRow("failed") << std::optional(-1) << u"---"_s << light.colors.error;
        QTest::addRow("199 is good") << std::optional(199) << u"199 ms"_s << status_colors::green;
        QTest::addRow("200 is fair") << std::optional(200) << u"200 ms"_s << status_colors::amber;
        QTest::addRow("1 is good") << std::optional(1) << u"1 ms"_s << status_colors::green;
    }
    void pingRowFollowsTheLatency() {
        QFETCH(std::optional<int>, latency);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        AppWorld world;
        world.settings.setString(u"theme_mode"_s, u"light"_s);
        // Every probe of the demo's nodes, also the one that follows their arrival; held back
        // when nothing is to be measured.
        const QByteArray reply = !latency ? QByteArray(R"({"latency_ms":1})")
                                 : *latency < 0
                                     ? QByteArray(R"({"latency_ms":-1,"error":"refused"})")
                                     : R"({"latency_ms":)" + QByteArray::number(*latency) + '}';
        const Json config = world.world.config();
        for (const Json& node : config["nodes"]) {
            world.engine.engine().setProbeReply(
                QString::fromStdString(node["host"].get<std::string>()), reply,
                latency ? 0 : 60000);
        }
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        TunnelProvider& tunnel = world.app().tunnel();
        if (latency) {
            runTask(tunnel.pingAllServers());
            QTRY_COMPARE(tunnel.latencies().value(tunnel.activeIndex()), *latency);
        } else {
            QVERIFY(!tunnel.latencies().contains(tunnel.activeIndex()));
        }
        auto* ping = child<ElidedLabel>(screen, u"trust-ping"_s);
        QTRY_COMPARE(ping->fullText(), text);
        QCOMPARE(ping->color(), color);
    }

    // The rows name the exit as the location list gives its country, the city, the transport
    // the engine reports over the configured one, and whether the server keeps logs.
    void trustCardRows() {
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        TunnelProvider& tunnel = world.app().tunnel();
        const TunnelConfig active = *tunnel.activeConfig();
        // The demo world's servers are "127.0.0.N:port": named by the address alone.
        const QString host = active.server().section(u':', 0, 0);
        AccountProvider& account = world.app().providers().get<AccountProvider>();
        // The screen asks for the locations itself.
        QTRY_VERIFY(account.locations().has_value());
        const LocationPath path = *account.lookupLocationPathByHost(active.server());
        QTRY_COMPARE(shownText(screen, u"trust-exit"_s), path.country.code + u" · "_s + host);
        QCOMPARE(shownText(screen, u"trust-city"_s), path.city.name);
        QCOMPARE(shownText(screen, u"trust-protocol"_s), active.transport() + u" · adaptive"_s);
        QCOMPARE(shownText(screen, u"trust-logs"_s), en().cnLogsOff());
        QCOMPARE(child<ElidedLabel>(screen, u"trust-logs"_s)->color(), status_colors::green);
        QCOMPARE(screen->findChild<QAbstractButton*>(u"connect-location-chip"_s)->accessibleName(),
                 u"Auto · "_s + path.country.code.toUpper() + u" · "_s + path.city.name);

        world.world.server().once("GET", "/v1/locations", FakeResponse::json(200, [&] {
                                      Json tree = world.world.locations();
                                      for (Json& country : tree["countries"]) {
                                          for (Json& city : country["cities"]) {
                                              for (Json& server : city["servers"]) {
                                                  server["traffic_log_enabled"] = true;
                                              }
                                          }
                                      }
                                      return tree;
                                  }()));
        runTask(account.ensureLocations(true));
        QTRY_COMPARE(shownText(screen, u"trust-logs"_s), en().cnLogsOn());
        QCOMPARE(child<ElidedLabel>(screen, u"trust-logs"_s)->color(),
                 TavrikTheme::of(screen).colors.error);

        world.engine.engine().setResult("TavrikGetStats",
                                        statsFrame(0, 0, R"("transport":"obfs")"));
        runTask(tunnel.connect());
        QTRY_COMPARE(shownText(screen, u"trust-protocol"_s), u"obfs · adaptive"_s);
    }

    // The exit row shows the host without its port; an IPv6 address keeps its brackets and all
    // its colons.
    void exitRowNamesTheHost_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("exit");
        QTest::addRow("name and port") << u"edge.example.net:8443"_s << u"edge.example.net"_s;
        QTest::addRow("IPv6 and port") << u"[2001:db8::1]:443"_s << u"[2001:db8::1]"_s;
        QTest::addRow("IPv6 alone") << u"[2001:db8::1]"_s << u"[2001:db8::1]"_s;
    }
    void exitRowNamesTheHost() {
        QFETCH(QString, server);
        QFETCH(QString, exit);
        AppWorld world;
        nlohmann::ordered_json own = nlohmann::ordered_json::array();
        own.push_back(TunnelFixture::config(server).toMap());
        world.settings.setString(u"saved_configs"_s, QString::fromUtf8(json_read::toText(own)));
        world.settings.setInt(u"active_config_index"_s, 0);
        world.start();
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(world.app().tunnel().configs().size(), size_t(1));
        ConnectScreen* screen = showOnPage(world.app(), [] {});
        QVERIFY(screen);
        QTRY_COMPARE(shownText(screen, u"trust-exit"_s), exit);
    }

    // Values and server texts start at the reading direction's start edge, beside their labels
    // and icons, whatever the direction of the text itself (a host name, an English title).
    void textsStartAtTheStartEdge_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("side");
        QTest::addRow("English") << u"en"_s << int(Qt::AlignLeft);
        QTest::addRow("Persian") << u"fa"_s << int(Qt::AlignRight);
    }
    void textsStartAtTheStartEdge() {
        QFETCH(QString, language);
        QFETCH(int, side);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        world.app().providers().get<LocaleProvider>().setLocale(language);
        QTRY_COMPARE(screen->layoutDirection(),
                     language == u"fa"_s ? Qt::RightToLeft : Qt::LeftToRight);
        auto* banner = screen->findChild<AnnouncementBanner*>();
        QTRY_VERIFY(banner->isVisible());
        for (const QString& name : {u"trust-exit"_s, u"trust-protocol"_s}) {
            QCOMPARE(int(child<QLabel>(screen, name)->alignment() &
                         (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute)),
                     side | int(Qt::AlignAbsolute));
        }
        QCOMPARE(int(child<QLabel>(banner, u"announcement-title"_s)->alignment() &
                     (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute)),
                 side | int(Qt::AlignAbsolute));
    }

    // A translated label longer than the labels' column widens the column instead of being cut
    // under its value.
    void trustLabelsShowWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::addRow("English") << u"en"_s;
        QTest::addRow("Kazakh") << u"kk"_s;
        QTest::addRow("Russian") << u"ru"_s;
    }
    void trustLabelsShowWhole() {
        QFETCH(QString, language);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world, kNarrow);
        QVERIFY(screen);
        world.app().providers().get<LocaleProvider>().setLocale(language);
        auto* logs = child<QLabel>(screen, u"trust-label-logs"_s);
        QTRY_COMPARE(logs->text(), AppLocalizations::of(screen)->cnServerLogs());
        QTRY_VERIFY(logs->isVisible());
        const QStringList names{u"exit"_s, u"city"_s, u"protocol"_s, u"ping"_s, u"logs"_s};
        const auto fits = [screen](const QString& name) {
            auto* label = child<QLabel>(screen, u"trust-label-"_s + name);
            return !label->isVisible() ||
                   label->width() >= label->fontMetrics().horizontalAdvance(label->text());
        };
        QTRY_VERIFY(std::all_of(names.begin(), names.end(), fits));
        int valuesStart = -1;
        for (const QString& name : names) {
            auto* label = child<QLabel>(screen, u"trust-label-"_s + name);
            auto* value = child<QLabel>(screen, u"trust-"_s + name);
            if (!label->isVisible()) {
                continue;
            }
            QVERIFY2(value->geometry().left() > label->geometry().right(),
                     qPrintable(label->text()));
            // The values still line up in one column.
            if (valuesStart < 0) {
                valuesStart = value->geometry().left();
            }
            QCOMPARE(value->geometry().left(), valuesStart);
        }
    }

    void stateTextAndColour_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::addRow("disconnected") << u"disconnected"_s << en().notConnected();
        QTest::addRow("connecting") << u"connecting"_s << en().connecting();
        QTest::addRow("connected") << u"connected"_s << en().connected();
        QTest::addRow("error") << u"error"_s << en().statusError();
    }
    void stateTextAndColour() {
        QFETCH(QString, state);
        QFETCH(QString, text);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        TunnelProvider& tunnel = world.app().tunnel();
        StandInEngine& engine = world.engine.engine();
        std::optional<RunningTask<void>> pending;
        QColor color = TavrikTheme::of(screen).colors.onSurfaceVariant;
        if (state == u"connecting"_s) {
            engine.setDelay("TavrikStartDesktopVPN", 2000);
            pending.emplace(tunnel.connect());
            color = status_colors::amber;
        } else if (state == u"connected"_s) {
            runTask(tunnel.connect());
            color = status_colors::green;
        } else if (state == u"error"_s) {
            engine.queueResult("TavrikStartDesktopVPN", "refused");
            runTask(tunnel.connect());
            color = TavrikTheme::of(screen).colors.error;
        }
        auto* status = child<ThemedLabel>(screen, u"connect-status"_s);
        QTRY_COMPARE(status->text(), text);
        QCOMPARE(status->color(), color);
        QCOMPARE(child<PowerButton>(screen, u"power-button"_s)->state(), tunnel.state());
        if (pending) {
            engine.releaseDelays();
            pending->wait();
        }
    }

    // The error line shows the engine's text as it is, codes included; a tap copies all of it.
    void errorLineShowsAndCopiesTheText_data() {
        QTest::addColumn<QString>("error");
        QTest::addRow("a code stays a code") << u"biometric_required_canceled"_s;
        QTest::addRow("an engine message")
            << u"TLS handshake with 203.0.113.7:443 failed: the server sent an unexpected alert "
               "(handshake_failure) after the client hello; check the cover host name and the "
               "browser fingerprint, or try another transport"_s;
    }
    void errorLineShowsAndCopiesTheText() {
        QFETCH(QString, error);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* line = screen->findChild<QAbstractButton*>(u"connect-error"_s);
        QVERIFY(!line->isVisible());
        world.engine.engine().queueResult("TavrikStartDesktopVPN", error.toUtf8());
        runTask(world.app().tunnel().connect());
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->accessibleName(), error);
        QGuiApplication::clipboard()->clear();
        click(line);
        QCOMPARE(QGuiApplication::clipboard()->text(), error);
        QCOMPARE(message(world.app()), en().copied());
        runTask(world.app().tunnel().connect());
        QTRY_VERIFY(!line->isVisible());
    }

    // Counts of the traffic line, each side of every unit's edge.
    void trafficShowsTheFormattedCounts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("1023") << qint64(1023) << u"1023 B"_s;
        QTest::addRow("1024") << qint64(1024) << u"1.0 KB"_s;
        QTest::addRow("1048575") << qint64(1048575) << u"1024.0 KB"_s;
        QTest::addRow("1048576") << qint64(1048576) << u"1.0 MB"_s;
        QTest::addRow("1073741824") << qint64(1073741824) << u"1.00 GB"_s;
    }
    void trafficShowsTheFormattedCounts() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        QCOMPARE(shownText(screen, u"session-traffic"_s), u"↑ —     ↓ —"_s);
        world.engine.engine().setResult("TavrikGetStats", statsFrame(bytes, 0));
        runTask(world.app().tunnel().connect());
        QTRY_COMPARE(shownText(screen, u"session-traffic"_s), u"↑ "_s + text + u"     ↓ 0 B"_s);
        runTask(world.app().tunnel().disconnect());
        QTRY_COMPARE(shownText(screen, u"session-traffic"_s), u"↑ —     ↓ —"_s);
    }

    void uptimeFormat_data() {
        QTest::addColumn<std::optional<qint64>>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addRow("no time") << std::optional<qint64>() << u"--:--:--"_s;
        QTest::addRow("zero") << std::optional<qint64>(0) << u"00:00:00"_s;
        QTest::addRow("5 min 9 s") << std::optional<qint64>(309) << u"00:05:09"_s;
        QTest::addRow("59 s") << std::optional<qint64>(59) << u"00:00:59"_s;
        QTest::addRow("60 s") << std::optional<qint64>(60) << u"00:01:00"_s;
        QTest::addRow("27 h 1 s, not wrapped")
            << std::optional<qint64>(27 * 3600 + 1) << u"27:00:01"_s;
        QTest::addRow("100 h") << std::optional<qint64>(100 * 3600) << u"100:00:00"_s;
        QTest::addRow("clock moved back") << std::optional<qint64>(-90) << u"00:00:00"_s;
    }
    void uptimeFormat() {
        QFETCH(std::optional<qint64>, seconds);
        QFETCH(QString, text);
        const Clock::WallTime now{std::chrono::seconds(1'800'000'000)};
        const std::optional<Clock::WallTime> since =
            seconds ? std::optional(now - std::chrono::seconds(*seconds)) : std::nullopt;
        QCOMPARE(ConnectScreen::formatUptime(since, now), text);
    }

    // The uptime ticks only while connected; a clock set back shows no time rather than a
    // negative one.
    void uptimeTicksOnlyWhileConnected() {
        ConnectScreen::uptimeTick = std::chrono::milliseconds(20);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* ticker = screen->findChild<QTimer*>(u"uptime-ticker"_s);
        QVERIFY(!ticker->isActive());
        QCOMPARE(shownText(screen, u"session-uptime"_s), u"--:--:--"_s);
        TunnelProvider& tunnel = world.app().tunnel();
        world.engine.engine().setDelay("TavrikStartDesktopVPN", 2000);
        RunningTask<void> connecting(tunnel.connect());
        QTRY_COMPARE(tunnel.state(), TunnelState::connecting);
        settle(std::chrono::milliseconds(60));
        QVERIFY(!ticker->isActive());
        world.engine.engine().releaseDelays();
        connecting.wait();
        QCOMPARE(tunnel.state(), TunnelState::connected);
        QVERIFY(ticker->isActive());
        world.clock.advance(std::chrono::seconds(3600 + 65));
        // No notification of the tunnel: the ticker alone redraws.
        QTRY_COMPARE(shownText(screen, u"session-uptime"_s), u"01:01:05"_s);
        world.clock.setWall(*tunnel.connectedSince() - std::chrono::minutes(5));
        QTRY_COMPARE(shownText(screen, u"session-uptime"_s), u"00:00:00"_s);
        runTask(tunnel.disconnect());
        QVERIFY(!ticker->isActive());
        QCOMPARE(shownText(screen, u"session-uptime"_s), u"--:--:--"_s);
    }

    // While connected the tunnel notifies at every statistics frame (once a second): frames that
    // change nothing on screen (the same counts, the clock standing still) paint none of the
    // session's lines, the state or the chips again; the next second on the clock repaints the
    // uptime.
    void unchangedFramesPaintNothing() {
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        TunnelProvider& tunnel = world.app().tunnel();
        AccountProvider& account = world.app().providers().get<AccountProvider>();
        world.engine.engine().setResult("TavrikGetStats", statsFrame(2048, 4096));
        runTask(tunnel.connect());
        QCOMPARE(tunnel.state(), TunnelState::connected);
        QTRY_COMPARE(shownText(screen, u"session-traffic"_s), u"↑ 2.0 KB     ↓ 4.0 KB"_s);
        // The chips name the exit once the location tree is in.
        QTRY_VERIFY(account.locations().has_value());
        QSignalSpy frames(&tunnel, &TunnelProvider::changed);
        QTRY_VERIFY(frames.count() >= 3);
        QCoreApplication::processEvents();

        const QStringList names{u"session-uptime"_s, u"session-traffic"_s, u"connect-status"_s,
                                u"connect-location-chip"_s, u"connect-invite-chip"_s};
        std::vector<std::unique_ptr<PaintCounter>> paints;
        for (const QString& name : names) {
            QWidget* widget = child(screen, name);
            QVERIFY2(widget && widget->isVisible(), qPrintable(name));
            paints.push_back(std::make_unique<PaintCounter>(widget));
        }
        frames.clear();
        QTRY_VERIFY(frames.count() >= 10);
        QCoreApplication::processEvents();
        for (qsizetype i = 0; i < names.size(); ++i) {
            QVERIFY2(paints[i]->count == 0, qPrintable(names[i]));
        }

        world.clock.advance(std::chrono::seconds(1));
        QTRY_COMPARE(shownText(screen, u"session-uptime"_s), u"00:00:01"_s);
        QTRY_VERIFY(paints[0]->count > 0);

        // The lines and the chips lay their pieces out from the start edge: a change of reading
        // direction paints them again though none of their contents changes.
        QTRY_VERIFY(frames.count() >= 3);
        QCoreApplication::processEvents();
        for (auto& counter : paints) {
            counter->count = 0;
        }
        world.app().window().setLayoutDirection(Qt::RightToLeft);
        for (qsizetype i = 0; i < names.size(); ++i) {
            QTRY_VERIFY2(paints[i]->count > 0, qPrintable(names[i]));
        }
    }

    // The brand's name leads the header only in the narrow layout; the chips follow the session.
    void headerAndChips_data() {
        QTest::addColumn<QSize>("size");
        QTest::addRow("wide") << kWide;
        QTest::addRow("narrow") << kNarrow;
    }
    void headerAndChips() {
        QFETCH(QSize, size);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world, size);
        QVERIFY(screen);
        auto* name = child<ElidedLabel>(screen, u"connect-brand-name"_s);
        QCOMPARE(name->isVisible(), size == kNarrow);
        QCOMPARE(name->fullText(), u"Tavrik"_s);
        auto* scan = child<IconButton>(screen, u"connect-scan-qr"_s);
        QCOMPARE(scan->accessibleName(), en().scanQr());
        auto* assistant = child<IconButton>(screen, u"connect-setup-assistant"_s);
        QCOMPARE(assistant->accessibleName(), en().setupAssistantCardTitle());
        click(assistant);
        QTRY_VERIFY(qobject_cast<SetupWizard*>(world.app().navigator().top()));
        world.app().navigator().popToHome();
        auto* invite = screen->findChild<QAbstractButton*>(u"connect-invite-chip"_s);
        QVERIFY(invite->isVisible());
        QCOMPARE(invite->accessibleName(), en().referralTitle());
        QVERIFY(invite->width() <= 340);
        click(invite);
        QTRY_COMPARE(world.app().navigator().top()->objectName(), u"ReferralScreen"_s);
        world.app().navigator().popToHome();
        auto* location = screen->findChild<QAbstractButton*>(u"connect-location-chip"_s);
        QCOMPARE(location->accessibleDescription(), en().cnChange());
        click(location);
        QTRY_COMPARE(world.app().window().findChild<MainScreen*>()->currentTab(),
                     int(MainScreen::routesTab));
    }

    // --- The QR scan -----------------------------------------------------------------------

    // Server links: what is added and what the user is told after "not a valid code".
    void scanImportsServerLinks_data() {
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("added");
        const QString invalid = en().scanQrInvalid();
        QTest::addRow("a link with id and key")
            << u"tavrik://u1:k1@edge.example.net"_s << en().scanQrSuccess()
            << u"edge.example.net:443"_s;
        QTest::addRow("IPv6 with a port") << u"tavrik://[2001:db8::1]:8443?tr=obfs"_s
                                          << en().scanQrSuccess() << u"[2001:db8::1]:8443"_s;
        QTest::addRow("no host") << u"tavrik://"_s << invalid + u": the link names no host"_s
                                 << QString();
        QTest::addRow("port 0 gives 443") << u"tavrik://edge.example.net:0"_s
                                          << en().scanQrSuccess() << u"edge.example.net:443"_s;
        QTest::addRow("port 65536")
            << u"tavrik://edge.example.net:65536"_s
            << invalid + u": the port 65536 is outside 1 to 65535"_s << QString();
        QTest::addRow("a bad escape in the key")
            << u"tavrik://u:%ZZ@edge.example.net"_s
            << invalid + u": the user information is not validly percent-encoded"_s << QString();
        QTest::addRow("a sign-in link without its nonce")
            << u"tavrik-login://"_s << invalid << QString();
        QTest::addRow("another scheme") << u"https://edge.example.net"_s << invalid << QString();
    }
    void scanImportsServerLinks() {
        QFETCH(QString, scanned);
        QFETCH(QString, expected);
        QFETCH(QString, added);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        screen->setScanner([scanned](QWidget*) { return scannedAtOnce(scanned); });
        TunnelProvider& tunnel = world.app().tunnel();
        const size_t before = tunnel.configs().size();
        click(child(screen, u"connect-scan-qr"_s));
        QTRY_COMPARE(message(world.app()), expected);
        if (added.isEmpty()) {
            QCOMPARE(tunnel.configs().size(), before);
        } else {
            QCOMPARE(tunnel.configs().size(), before + 1);
            QCOMPARE(tunnel.configs().back().server(), added);
        }
    }

    // A sign-in link opens the approval with its nonce; only an approval says so.
    void scanApprovesASignIn_data() {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addRow("approved") << std::optional(true) << en().qrApproveSuccess();
        QTest::addRow("refused") << std::optional(false) << QString();
        QTest::addRow("left") << std::optional<bool>() << QString();
    }
    void scanApprovesASignIn() {
        QFETCH(std::optional<bool>, answer);
        QFETCH(QString, expected);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        screen->setScanner([](QWidget*) -> QCoro::Task<std::optional<QString>> {
            co_return u"tavrik-login://?n=nonce%2B1"_s;
        });
        const size_t servers = world.app().tunnel().configs().size();
        click(child(screen, u"connect-scan-qr"_s));
        Navigator& navigator = world.app().navigator();
        QTRY_COMPARE(navigator.top()->objectName(), u"QrApproveConfirmScreen"_s);
        Route* approval = navigator.top();
        QCOMPARE(qobject_cast<QrApproveConfirmScreen*>(approval)->nonce(), u"nonce+1"_s);
        if (answer) {
            navigator.pop(approval, *answer);
        } else {
            navigator.maybePop();
        }
        settle();
        QCOMPARE(message(world.app()), expected);
        QCOMPARE(world.app().tunnel().configs().size(), servers);
    }

    void scanOfASignInLinkWhenSignedOutAsksToSignIn() {
        AppWorld world;
        world.start();
        QVERIFY(world.waitLoaded());
        ConnectScreen* screen = showOnPage(world.app(), {});
        screen->setScanner([](QWidget*) -> QCoro::Task<std::optional<QString>> {
            co_return u"tavrik-login://?n=abc"_s;
        });
        click(child(screen, u"connect-scan-qr"_s));
        QTRY_COMPARE(message(world.app()), en().qrApproveNeedLogin());
        QVERIFY(world.app().navigator().top()->objectName() != u"QrApproveConfirmScreen"_s);
    }

    // --- Banners -----------------------------------------------------------------------------

    // Which kill-switch banner the tunnel calls for: the frame's unarmed report first, whatever
    // the setting and the state; then the setting while the tunnel is neither up nor coming up.
    void killSwitchBannerRules_data() {
        using Kind = KillSwitchWarningBanner::Kind;
        QTest::addColumn<bool>("unarmed");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<Kind>("kind");
        QTest::addRow("unarmed, setting off")
            << true << false << TunnelState::connected << Kind::unarmed;
        QTest::addRow("unarmed while blocked")
            << true << true << TunnelState::disconnected << Kind::unarmed;
        QTest::addRow("on, disconnected")
            << false << true << TunnelState::disconnected << Kind::blocked;
        QTest::addRow("on, disconnecting")
            << false << true << TunnelState::disconnecting << Kind::blocked;
        QTest::addRow("on, error") << false << true << TunnelState::error << Kind::blocked;
        QTest::addRow("on, connecting") << false << true << TunnelState::connecting << Kind::none;
        QTest::addRow("on, connected") << false << true << TunnelState::connected << Kind::none;
        QTest::addRow("off, disconnected")
            << false << false << TunnelState::disconnected << Kind::none;
    }
    void killSwitchBannerRules() {
        QFETCH(bool, unarmed);
        QFETCH(bool, setting);
        QFETCH(TunnelState, state);
        QFETCH(KillSwitchWarningBanner::Kind, kind);
        QCOMPARE(KillSwitchWarningBanner::kindFor(unarmed, setting, state), kind);
    }

    void killSwitchBannerVariants_data() {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QByteArray unarmed = R"("kill_switch":true,"kill_switch_armed":false)";
        QTest::addRow("on, disconnected, no frame")
            << true << u"disconnected"_s << QByteArray() << u"blocked"_s << QString();
        QTest::addRow("on, connecting")
            << true << u"connecting"_s << QByteArray() << u"none"_s << QString();
        QTest::addRow("on, connected and armed")
            << true << u"connected"_s
            << QByteArray(R"("kill_switch":true,"kill_switch_armed":true)") << u"none"_s
            << QString();
        QTest::addRow("on, connected, unarmed with a reason")
            << true << u"connected"_s
            << unarmed + R"json(,"kill_switch_error":"WFP filter refused (0x80320009)")json"
            << u"unarmed"_s << u"WFP filter refused (0x80320009)"_s;
        QTest::addRow("unarmed without a reason")
            << true << u"connected"_s << unarmed << u"unarmed"_s << QString();
        QTest::addRow("off, but the frame says unarmed")
            << false << u"connected"_s << unarmed << u"unarmed"_s << QString();
        QTest::addRow("on, in error")
            << true << u"error"_s << QByteArray() << u"blocked"_s << QString();
        QTest::addRow("off, disconnected")
            << false << u"disconnected"_s << QByteArray() << u"none"_s << QString();
    }
    void killSwitchBannerVariants() {
        QFETCH(bool, setting);
        QFETCH(QString, state);
        QFETCH(QByteArray, frame);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        AppWorld world;
        world.settings.setBool(u"kill_switch"_s, setting);
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        TunnelProvider& tunnel = world.app().tunnel();
        StandInEngine& engine = world.engine.engine();
        std::optional<RunningTask<void>> pending;
        if (!frame.isEmpty()) {
            engine.setResult("TavrikGetStats", statsFrame(0, 0, frame));
        }
        if (state == u"connecting"_s) {
            engine.setDelay("TavrikStartDesktopVPN", 2000);
            pending.emplace(tunnel.connect());
            QTRY_COMPARE(tunnel.state(), TunnelState::connecting);
        } else if (state == u"connected"_s) {
            runTask(tunnel.connect());
            QTRY_VERIFY(tunnel.stats().has_value());
        } else if (state == u"error"_s) {
            engine.queueResult("TavrikStartDesktopVPN", "refused");
            runTask(tunnel.connect());
        }
        auto* banner = screen->findChild<KillSwitchWarningBanner*>();
        QWidget* row = child(screen, u"dismissible-banner-kill_switch"_s);
        settle();
        QCOMPARE(row->isVisible(), kind != u"none"_s);
        if (kind == u"unarmed"_s) {
            QCOMPARE(banner->kind(), KillSwitchWarningBanner::Kind::unarmed);
            QCOMPARE(shownText(banner, u"kill-switch-banner-title"_s),
                     en().killSwitchUnarmedTitle());
            QCOMPARE(shownText(banner, u"kill-switch-banner-body"_s), en().killSwitchUnarmedBody());
            auto* reasonLine = child<QLabel>(banner, u"kill-switch-banner-reason"_s);
            QCOMPARE(reasonLine->isVisible(), !reason.isEmpty());
            QCOMPARE(reasonLine->text(), reason);
            QVERIFY(!child(banner, u"kill-switch-disable"_s)->isVisible());
        } else if (kind == u"blocked"_s) {
            QCOMPARE(banner->kind(), KillSwitchWarningBanner::Kind::blocked);
            QCOMPARE(shownText(banner, u"kill-switch-banner-title"_s),
                     en().killSwitchActiveBanner());
            QVERIFY(!child(banner, u"kill-switch-banner-body"_s)->isVisible());
            QCOMPARE(child<QPushButton>(banner, u"kill-switch-explain"_s)->text(),
                     en().whatDoesItMean());
            QCOMPARE(child<QPushButton>(banner, u"kill-switch-disable"_s)->text(),
                     en().killSwitchTemporaryDisable());
        }
        if (pending) {
            engine.releaseDelays();
            pending->wait();
        }
    }

    // Only the confirmation's yes switches the kill switch off, from the banner's button or
    // through the explanation; every other way out leaves it on.
    void onlyYesTurnsTheKillSwitchOff() {
        AppWorld world;
        world.settings.setBool(u"kill_switch"_s, true);
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        TunnelProvider& tunnel = world.app().tunnel();
        Navigator& navigator = world.app().navigator();
        QWidget* banner = child(screen, u"dismissible-banner-kill_switch"_s);
        QTRY_VERIFY(banner->isVisible());
        const auto topName = [&] { return navigator.top()->objectName(); };

        click(child(banner, u"kill-switch-disable"_s));
        QTRY_COMPARE(topName(), u"confirm-dialog"_s);
        click(child(navigator.top(), u"dialog-cancel"_s));
        QTRY_VERIFY(navigator.routes().isEmpty());
        click(child(banner, u"kill-switch-disable"_s));
        QTRY_COMPARE(topName(), u"confirm-dialog"_s);
        QTest::keyClick(&world.app().window(), Qt::Key_Escape);
        QTRY_VERIFY(navigator.routes().isEmpty());
        settle();
        QVERIFY(tunnel.killSwitch());

        click(child(banner, u"kill-switch-explain"_s));
        QTRY_COMPARE(topName(), u"kill-switch-explain-dialog"_s);
        click(child(navigator.top(), u"dialog-cancel"_s));
        QTRY_VERIFY(navigator.routes().isEmpty());
        settle();
        QVERIFY(tunnel.killSwitch());

        click(child(banner, u"kill-switch-explain"_s));
        QTRY_COMPARE(topName(), u"kill-switch-explain-dialog"_s);
        click(child(navigator.top(), u"dialog-disable"_s));
        QTRY_COMPARE(topName(), u"confirm-dialog"_s);
        click(child(navigator.top(), u"dialog-confirm"_s));
        QTRY_VERIFY(!tunnel.killSwitch());
        QCOMPARE(world.settings.getBool(u"kill_switch"_s), std::optional(false));
        QTRY_VERIFY(!banner->isVisible());
    }

    // Closed banners stay closed while the window only loses focus; minimising and restoring
    // brings them back.
    void dismissalsLastUntilTheWindowComesBackFromHidden() {
        AppWorld world;
        world.settings.setBool(u"kill_switch"_s, true);
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        QWidget* killSwitch = child(screen, u"dismissible-banner-kill_switch"_s);
        QWidget* update = child(screen, u"dismissible-banner-update"_s);
        QTRY_VERIFY(killSwitch->isVisible());
        QTRY_VERIFY(update->isVisible());
        click(child(killSwitch, u"banner-close-kill_switch"_s));
        QVERIFY(!killSwitch->isVisible());
        QVERIFY(update->isVisible());

        world.lifecycle.setState(AppLifecycleState::inactive);
        world.lifecycle.setState(AppLifecycleState::resumed);
        QVERIFY(!killSwitch->isVisible());
        // Dismissed, it stays closed whichever variant the tunnel calls for.
        world.engine.engine().setResult(
            "TavrikGetStats", statsFrame(0, 0, R"("kill_switch":true,"kill_switch_armed":false)"));
        runTask(world.app().tunnel().connect());
        QTRY_COMPARE(screen->findChild<KillSwitchWarningBanner*>()->kind(),
                     KillSwitchWarningBanner::Kind::unarmed);
        QVERIFY(!killSwitch->isVisible());

        world.lifecycle.setState(AppLifecycleState::hidden);
        QVERIFY(!killSwitch->isVisible());
        world.lifecycle.setState(AppLifecycleState::resumed);
        QVERIFY(killSwitch->isVisible());
    }

    // The close button's corner: its right edge 22 inside the banner's, 6 down, kept on the
    // banner when the banner is too small for that.
    void closeButtonPlacement_data() {
        QTest::addColumn<QSize>("banner");
        QTest::addColumn<QPoint>("at");
        QTest::addRow("ordinary") << QSize(400, 80) << QPoint(400 - 22 - 24, 6);
        QTest::addRow("exactly 22 + 24 wide") << QSize(46, 80) << QPoint(0, 6);
        QTest::addRow("narrower than 22 + 24") << QSize(45, 80) << QPoint(0, 6);
        QTest::addRow("6 high") << QSize(400, 6) << QPoint(354, 6);
        QTest::addRow("lower than 6") << QSize(400, 5) << QPoint(354, 5);
    }
    void closeButtonPlacement() {
        QFETCH(QSize, banner);
        QFETCH(QPoint, at);
        QCOMPARE(DismissibleBanner::closePosition(banner, QSize(24, 24)), at);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* inner = new QWidget;
        inner->setFixedSize(banner);
        auto* page = new Page;
        auto* box = new QWidget;
        auto* dismissible = new DismissibleBanner(
            u"test"_s, inner, &world.app().providers().get<BannerDismissals>(), box);
        dismissible->setFixedSize(banner);
        page->setBody(box);
        world.app().navigator().show(page);
        QTRY_VERIFY(dismissible->isVisible());
        QCOMPARE(dismissible->size(), banner);
        QCOMPARE(dismissible->closeButton()->pos(), at);
    }

    // Where the overlay's close button lies over a control of the banner, the press is the
    // close button's alone.
    void aPressOnTheCloseButtonNeverReachesTheBanner() {
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* button = new QPushButton(u"under"_s);
        button->setFixedSize(300, 60);
        int pressed = 0;
        QObject::connect(button, &QPushButton::clicked, button, [&] { ++pressed; });
        auto* page = new Page;
        auto* box = new QWidget;
        auto* dismissible = new DismissibleBanner(
            u"test"_s, button, &world.app().providers().get<BannerDismissals>(), box);
        dismissible->setFixedSize(300, 60);
        page->setBody(box);
        world.app().navigator().show(page);
        QTRY_VERIFY(dismissible->isVisible());
        IconButton* testClose = dismissible->closeButton();
        // Beside the close button the press is the banner's.
        clickThroughTheWindow(dismissible, QPoint(10, 50));
        QCOMPARE(pressed, 1);
        clickThroughTheWindow(dismissible, testClose->geometry().center());
        QCOMPARE(pressed, 1);
        QVERIFY(world.app().providers().get<BannerDismissals>().isHidden(u"test"_s));
        QVERIFY(!dismissible->isVisible());

        // The update banner's own "Later" lies under the close button's corner too.
        world.app().navigator().popToHome();
        auto* update = child(screen, u"dismissible-banner-update"_s);
        QTRY_VERIFY(update->isVisible());
        IconButton* close =
            child<DismissibleBanner>(screen, u"dismissible-banner-update"_s)->closeButton();
        auto* later = child<IconButton>(update, u"update-later"_s);
        const QRect overlap =
            QRect(close->mapTo(update, QPoint()), close->size())
                .intersected(QRect(later->mapTo(update, QPoint()), later->size()));
        QVERIFY(!overlap.isEmpty());
        clickThroughTheWindow(update, overlap.center());
        QVERIFY(
            world.app().providers().get<BannerDismissals>().isHidden(BannerDismissals::kUpdate));
        QVERIFY(world.app().providers().get<UpdateProvider>().bannerInfo().has_value());
        QVERIFY(world.urlOpener.requested.isEmpty());
    }

    // The rows keep their order and close up: a banner that has nothing to show takes no room.
    void bannersStackInOrderOverTheContent() {
        AppWorld world;
        world.settings.setBool(u"kill_switch"_s, true);
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* overlay = screen->findChild<BannerOverlay*>();
        QWidget* killSwitch = child(screen, u"dismissible-banner-kill_switch"_s);
        auto* announcement = screen->findChild<AnnouncementBanner*>();
        QWidget* update = child(screen, u"dismissible-banner-update"_s);
        QTRY_VERIFY(killSwitch->isVisible() && announcement->isVisible() && update->isVisible());
        // The answers that bring the banners may come in any order, each laid out on a later turn.
        QTRY_COMPARE(announcement->y(), killSwitch->y() + killSwitch->height());
        QTRY_COMPARE(update->y(), announcement->y() + announcement->height());
        QTRY_COMPARE(overlay->bannerColumn()->height(), update->y() + update->height());
        // Over the content, which starts at the overlay's top.
        QCOMPARE(overlay->content()->geometry(), overlay->rect());
        world.app().providers().get<BannerDismissals>().dismiss(BannerDismissals::kKillSwitch);
        QTRY_COMPARE(announcement->y(), 0);
        QTRY_COMPARE(overlay->bannerColumn()->height(), announcement->height() + update->height());
    }

    void announcementPalettes_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QString>("icon");
        const TavrikTheme theme = tavrikDarkTheme();
        QTest::addRow("success") << u"success"_s << QColor::fromRgba(0xFF1B5E20)
                                 << u"celebration"_s;
        QTest::addRow("warning") << u"warning"_s << QColor::fromRgba(0xFF8A6D00)
                                 << u"warning_amber"_s;
        QTest::addRow("info") << u"info"_s << theme.colors.primary << u"campaign"_s;
        QTest::addRow("other capitals are the default")
            << u"Success"_s << theme.colors.primary << u"campaign"_s;
        QTest::addRow("empty") << QString() << theme.colors.primary << u"campaign"_s;
    }
    void announcementPalettes() {
        QFETCH(QString, style);
        QFETCH(QColor, foreground);
        QFETCH(QString, icon);
        const AnnouncementBanner::Palette palette =
            AnnouncementBanner::paletteFor(style, tavrikDarkTheme());
        QCOMPARE(palette.foreground, foreground);
        QCOMPARE(palette.icon.name(), icon);
    }

    // Every style's texts read on its card in both themes; where the style's own ink already
    // reads (the success green on the light theme) it is kept as it is.
    void announcementReadsInBothThemes_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QColor>("kept");
        for (const QString& theme : {u"light"_s, u"dark"_s}) {
            for (const QString& style : {u"success"_s, u"warning"_s, u"info"_s}) {
                const bool lightSuccess = theme == u"light"_s && style == u"success"_s;
                QTest::addRow("%s, %s", qPrintable(theme), qPrintable(style))
                    << theme << style << (lightSuccess ? QColor::fromRgba(0xFF1B5E20) : QColor());
            }
        }
    }
    void announcementReadsInBothThemes() {
        QFETCH(QString, theme);
        QFETCH(QString, style);
        QFETCH(QColor, kept);
        AppWorld world;
        world.settings.setString(u"theme_mode"_s, theme);
        world.world.setAnnouncements(Json::array({{{"id", "a1"},
                                                   {"style", style.toStdString()},
                                                   {"title", "Title"},
                                                   {"body", "Body"}}}));
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = screen->findChild<AnnouncementBanner*>();
        QTRY_VERIFY(banner->isVisible());
        const QColor card = banner->findChild<BannerCard*>()->color();
        const QColor title = child<ThemedLabel>(banner, u"announcement-title"_s)->color();
        QVERIFY2(contrast(card, title) >= 4.5,
                 qPrintable(
                     u"%1 on %2: %3"_s.arg(title.name(), card.name()).arg(contrast(card, title))));
        if (kept.isValid()) {
            QCOMPARE(title, kept);
        }
    }

    // What an announcement shows of its members.
    void announcementContent_data() {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("body");
        QTest::addColumn<bool>("cta");
        QTest::addColumn<bool>("close");
        const auto entry = [](Json extra) {
            Json base = {{"id", "a1"}, {"title", "Title"}, {"body", "Body"}};
            if (extra.is_object()) {
                base.update(extra);
            }
            return base;
        };
        QTest::addRow("title and body") << entry({}) << true << true << false << true;
        QTest::addRow("empty title, blank body")
            << entry({{"title", ""}, {"body", "   "}}) << false << false << false << false;
        QTest::addRow("empty title, a body")
            << entry({{"title", ""}}) << true << true << false << true;
        QTest::addRow("no body") << entry({{"body", ""}}) << true << false << false << true;
        QTest::addRow("link and label")
            << entry({{"cta_url", "https://tavrik.test/x"}, {"cta_label", "More"}}) << true << true
            << true << true;
        QTest::addRow("label without link")
            << entry({{"cta_label", "More"}}) << true << true << false << true;
        QTest::addRow("link without label")
            << entry({{"cta_url", "https://tavrik.test/x"}}) << true << true << false << true;
        QTest::addRow("not dismissible")
            << entry({{"dismissible", false}}) << true << true << false << false;
    }
    void announcementContent() {
        QFETCH(Json, entry);
        QFETCH(bool, shown);
        QFETCH(bool, body);
        QFETCH(bool, cta);
        QFETCH(bool, close);
        AppWorld world;
        world.world.setAnnouncements(Json::array({entry}));
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto& announcements = world.app().providers().get<AnnouncementProvider>();
        QTRY_COMPARE(announcements.items().size(), qsizetype(1));
        auto* banner = screen->findChild<AnnouncementBanner*>();
        settle();
        QCOMPARE(banner->isVisible(), shown);
        if (!shown) {
            return;
        }
        auto* title = child<QLabel>(banner, u"announcement-title"_s);
        QCOMPARE(title->text(), QString::fromStdString(entry["title"].get<std::string>()));
        QVERIFY(title->height() > 0);
        QCOMPARE(child(banner, u"announcement-body"_s)->isVisible(), body);
        QCOMPARE(child(banner, u"announcement-cta"_s)->isVisible(), cta);
        QCOMPARE(child(banner, u"announcement-close"_s)->isVisible(), close);
    }

    // Closing the first announcement shows the second at once and tells the server.
    void closingAnAnnouncementShowsTheNext() {
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = screen->findChild<AnnouncementBanner*>();
        QTRY_COMPARE(banner->shownId(), u"demo-new-locations"_s);
        // Its column is laid out on a later turn than the answer that filled it.
        QTRY_VERIFY(banner->isVisible());
        click(child(banner, u"announcement-close"_s));
        QCOMPARE(banner->shownId(), u"demo-referral-bonus"_s);
        QCOMPARE(child<QLabel>(banner, u"announcement-title"_s)->text(),
                 u"A friend joined with your invitation"_s);
        QTRY_COMPARE(world.world.server()
                         .requestsTo("/v1/me/announcements/demo-new-locations/dismiss", "POST")
                         .size(),
                     qsizetype(1));
    }

    // A server's link leaves the client only when it is a web page.
    void linksFromTheServerOpenOnlyWhenTheyAreWebPages_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::addRow("https") << u"https://tavrik.test/news"_s << true;
        QTest::addRow("http") << u"http://tavrik.test/news"_s << true;
        QTest::addRow("script") << u"javascript:alert(1)"_s << false;
        QTest::addRow("file") << u"file:///etc/passwd"_s << false;
        QTest::addRow("own scheme") << u"tavrik://edge.example.net"_s << false;
        QTest::addRow("mail") << u"mailto:support@tavrik.test"_s << false;
        QTest::addRow("not a URI") << u"https://exa mple.com/%zz"_s << false;
    }
    void linksFromTheServerOpenOnlyWhenTheyAreWebPages() {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        AppWorld world;
        world.world.setAnnouncements(Json::array({{{"id", "a1"},
                                                   {"title", "Title"},
                                                   {"cta_url", link.toStdString()},
                                                   {"cta_label", "Open"}}}));
        world.world.setPublishedVersion(u"9.0.0"_s, link);
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = screen->findChild<AnnouncementBanner*>();
        QTRY_VERIFY(banner->isVisible());
        click(child(banner, u"announcement-cta"_s));
        auto* card = child<BannerCard>(screen->findChild<UpdateBanner*>(), u"update-card"_s);
        QTRY_VERIFY(card->isVisible());
        QTest::mouseClick(card, Qt::LeftButton, {},
                          QPoint(card->cardRect().left() + 60, card->cardRect().center().y()));
        QCOMPARE(world.urlOpener.requested.size(), opened ? 2 : 0);
        if (opened) {
            QCOMPARE(world.urlOpener.requested[0], QUrl(link));
            QCOMPARE(world.urlOpener.requested[1], QUrl(link));
        }
    }

    // Without a link of its own the update opens the download page in the interface language;
    // "Later" puts this version off for good, the overlay's close only until the next return.
    void updateBannerOpensTheDownloadPage() {
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        world.app().providers().get<LocaleProvider>().setLocale(u"ru"_s);
        auto* banner = screen->findChild<UpdateBanner*>();
        QTRY_VERIFY(banner->isVisible());
        const auto ru = AppLocalizations::delegate.load(QLocale(u"ru"_s));
        auto& update = world.app().providers().get<UpdateProvider>();
        QTRY_COMPARE(shownText(banner, u"update-title"_s),
                     ru->updateAvailableTitle(u"v"_s + update.latest()->version));
        auto* card = child<BannerCard>(banner, u"update-card"_s);
        QTest::mouseClick(card, Qt::LeftButton, {},
                          QPoint(card->cardRect().left() + 60, card->cardRect().center().y()));
        QCOMPARE(world.urlOpener.opened.size(), qsizetype(1));
        const QString origin = world.app().providers().get<AccountProvider>().webOrigin();
        QCOMPARE(world.urlOpener.opened[0], QUrl(origin + u"/ru/download"_s));
        QVERIFY(world.urlOpener.opened[0].toString().endsWith(u"/ru/download"_s));

        click(child(banner, u"update-later"_s));
        QVERIFY(!banner->isVisible());
        QCOMPARE(world.settings.getString(u"update_snoozed_version"_s),
                 std::optional(update.latest()->version));
        world.lifecycle.setState(AppLifecycleState::hidden);
        world.lifecycle.setState(AppLifecycleState::resumed);
        settle();
        QVERIFY(!banner->isVisible());
    }

    // The update card's texts stand out from it in either theme (a light card under the light
    // theme's white on-colour would not).
    void updateBannerReadsInBothThemes_data() {
        QTest::addColumn<QString>("theme");
        QTest::addRow("light") << u"light"_s;
        QTest::addRow("dark") << u"dark"_s;
    }
    void updateBannerReadsInBothThemes() {
        QFETCH(QString, theme);
        AppWorld world;
        world.settings.setString(u"theme_mode"_s, theme);
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = screen->findChild<UpdateBanner*>();
        QTRY_VERIFY(banner->isVisible());
        const QColor card = child<BannerCard>(banner, u"update-card"_s)->color();
        const QColor text = child<ThemedLabel>(banner, u"update-title"_s)->color();
        const qreal ratio = contrast(card, text);
        QVERIFY2(ratio >= 4.5,
                 qPrintable(u"%1 on %2: %3"_s.arg(text.name(), card.name()).arg(ratio)));
    }

    // The announcements are asked for in the interface language, once per language.
    void announcementsFollowTheInterfaceLanguage() {
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        FakeControlPlane& server = world.world.server();
        const auto asked = [&](const QByteArray& lang) {
            qsizetype count = 0;
            for (const RecordedRequest& request : server.requestsTo("/v1/me/announcements")) {
                count += request.query() == "lang=" + lang;
            }
            return count;
        };
        QTRY_VERIFY(asked("en") >= 1);
        LocaleProvider& locale = world.app().providers().get<LocaleProvider>();
        locale.setLocale(u"fa"_s);
        QTRY_COMPARE(asked("fa"), qsizetype(1));
        locale.setLocale(u"fa"_s);
        settle(std::chrono::milliseconds(100));
        QCOMPARE(asked("fa"), qsizetype(1));
    }
};

QTEST_MAIN(ConnectScreenTest)
#include "tst_connect_screen.moc"
