// The measurement screens as a user meets them: the speed test on the connected server and on
// every server in turn (through the stand-in engine's measurement service and the real tunnel
// controller), its leaderboard and history; the usage statistics with their quota, chart and
// per-server figures, fetched from the demo control plane.

#include "core/async/fire_and_forget.h"
#include "core/json_read.h"
#include "l10n/app_localizations.h"
#include "l10n/message_join.h"
#include "l10n/word_wrap.h"
#include "platform/settings_store.h"
#include "screens/measure/phase_chip.h"
#include "screens/measure/sparkline_card.h"
#include "screens/measure/speed_test_leaderboard.h"
#include "screens/measure/speed_test_screen.h"
#include "screens/measure/stats_screen.h"
#include "screens/shell/main_screen.h"
#include "services/onboarding/onboarding_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/accessibility_listener.h"
#include "support/app_world.h"
#include "support/held_tunnel.h"
#include "support/log_capture.h"
#include "support/memory_settings_store.h"
#include "support/message_fixture.h"
#include "support/run_task.h"
#include "support/speed_test_fixture.h"
#include "support/tunnel_fixture.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon_view.h"
#include "toolkit/linear_progress.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/segmented_button.h"
#include "toolkit/spinner.h"
#include "util/format_bytes.h"
#include "util/speed_test_texts.h"

#include "tavrik_test_control.h"

#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// The macro specialises a template in Qt's own namespace, so it has to stand at global scope,
// outside the unnamed namespace below. It makes TunnelState usable as a data column, which
// startFollowsTheTunnelState_data() fills and QFETCH reads back.
Q_DECLARE_METATYPE(TunnelState)

namespace {

const QString kA = u"10.0.0.1:443"_s;
const QString kB = u"10.0.0.2:443"_s;
const QString kC = u"10.0.0.3:443"_s;

// Short measurement and switch times, so that a run over three servers ends well inside the
// 15-second waits below. A test that needs a longer download takes this value and changes single
// fields, as quittingDuringADownloadLeavesTheGoneStoreAlone() does.
SpeedTestScreen::Timing shortTiming() {
    return {.measurement = speed_test_fixture::shortSettings(),
            .run = {.switchCheck = 10ms, .switchLimit = 300ms}};
}

// Builds a result without measuring. With an error given, the download figure is ignored and the
// sample is a failed one. With 80 the sample holds 80, 96, 20, 24, 13.4 and 1.53; the summary line
// shows the first, third, fifth and sixth as 80.0, 20.0, 13 and 1.5, while 96 and 24 do not appear
// in it.
SpeedTestResult result(const QString& label, double download, std::optional<QString> error = {}) {
    const SpeedTestSample sample =
        error ? SpeedTestSample::failed(*error)
              : SpeedTestSample(download, download * 1.2, 20, 24, 13.4, 1.53);
    // The same moment is used for each result, so a test that checks an order checks the order of
    // the list or of the figures, not of the times.
    return SpeedTestResult(Clock::WallTime(std::chrono::seconds(1'780'000'000)), label,
                           label + u":443"_s, sample);
}

using speed_test_fixture::labels;

// The result line of result()'s figures (80.0 and 20.0 Mbps, 13 and 1.5 ms) in a language's
// words: each label bound to its value by a no-break space, each value one left-to-right run.
QString summaryOf(const QStringList& labels, const QString& mbps, const QString& ms) {
    const auto value = [&](const QString& label, const QString& figure) {
        return label + u":\u00A0"_s + leftToRightRun(figure);
    };
    // The download has a line of its own; upload, latency and jitter share the second, three
    // spaces apart. The space before the Mbps unit is added here, but the milliseconds unit is
    // joined straight to its number, so a language that wants a space there passes it inside `ms`,
    // as the Russian and Kazakh rows do.
    return value(labels[0], u"80.0\u00A0"_s + mbps) + u'\n' +
           value(labels[1], u"20.0\u00A0"_s + mbps) + u"   "_s + value(labels[2], u"13"_s + ms) +
           u"   "_s + value(labels[3], u"1.5"_s + ms);
}

// Lets the requests the client has sent come back before its world goes: a reply that outlives
// the world's network access manager would be read after it is gone.
void settleRequests(AppWorld& world) {
    // The start value of -1 matches no request count, so at least one wait takes place. After that
    // the loop goes on while new requests keep arriving: with 3 seen and still 3 after 100 ms it
    // stops. A client that keeps asking is cut off after 20 rounds, about two seconds.
    qsizetype seen = -1;
    for (int i = 0; i < 20 && world.world.server().requests().size() != seen; ++i) {
        seen = world.world.server().requests().size();
        QTest::qWait(100);
    }
}

// The client signed out (so no account replaces the server list), with the servers a test gives
// it, and the speed test pushed over the window.
class SpeedWorld {
public:
    // `store` in place of the world's settings, for a test that ends it before the world.
    explicit SpeedWorld(QSize size = QSize(1280, 800),
                        std::optional<TunnelProvider::Timing> timing = std::nullopt,
                        SettingsStore* store = nullptr) {
        // The timing and the settings store are put in place before start(), so that the client
        // comes up with them. A null store means the world keeps its own settings.
        if (timing) {
            world.tunnelTiming = *timing;
        }
        world.clientSettings = store;
        world.start(size);
        world.waitLoaded();
        // Set after loading and before a test can start a measurement. The dial log is also
        // created this late, with the tunnel and the engine it watches already there.
        engine().setMeasurementDuration(speed_test_fixture::kEnginePhaseMs);
        dials = std::make_unique<speed_test_fixture::DialLog>(tunnel(), engine());
    }

    // A destructor's body runs before its members are destroyed, so the world and its server are
    // still alive while the requests settle.
    ~SpeedWorld() { settleRequests(world); }

    // The order matters to the tests: closingMidRunStoresTheResultAndKeepsTheSwitch() expects the
    // server added first to be the one dialled first.
    void addServers(const QStringList& servers) {
        for (const QString& server : servers) {
            tunnel().addConfig(TunnelFixture::config(server));
        }
    }
    // Starts the connection without awaiting it, then lets the event loop run until the tunnel
    // reports connected. It gives false after 3 seconds instead of failing the test, so callers
    // wrap it in QVERIFY.
    bool connect() {
        fireAndForget(tunnel().connect(), u"test connect"_s);
        return QTest::qWaitFor([this] { return tunnel().state() == TunnelState::connected; }, 3000);
    }
    // The screen is handed to the navigator, and popping it there ends its life, so a test that
    // closes the screen has to hold it in a QPointer. If it does not show within 2 seconds there
    // is a warning only, and the caller still gets the pointer.
    SpeedTestScreen* open(SpeedTestScreen::Timing timing = shortTiming()) {
        auto* screen = new SpeedTestScreen(std::move(timing));
        Navigator::of(&world.app().window())->show(screen);
        if (!QTest::qWaitFor([screen] { return screen->isVisible(); }, 2000)) {
            qWarning("the speed test did not show");
        }
        return screen;
    }

    TunnelProvider& tunnel() { return world.app().tunnel(); }
    StandInEngine& engine() { return world.engine.engine(); }
    QString message() { return MessageHost::of(&world.app().window())->currentText(); }
    // Searches the whole window by object name and gives null when nothing matches. Several tests
    // rely on the null to prove that a row or card does not exist.
    template <typename T = QWidget> T* find(const QString& name) {
        return world.app().window().findChild<T*>(name);
    }
    // Qt discards a mouse click on a disabled button without a word, hence the check first.
    // QVERIFY2 returns from this helper only: the failure is recorded, but the calling test goes
    // on with its next line.
    void click(const QString& name) {
        auto* button = find<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isEnabled(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    AppWorld world;
    // Declared after the world and so destroyed before it, while the tunnel and the engine it was
    // given still exist.
    std::unique_ptr<speed_test_fixture::DialLog> dials;
};

// Both conditions must hold at the same look. The position counts from 1, matching the "1/3" the
// screen shows for the first of three servers, so phase download with position 2 means that the
// run has already switched servers.
bool waitForPhase(SpeedTestScreen* screen, SpeedTestPhase phase, int position) {
    return QTest::qWaitFor(
        [&] { return screen->run()->phase() == phase && screen->run()->position() == position; },
        15000);
}

// What a phase chip shows: a spinner while active, a check mark when done, neither while idle.
PhaseChipState chipShown(QWidget* chip) {
    // isVisibleTo(chip) asks whether the part would show if the chip did, so the answer does not
    // depend on the chip itself being on the screen. The spinner is looked at first and wins over
    // the check mark.
    if (chip->findChild<Spinner*>()->isVisibleTo(chip)) {
        return PhaseChipState::active;
    }
    return chip->findChild<IconView*>()->isVisibleTo(chip) ? PhaseChipState::done
                                                           : PhaseChipState::idle;
}

// The run has gone through its list: no longer running, and done.
bool waitForRunEnd(SpeedTestScreen* screen) {
    // Not running is not enough by itself: a run that has yet to begin and one that was stopped
    // are not running either, but their phase is not done. After a finished run, done may still
    // stand from before, so a test that starts again should first see the new run running.
    return QTest::qWaitFor(
        [&] {
            return !screen->run()->isRunning() && screen->run()->phase() == SpeedTestPhase::done;
        },
        15000);
}

// Reads through a service of its own, so the answer comes from what was really written to the
// settings and not from a list the screen holds in memory. It also works after the screen has
// gone.
QList<SpeedTestResult> storedHistory(SettingsStore& settings) {
    SpeedTestService reader(settings);
    return reader.loadHistory();
}

// The client signed in on the demo world, with the statistics pushed over the main screen.
class StatsWorld {
public:
    // The session is stored before the client starts, so that it comes up signed in. The main
    // screen must be there before a test pushes the statistics over it or selects one of its tabs.
    StatsWorld() {
        world.storeSession();
        world.start();
        world.waitLoaded();
        if (!QTest::qWaitFor([this] { return world.app().window().findChild<MainScreen*>(); },
                             5000)) {
            qWarning("the main screen did not show");
        }
    }

    ~StatsWorld() { settleRequests(world); }

    // Waits until the data is in, not just until the screen is visible, so the labels can be read
    // straight after it returns. Replies a test wants to see have to be set on the server before
    // this call, because opening the screen fetches them.
    StatsScreen* open() {
        auto* screen = new StatsScreen;
        Navigator::of(&world.app().window())->show(screen);
        if (!QTest::qWaitFor(
                [screen] {
                    return screen->isVisible() &&
                           screen->loadView()->state() == PendingLoadView::State::content;
                },
                5000)) {
            qWarning("the statistics did not load");
        }
        return screen;
    }
    // Counts the requests for the totals. Those for the per-server figures go to another path,
    // /v1/me/usage/by-node, and lastStartedFetchIsShown() counts on their not being included.
    int usageRequests() {
        return int(world.world.server().requestsTo("/v1/me/usage", "GET").size());
    }
    QString text(const QString& name) {
        auto* label = world.app().window().findChild<QLabel*>(name);
        return label ? label->text() : u"<none>"_s;
    }
    // A widget that does not exist counts as not visible, so false does not tell a hidden widget
    // from an absent one.
    bool visible(const QString& name) {
        auto* widget = world.app().window().findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(world.app().window().findChild<StatsScreen*>());
    }
    const AppLocalizations& t() { return *AppLocalizations::of(&world.app().window()); }

    AppWorld world;
};

// The report carries no quota of its own; the card's "of" figure is the sum of used and remaining,
// so 9 GB used with 1 GB remaining reads "of 10.0 GB". A negative remainder means no limit. An
// empty plan leaves the plan label hidden, which quotaCard() checks.
Json usageReport(qint64 total, qint64 remaining, const QString& period = u"7d"_s,
                 const QString& plan = {}) {
    return {{"period", period.toStdString()},
            {"total_bytes", total},
            {"quota_remaining", remaining},
            {"plan", plan.toStdString()},
            {"series", Json::array()}};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data gives the rows for the slot
// of the same name, which then runs once per row. Tests that need a screen build a SpeedWorld or
// StatsWorld of their own as a local variable, so no server list, history or recorded request
// passes from one row to the next.
class ScreensMeasureTest : public QObject {
    Q_OBJECT

private slots:
    // --- Speed test: pure figures -------------------------------------------------------------

    void leaderboardRanksByDownloadAndShowsErrorsBelow() {
        const QList<SpeedTestResult> measured = {
            result(u"a"_s, 50), result(u"b"_s, 0, u"Exception: SOCKS5 no-auth not accepted"_s),
            result(u"c"_s, 80), result(u"d"_s, 50)};
        // Servers a and d tie at 50 and keep the order in which they were measured, so the ranking
        // has to be stable. The failed b comes last.
        QCOMPARE(labels(SpeedTestLeaderboard::ranked(measured)),
                 (QStringList{u"c"_s, u"a"_s, u"d"_s, u"b"_s}));
        const auto en = message_fixture::catalogue(u"en"_s);
        QCOMPARE(
            speedTestSummaryLine(measured[2].sample(), *en),
            summaryOf({u"Download"_s, u"Upload"_s, u"Latency"_s, u"Jitter"_s}, u"Mbps"_s, u"ms"_s));
        // A failed sample is shown by its error text alone, without labels or figures.
        QCOMPARE(speedTestSummaryLine(measured[1].sample(), *en),
                 u"Exception: SOCKS5 no-auth not accepted"_s);
    }

    // The line's pieces are the language's own: Russian and Kazakh keep a space between a number
    // and its unit, as the latency chips write it, and Chinese its own word for milliseconds.
    void summaryLineInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        QTest::addRow("en") << u"en"_s
                            << summaryOf({u"Download"_s, u"Upload"_s, u"Latency"_s, u"Jitter"_s},
                                         u"Mbps"_s, u"ms"_s);
        QTest::addRow("fa") << u"fa"_s
                            << summaryOf({u"دانلود"_s, u"آپلود"_s, u"تأخیر"_s, u"جیتر"_s},
                                         u"Mbps"_s, u"ms"_s);
        QTest::addRow("ru") << u"ru"_s
                            << summaryOf(
                                   {u"Скачивание"_s, u"Отдача"_s, u"Задержка"_s, u"Джиттер"_s},
                                   u"Мбит/с"_s, u"\u00A0мс"_s);
        QTest::addRow("kk") << u"kk"_s
                            << summaryOf(
                                   {u"Жүктеп алу"_s, u"Жүктеп салу"_s, u"Кідіріс"_s, u"Джиттер"_s},
                                   u"Мбит/с"_s, u"\u00A0мс"_s);
        QTest::addRow("zh") << u"zh"_s
                            << summaryOf({u"下载"_s, u"上传"_s, u"延迟"_s, u"抖动"_s}, u"Mbps"_s,
                                         u"毫秒"_s);
    }
    void summaryLineInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, line);
        const auto t = message_fixture::catalogue(language);
        // Chinese texts carry word joiners for line breaking; the words are what this checks.
        QCOMPARE(withoutWordJoiners(speedTestSummaryLine(result(u"a"_s, 80).sample(), *t)), line);
    }

    void timestampIsLocalMinutes() {
        // The time is built from a local date, so the expected text holds in whatever time zone
        // the test runs. The 59 seconds show that the minute is cut and not rounded: 09:07:59
        // stays 09:07.
        const QDateTime local(QDate(2026, 3, 5), QTime(9, 7, 59));
        const Clock::WallTime time{std::chrono::milliseconds(local.toMSecsSinceEpoch())};
        QCOMPARE(speedTestTimestamp(time), u"2026-03-05 09:07"_s);
    }

    // The three chips (latency, download, upload) for each phase the screen can show.
    void phaseChipsFollowThePhase_data() {
        QTest::addColumn<SpeedTestPhase>("phase");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QList<PhaseChipState>>("chips");
        using P = SpeedTestPhase;
        constexpr PhaseChipState idle = PhaseChipState::idle;
        constexpr PhaseChipState active = PhaseChipState::active;
        constexpr PhaseChipState done = PhaseChipState::done;
        const QList<PhaseChipState> allIdle{idle, idle, idle};
        // While a run is going, chips before the current phase are done, the current one is active
        // and later ones are idle: in the upload phase that gives done, done, active. Error has no
        // place in that order and puts the chips back to idle. Once the run is over, the phase no
        // longer matters, as the last two rows show.
        QTest::addRow("running, idle") << P::idle << true << allIdle;
        QTest::addRow("running, latency")
            << P::latency << true << QList<PhaseChipState>{active, idle, idle};
        QTest::addRow("running, download")
            << P::download << true << QList<PhaseChipState>{done, active, idle};
        QTest::addRow("running, upload")
            << P::upload << true << QList<PhaseChipState>{done, done, active};
        QTest::addRow("running, done")
            << P::done << true << QList<PhaseChipState>{done, done, done};
        QTest::addRow("running, error") << P::error << true << allIdle;
        QTest::addRow("stopped at download") << P::download << false << allIdle;
        QTest::addRow("run over, done") << P::done << false << allIdle;
    }
    void phaseChipsFollowThePhase() {
        QFETCH(SpeedTestPhase, phase);
        QFETCH(bool, running);
        QFETCH(QList<PhaseChipState>, chips);
        // The same order as the expected lists in the rows: latency, download, upload.
        const SpeedTestPhase order[] = {SpeedTestPhase::latency, SpeedTestPhase::download,
                                        SpeedTestPhase::upload};
        QList<PhaseChipState> shown;
        for (const SpeedTestPhase chip : order) {
            shown.append(PhaseChip::stateFor(chip, phase, running));
        }
        QCOMPARE(shown, chips);
    }

    // --- Speed test: the screen ---------------------------------------------------------------

    void buttonsFollowTheServersAndTheConnection_data() {
        QTest::addColumn<int>("servers");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("startEnabled");
        QTest::addColumn<bool>("runAllEnabled");
        // The two buttons depend on different things. Start follows the connection, while the run
        // over all follows the number of servers, at least two, and stays enabled without a
        // connection.
        QTest::addRow("one server, connected") << 1 << true << true << false;
        QTest::addRow("two servers, not connected") << 2 << false << false << true;
        QTest::addRow("two servers, connected") << 2 << true << true << true;
    }
    void buttonsFollowTheServersAndTheConnection() {
        QFETCH(int, servers);
        QFETCH(bool, connected);
        QFETCH(bool, startEnabled);
        QFETCH(bool, runAllEnabled);
        SpeedWorld w;
        w.addServers(QStringList{kA, kB}.mid(0, servers));
        if (connected) {
            QVERIFY(w.connect());
        }
        SpeedTestScreen* screen = w.open();
        QCOMPARE(w.find<QPushButton>(u"speed-test-start"_s)->isEnabled(), startEnabled);
        QCOMPARE(w.find<QPushButton>(u"speed-test-run-all"_s)->isEnabled(), runAllEnabled);
        auto* line = w.find<QLabel>(u"speed-test-not-connected"_s);
        QCOMPARE(line->isVisibleTo(screen), !connected);
        QCOMPARE(line->text(), u"Connect to a server to run a speed test"_s);
        QCOMPARE(w.find<QLabel>(u"speed-test-value"_s)->text(), u"— Mbps"_s);
        if (!connected) {
            // Without a connection the run over all can still be pressed; the refusal comes
            // afterwards as a message, and no run begins.
            w.click(u"speed-test-run-all"_s);
            QTRY_COMPARE_WITH_TIMEOUT(w.message(), u"Connect to a server to run a speed test"_s,
                                      2000);
            QVERIFY(!screen->run()->isRunning());
        }
    }

    // Start measures the connected server: it can be pressed only while the tunnel is connected,
    // and the not-connected line shows in every other state. Each state is held in the engine
    // while the screen is looked at.
    void startFollowsTheTunnelState_data() {
        QTest::addColumn<TunnelState>("state");
        QTest::addRow("disconnected") << TunnelState::disconnected;
        QTest::addRow("connecting") << TunnelState::connecting;
        QTest::addRow("connected") << TunnelState::connected;
        QTest::addRow("disconnecting") << TunnelState::disconnecting;
        QTest::addRow("error") << TunnelState::error;
    }
    void startFollowsTheTunnelState() {
        QFETCH(TunnelState, state);
        SpeedWorld w(QSize(1280, 800), held_tunnel::timing());
        w.addServers({kA});
        // The screen is opened before the tunnel is brought into its state, so the button has to
        // follow a change while it is on show, not just read the state once at creation.
        SpeedTestScreen* screen = w.open();
        auto* start = w.find<QPushButton>(u"speed-test-start"_s);
        QVERIFY(!start->isEnabled());
        // If holding the state leaves a connect or disconnect under way, its task is returned. It
        // has to be kept until release() below, which gets the same value to let the engine go on.
        const std::optional<RunningTask<void>> held =
            held_tunnel::hold(w.tunnel(), w.engine(), state);
        QCOMPARE(w.tunnel().state(), state);
        const bool connected = state == TunnelState::connected;
        QCOMPARE(start->isEnabled(), connected);
        QCOMPARE(w.find<QLabel>(u"speed-test-not-connected"_s)->isVisibleTo(screen), !connected);
        // Clicked directly and not through SpeedWorld::click(), which would report a failure for a
        // disabled button. Here the point is that such a click has no effect.
        QTest::mouseClick(start, Qt::LeftButton);
        if (connected) {
            QVERIFY(waitForRunEnd(screen));
        } else {
            // Gives a run that was wrongly started time to show itself before the test concludes
            // that there is none.
            settle();
            QVERIFY(!screen->run()->isRunning());
            QCOMPARE(screen->run()->phase(), SpeedTestPhase::idle);
        }
        held_tunnel::release(w.engine(), held);
    }

    // What the user sees at the end of a run over all: the last server's download (not the best),
    // the done label, an empty bar, three ranked rows, and the history read again.
    void aRunOverAllShowsItsEnd() {
        SpeedWorld w;
        w.addServers({kA, kB, kC});
        QVERIFY(w.connect());
        SpeedTestScreen* screen = w.open();
        w.click(u"speed-test-run-all"_s);
        QVERIFY(waitForRunEnd(screen));
        QCOMPARE(screen->run()->results().size(), 3);
        // Results stand in the order measured, so last() is the third server's. The expected text
        // is made from the measured figure, since the exact speed differs from run to run.
        const double lastDownload = screen->run()->results().last().sample().downloadMbps();
        QCOMPARE(w.find<QLabel>(u"speed-test-value"_s)->text(),
                 leftToRightRun(u"%1\u00A0Mbps"_s.arg(QString::number(lastDownload, 'f', 1))));
        QCOMPARE(w.find<QLabel>(u"speed-test-phase"_s)->text(), u"Done"_s);
        QCOMPARE(w.find<LinearProgress>(u"speed-test-progress"_s)->value(), 0.0);
        // Rows are numbered from 0, so this is the third one.
        QVERIFY(w.find<QWidget>(u"speed-test-leader-2"_s));
        QCOMPARE(w.find<QPushButton>(u"speed-test-start"_s)->text(), u"Start"_s);
        QCOMPARE(screen->history().size(), 3);
    }

    // A run as a screen reader hears it while the focus stays on Stop: each phase once as it
    // begins, the result once with its server, the bar's value as it moves (in per cent, read
    // off the bar too) and the chips' states; and nothing for what did not change.
    void aRunIsHeard() {
        // Declared before the world and so destroyed after it: it listens through the client's
        // whole life, including its end.
        AccessibilityListener heard;
        SpeedWorld w;
        w.addServers({kA, kB});
        QVERIFY(w.connect());
        SpeedTestScreen* screen = w.open();
        auto* start = w.find<QPushButton>(u"speed-test-start"_s);
        start->setFocus(Qt::TabFocusReason);
        // The window may become active a moment later, so the focus is waited for. The log is then
        // cleared, because opening the screen and placing the focus make events of their own.
        QTRY_VERIFY(start->hasFocus());
        heard.clear();
        w.click(u"speed-test-start"_s);
        QVERIFY(waitForRunEnd(screen));
        QCOMPARE(screen->run()->results().size(), 1);
        const SpeedTestResult& result = screen->run()->results().first();
        const AppLocalizations& t = *AppLocalizations::of(screen);
        // The whole list is compared, so a phase announced twice, an extra announcement or a wrong
        // order fails. The result is spoken before the closing "done".
        QCOMPARE(heard.notifications(),
                 (QStringList{t.speedTestPhaseLatency(), t.speedTestPhaseDownload(),
                              t.speedTestPhaseUpload(),
                              spokenText(speedTestServerName(result) + u"\n"_s +
                                         speedTestSummaryLine(result.sample(), t)),
                              t.speedTestDone()}));
        auto* bar = w.find<LinearProgress>(u"speed-test-progress"_s);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(access->role(), QAccessible::ProgressBar);
        QCOMPARE(access->text(QAccessible::Name), t.speedTest());
        QVERIFY(access->valueInterface());
        // Inside the client a bar holds a fraction, with 1.0 as full; the accessible value is in
        // per cent, hence the maximum of 100.
        QCOMPARE(access->valueInterface()->maximumValue().toInt(), 100);
        QStringList values = heard.told(QAccessible::ValueChanged, bar);
        QVERIFY2(values.contains(u"60"_s) && values.contains(u"100"_s),
                 qPrintable(values.join(u' ')));
        // removeDuplicates() returns how many entries it took out, so 0 means that no value was
        // told twice. That covers the fall back to 0 at the end of the run too.
        QCOMPARE(values.removeDuplicates(), 0);
        for (const QString& chip : {u"speed-test-chip-latency"_s, u"speed-test-chip-upload"_s}) {
            QWidget* widget = w.find<QWidget>(chip);
            // At least two changes are expected, one when the chip becomes active and one when it
            // leaves that state. After the run the chip has to be neither busy nor checked, like
            // any idle chip.
            QVERIFY(heard.count(QAccessible::StateChanged, widget) >= 2);
            QAccessible::State state = QAccessible::queryAccessibleInterface(widget)->state();
            QVERIFY(!state.busy && !state.checked);
        }
        // The button's name changes twice, from Start to Stop and back. The next line takes the
        // focus events on this button from the total, so any event left over would mean that the
        // focus had moved elsewhere.
        QCOMPARE(heard.count(QAccessible::NameChanged, start), 2);
        QCOMPARE(heard.count(QAccessible::Focus) - heard.count(QAccessible::Focus, start), 0);
    }

    // Start with the tunnel up but no server to measure (the account took its servers away).
    void startWithoutAServerSaysSo() {
        SpeedWorld w;
        // The server is added as a managed one, so the empty sync further down can take it away
        // again while the tunnel stays connected.
        w.tunnel().syncManagedConfigs({TunnelFixture::config(kA)});
        QVERIFY(w.connect());
        SpeedTestScreen* screen = w.open();
        w.tunnel().syncManagedConfigs({});
        QVERIFY(w.tunnel().configs().empty());
        QCOMPARE(w.tunnel().state(), TunnelState::connected);
        w.click(u"speed-test-start"_s);
        QTRY_COMPARE_WITH_TIMEOUT(w.message(), u"No server selected"_s, 2000);
        QVERIFY(!screen->run()->isRunning());
        QCOMPARE(screen->run()->position(), 0);
        // Neither losing the server nor pressing Start may bring the running tunnel down, so the
        // engine must have had no stop call.
        QCOMPARE(w.engine().callCount("TavrikStopTunnel"), 0);
    }

    // Stop during the first of three as the user sees it: the chips, the phase and the bar go back
    // to rest at once, and both buttons wait for the measurement under way, whose late result then
    // shows in the leaderboard; a new run afterwards lists only its own result.
    void stopDuringTheFirstOfThree_data() {
        QTest::addColumn<bool>("startAgain");
        QTest::addRow("waiting") << false;
        QTest::addRow("started again once it ended") << true;
    }
    void stopDuringTheFirstOfThree() {
        QFETCH(bool, startAgain);
        SpeedWorld w;
        w.addServers({kA, kB, kC});
        QVERIFY(w.connect());
        SpeedTestScreen* screen = w.open();
        w.click(u"speed-test-run-all"_s);
        QVERIFY(waitForPhase(screen, SpeedTestPhase::download, 1));
        const QStringList chips{u"speed-test-chip-latency"_s, u"speed-test-chip-download"_s,
                                u"speed-test-chip-upload"_s};
        QCOMPARE(chipShown(w.find(chips[0])), PhaseChipState::done);
        QCOMPARE(chipShown(w.find(chips[1])), PhaseChipState::active);
        QCOMPARE(chipShown(w.find(chips[2])), PhaseChipState::idle);
        QVERIFY(w.find<QLabel>(u"speed-test-position"_s)->isVisibleTo(screen));
        QCOMPARE(w.find<QLabel>(u"speed-test-position"_s)->text(), u"1/3"_s);
        w.click(u"speed-test-start"_s); // Stop
        // From here to the check of the buttons there is no wait for events, so the screen has to
        // be back at rest by the time the click returns. A reset that came through a queued call
        // would fail here.
        QVERIFY(!screen->run()->isRunning());
        QCOMPARE(w.find<QLabel>(u"speed-test-phase"_s)->text(), u"Ready"_s);
        QCOMPARE(w.find<LinearProgress>(u"speed-test-progress"_s)->value(), 0.0);
        QVERIFY(!w.find<QLabel>(u"speed-test-position"_s)->isVisibleTo(screen));
        for (const QString& chip : chips) {
            QCOMPARE(chipShown(w.find(chip)), PhaseChipState::idle);
        }
        auto* start = w.find<QPushButton>(u"speed-test-start"_s);
        auto* runAll = w.find<QPushButton>(u"speed-test-run-all"_s);
        // The engine is still measuring although the run counts as stopped. Enabling a button now
        // would allow a second measurement beside the first.
        QVERIFY(!start->isEnabled());
        QVERIFY(!runAll->isEnabled());
        // The late result is the sign that the engine has finished. The buttons are checked right
        // after it without a further wait, so they must become enabled together with its arrival.
        QVERIFY(QTest::qWaitFor([&] { return !screen->run()->results().isEmpty(); }, 15000));
        QVERIFY(start->isEnabled());
        QVERIFY(runAll->isEnabled());
        if (!startAgain) {
            // The short pause lets the leaderboard be built, and shows that the late result does
            // not move the phase away from Ready.
            QTest::qWait(100);
            QVERIFY(w.find<QWidget>(u"speed-test-leaderboard"_s)->isVisibleTo(screen));
            QVERIFY(w.find<QWidget>(u"speed-test-leader-0"_s));
            QCOMPARE(w.find<QLabel>(u"speed-test-phase"_s)->text(), u"Ready"_s);
        } else {
            w.click(u"speed-test-start"_s); // a new run on the active server
            // The click may start the run straight away or a little later. Waiting to see it
            // running first makes sure that waitForRunEnd() then reports the end of this run.
            QVERIFY(screen->run()->isRunning() ||
                    QTest::qWaitFor([&] { return screen->run()->isRunning(); }, 2000));
            QVERIFY(waitForRunEnd(screen));
            QVERIFY(w.find<QWidget>(u"speed-test-leader-0"_s));
            QCOMPARE(w.find<QWidget>(u"speed-test-leader-1"_s), nullptr);
        }
    }

    // Closing mid-run lets the measurement under way finish and store its result; the tunnel
    // stays on the server the run had switched to, and no further server is tried.
    void closingMidRunStoresTheResultAndKeepsTheSwitch() {
        SpeedWorld w;
        w.addServers({kA, kB, kC});
        QVERIFY(w.connect());
        QPointer<SpeedTestScreen> screen = w.open();
        w.click(u"speed-test-run-all"_s);
        // At position 2 the first result is already stored and the tunnel has moved to kB, so
        // exactly one measurement is under way when the screen is closed.
        QVERIFY(waitForPhase(screen, SpeedTestPhase::download, 2));
        Navigator::of(&w.world.app().window())->pop(screen);
        QTRY_VERIFY_WITH_TIMEOUT(!screen, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(storedHistory(w.world.settings).size(), 2, 15000);
        // The history puts the newest first, so the second server measured stands before the
        // first.
        QCOMPARE(labels(storedHistory(w.world.settings)),
                 (QStringList{u"10.0.0.2"_s, u"10.0.0.1"_s}));
        // Leaves time for a switch to kC that must not come; without the pause the check of the
        // dialled servers could pass too early.
        QTest::qWait(200);
        QCOMPARE(w.dials->dialed(), (QStringList{kA, kB}));
        QCOMPARE(w.tunnel().state(), TunnelState::connected);
        QCOMPARE(w.tunnel().activeConfig()->server(), kB);
    }

    // Quitting the client during a download: the measurement under way outlives the client and
    // then its settings store, as at the end of the process, and ends without touching the store.
    void quittingDuringADownloadLeavesTheGoneStoreAlone() {
        auto store = std::make_unique<MemorySettingsStore>();
        // This store starts empty, so onboarding is marked as completed to let the client come up
        // past it.
        store->setStringList(OnboardingProvider::kSeenStepsKey, OnboardingProvider::kSteps);
        store->setBool(OnboardingProvider::kCompletedKey, true);
        SpeedWorld w(QSize(1280, 800), std::nullopt, store.get());
        w.addServers({kA});
        QVERIFY(w.connect());
        // A download that lasts until the client's own wait ends, long enough to quit within.
        w.engine().setMeasurementFault(1, TAVRIK_MEASURE_STALL);
        SpeedTestScreen::Timing timing = shortTiming();
        // Both limits have to go up together, or the shorter one would end the stalled download
        // first. Three seconds leave time to quit inside the download and still end well before
        // the 15-second wait below.
        timing.measurement.downloadStopAfter = 3s;
        timing.measurement.downloadOverallWait = 3s;
        SpeedTestScreen* screen = w.open(timing);
        w.click(u"speed-test-start"_s);
        QVERIFY(waitForPhase(screen, SpeedTestPhase::download, 1));
        LogCapture log;
        // The order is the point of the test: the client stops first, while its store still
        // exists, and then the store goes, with the measurement still running. The log is captured
        // from just before, so the line awaited comes from this ending.
        w.world.stop();
        store.reset();
        // With the screen and the store both gone, the log line is what remains to show that the
        // measurement ended and noticed the loss.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return log.contains(u"[speed_test] the result is not kept in the history: the "
                                    "settings store is gone"_s);
            },
            15000));
    }

    // The tabs are one Tab stop: an arrow moves to the other tab and its page, and Ctrl+Tab
    // switches wherever the focus is.
    void theTabsSwitchThePagesByKeys() {
        SpeedWorld w;
        SpeedTestScreen* screen = w.open();
        auto* run = w.find(u"speed-test-tab-run"_s);
        auto* history = w.find(u"speed-test-tab-history"_s);
        QCOMPARE(run->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(history->focusPolicy() & Qt::TabFocus, 0);
        run->setFocus(Qt::TabFocusReason);
        QTest::keyClick(run, Qt::Key_Right);
        QCOMPARE(screen->currentTab(), 1);
        QVERIFY(history->hasFocus());
        QVERIFY(w.find<QLabel>(u"speed-test-no-history"_s)->isVisible());
        // The second tab is the last, so Ctrl+Tab goes round to the first.
        QTest::keyClick(history, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(screen->currentTab(), 0);
        QVERIFY(w.find<QPushButton>(u"speed-test-start"_s)->isVisible());
    }

    void historyShowsNewestFirstAtMostTenAndClearsAtOnce_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addRow("three") << 3 << 3;
        QTest::addRow("ten") << 10 << 10;
        QTest::addRow("eleven") << 11 << 10;
    }
    void historyShowsNewestFirstAtMostTenAndClearsAtOnce() {
        QFETCH(int, stored);
        QFETCH(int, shown);
        SpeedWorld w;
        w.addServers({kA});
        Json list = Json::array();
        QStringList expected;
        // The stored list is already newest first, so entry-0 has to be the top card. With eleven
        // stored, entry-10 is the one left out.
        for (int i = 0; i < stored; ++i) {
            list.push_back(Json::parse(result(u"entry-%1"_s.arg(i), 40).toJson().dump()));
            if (i < shown) {
                expected.append(u"entry-%1"_s.arg(i));
            }
        }
        // Written before the screen is opened, so that it finds the entries when it loads its
        // history.
        w.world.settings.setString(SpeedTestService::kHistoryKey,
                                   QString::fromStdString(list.dump()));
        SpeedTestScreen* screen = w.open();
        w.click(u"speed-test-tab-history"_s);
        QCOMPARE(screen->currentTab(), 1);
        QStringList titles;
        // Goes up to the stored count and not the shown one, so an eleventh card would be picked
        // up and fail the comparison. Indexes without a card are skipped.
        for (int i = 0; i < stored; ++i) {
            if (auto* card = w.find<QWidget>(u"speed-test-history-%1"_s.arg(i))) {
                titles.append(
                    card->findChild<ElidedLabel*>(u"speed-test-history-title"_s)->fullText());
            }
        }
        QCOMPARE(titles, expected);
        QVERIFY(!w.find<QLabel>(u"speed-test-no-history"_s)->isVisibleTo(screen));
        w.click(u"speed-test-clear-history"_s);
        // Clearing removes the key itself and does not leave an empty list behind. There is no
        // wait after the click, so the settings, the screen's list and the cards must all have
        // changed by the time it returns.
        QVERIFY(!w.world.settings.contains(SpeedTestService::kHistoryKey));
        QVERIFY(screen->history().isEmpty());
        QVERIFY(w.find<QLabel>(u"speed-test-no-history"_s)->isVisibleTo(screen));
        QCOMPARE(w.find<QWidget>(u"speed-test-history-0"_s), nullptr);
    }

    // --- Statistics ---------------------------------------------------------------------------

    void formatBytes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // The rows fix the rule: steps of 1024, with two decimals below 10, one below 100 and none
        // from there on. So 1536 / 1024 = 1.5 reads "1.50 KB" and 10,485,760 reads "10.0 MB".
        // Negative counts read as zero, and TB is the largest unit, however big the number.
        QTest::addRow("negative") << qint64(-5) << u"0 B"_s;
        QTest::addRow("zero") << qint64(0) << u"0 B"_s;
        QTest::addRow("five") << qint64(5) << u"5.00 B"_s;
        QTest::addRow("ten") << qint64(10) << u"10.0 B"_s;
        QTest::addRow("a thousand") << qint64(1000) << u"1000 B"_s;
        QTest::addRow("1023 stays in bytes") << qint64(1023) << u"1023 B"_s;
        QTest::addRow("1024 is a kilobyte") << qint64(1024) << u"1.00 KB"_s;
        QTest::addRow("one and a half KB") << qint64(1536) << u"1.50 KB"_s;
        QTest::addRow("ten MB") << qint64(10'485'760) << u"10.0 MB"_s;
        QTest::addRow("150 GB") << qint64(161'061'273'600) << u"150 GB"_s;
        QTest::addRow("1024 TB stays in TB")
            << qint64(1024) * 1024 * 1024 * 1024 * 1024 << u"1024 TB"_s;
    }
    void formatBytes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The leading :: is needed, because inside the class the plain name means this test slot
        // and not the function under test.
        QCOMPARE(::formatBytes(bytes), text);
    }

    // What the quota card shows for a report, through the screen.
    void quotaCard_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("under");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("remainingText");
        const qint64 gb = 1'073'741'824;
        QTest::addRow("9 of 10 GB warns")
            << 9 * gb << gb << u"7d"_s << u"9.00 GB"_s << u"of 10.0 GB"_s << true << true
            << u"1.00 GB remaining"_s;
        // One byte moves from used to remaining, so the sum is still 10 GB and the texts round to
        // the same words as above, but the share falls just below 0.9. That places the limit: the
        // warning starts at exactly nine tenths.
        QTest::addRow("just under nine tenths")
            << 9 * gb - 1 << gb + 1 << u"7d"_s << u"9.00 GB"_s << u"of 10.0 GB"_s << true << false
            << u"1.00 GB remaining"_s;
        // Used plus remaining is 0 here, so the share has no divisor; the card must still show its
        // bar, without a warning.
        QTest::addRow("0 of 0") << qint64(0) << qint64(0) << u"7d"_s << u"0 B"_s << u"of 0 B"_s
                                << true << false << u"0 B remaining"_s;
        QTest::addRow("unlimited") << 5 * gb << qint64(-1) << u"30d"_s << u"5.00 GB"_s
                                   << u"in the last 30d"_s << false << false << QString();
        // The period comes from the server's report. One the client does not know falls back to 7d
        // in the text.
        QTest::addRow("unknown period reads as 7d")
            << qint64(0) << qint64(-1) << u"12h"_s << u"0 B"_s << u"in the last 7d"_s << false
            << false << QString();
    }
    void quotaCard() {
        QFETCH(qint64, total);
        QFETCH(qint64, remaining);
        QFETCH(QString, period);
        QFETCH(QString, used);
        QFETCH(QString, under);
        QFETCH(bool, bar);
        QFETCH(bool, warning);
        QFETCH(QString, remainingText);
        StatsWorld w;
        w.world.world.server().on("GET", "/v1/me/usage",
                                  FakeResponse::json(200, usageReport(total, remaining, period)));
        w.open();
        QCOMPARE(w.text(u"stats-used"_s), used);
        QCOMPARE(w.text(u"stats-used-of"_s), under);
        QCOMPARE(w.visible(u"stats-unlimited"_s), remaining < 0);
        QCOMPARE(w.visible(u"stats-quota-bar"_s), bar);
        if (bar) {
            QCOMPARE(w.text(u"stats-remaining"_s), remainingText);
            auto* quotaBar =
                w.world.app().window().findChild<LinearProgress*>(u"stats-quota-bar"_s);
            const QColor orange = QColor::fromRgba(0xFFFF9800);
            QCOMPARE(quotaBar->fillColor() == orange, warning);
            // The bar's fill, sampled just inside its start.
            QImage image(quotaBar->size(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            // DrawChildren without the window background keeps whatever the bar itself does not
            // paint transparent, so the sampled pixel shows the fill or its absence.
            quotaBar->render(&image, {}, {}, QWidget::DrawChildren);
            const QColor start = image.pixelColor(6, quotaBar->height() / 2);
            // With nothing used there is no fill at all, so the pixel near the start must differ
            // from the fill colour.
            QCOMPARE(start == quotaBar->fillColor(), total > 0);
        }
        QCOMPARE(w.visible(u"stats-plan"_s), false);
    }

    void chartGeometry_data() {
        QTest::addColumn<QList<qint64>>("values");
        QTest::addColumn<QList<QRectF>>("bars");
        QTest::addRow("no values") << QList<qint64>{} << QList<QRectF>{};
        QTest::addRow("all zero") << QList<qint64>{0, 0, 0} << QList<QRectF>{};
        // The area is 100 by 80, so two values get slots 50 wide, each with a bar of 40 in its
        // middle: x is 5 and 55. Heights are relative to the largest value: 5 of 10 gives 40,
        // which starts at y = 40, and 10 gives the full 80. A zero beside other values is 1 high
        // at y = 79, but zeros alone give no bars.
        QTest::addRow("largest fills the height")
            << QList<qint64>{5, 10} << QList<QRectF>{{5, 40, 40, 40}, {55, 0, 40, 80}};
        QTest::addRow("a zero is a line on the bottom")
            << QList<qint64>{0, 4} << QList<QRectF>{{5, 79, 40, 1}, {55, 0, 40, 80}};
    }
    void chartGeometry() {
        QFETCH(QList<qint64>, values);
        QFETCH(QList<QRectF>, bars);
        QCOMPARE(SparklinePainter::bars(values, QSizeF(100, 80)), bars);
    }

    void chartPaintsOneBarPerDayAndNothingForZeros() {
        StatsWorld w;
        Json report = usageReport(300, -1);
        report["series"] = Json::array({{{"ts", "2026-11-29T00:00:00Z"}, {"bytes", 0}},
                                        {{"ts", "2026-11-30T00:00:00Z"}, {"bytes", 100}}});
        w.world.world.server().on("GET", "/v1/me/usage", FakeResponse::json(200, report));
        // The per-server list is answered with no rows, so the test can check that its "no data"
        // note appears independently of the chart's.
        w.world.world.server().on("GET", "/v1/me/usage/by-node",
                                  FakeResponse::json(200, {{"rows", Json::array()}}));
        w.open();
        auto* chart = w.world.app().window().findChild<QWidget*>(u"stats-chart"_s);
        QVERIFY(chart && chart->isVisible());
        QImage image(chart->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        chart->render(&image, {}, {}, QWidget::DrawChildren);
        const QColor primary = TavrikTheme::of(chart).colors.primary;
        const int w2 = chart->width();
        // The second day's bar fills the height in the right half; above the zero day is empty.
        QCOMPARE(image.pixelColor(w2 * 3 / 4, 40), primary);
        QCOMPARE(image.pixelColor(w2 / 4, 40).alpha(), 0);
        QCOMPARE(w.visible(u"stats-chart-no-data"_s), false);
        QCOMPARE(w.visible(u"stats-nodes-no-data"_s), true);
    }

    void topTenServersWithTheLargestFull() {
        StatsWorld w;
        Json rows = Json::array();
        // The rows are sent with the smallest first, so the expected order can come only from
        // sorting. Row 3 has no host name and is shown by its node id; row 11 has a region, which
        // follows the name. Twelve rows cut to ten lose host-1 and host-0.
        for (int i = 0; i < 12; ++i) {
            rows.push_back({{"node_id", "node-" + std::to_string(i)},
                            {"hostname", i == 3 ? "" : "host-" + std::to_string(i)},
                            {"region", i == 11 ? "Tokyo" : ""},
                            {"bytes_up", 100},
                            {"bytes_down", 1000 * (i + 1)}});
        }
        w.world.world.server().on("GET", "/v1/me/usage/by-node",
                                  FakeResponse::json(200, {{"rows", rows}}));
        w.open();
        QStringList names;
        for (int i = 0; i < 12; ++i) {
            if (auto* row = w.world.app().window().findChild<QWidget*>(u"stats-node-%1"_s.arg(i))) {
                names.append(row->findChild<ElidedLabel*>(u"stats-node-name"_s)->fullText());
            }
        }
        QCOMPARE(names, (QStringList{u"host-11 · Tokyo"_s, u"host-10"_s, u"host-9"_s, u"host-8"_s,
                                     u"host-7"_s, u"host-6"_s, u"host-5"_s, u"host-4"_s,
                                     u"node-3"_s, u"host-2"_s}));
        auto* first = w.world.app().window().findChild<QWidget*>(u"stats-node-0"_s);
        QCOMPARE(first->findChild<LinearProgress*>()->value(), 1.0);
        // Up and down are added: 100 + 12,000 = 12,100 bytes, and 12,100 / 1024 is about 11.8 KB.
        QCOMPARE(first->findChild<QLabel*>(u"stats-node-bytes"_s)->text(), u"11.8 KB"_s);
        auto* last = w.world.app().window().findChild<QWidget*>(u"stats-node-9"_s);
        // The tenth row is host-2 with 100 + 3,000 = 3,100 bytes. Its bar is the share of the
        // largest server's 12,100, not of the sum over the servers.
        QCOMPARE(last->findChild<LinearProgress*>()->value(), 3100.0 / 12100.0);
    }

    // Only the fetch started last is shown, and choosing the period already chosen fetches
    // nothing.
    void lastStartedFetchIsShown() {
        StatsWorld w;
        StatsScreen* screen = w.open();
        const int before = w.usageRequests();
        // Segment 1 is the period the screen opens with. The pause gives a needless request time
        // to reach the server before the count is compared.
        QTest::mouseClick(screen->findChild<SegmentedButton*>()->segment(1), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(w.usageRequests(), before);

        constexpr qint64 gb = 1'073'741'824;
        FakeControlPlane& server = w.world.world.server();
        // Answered by the period asked: the two requests may reach the server in either order.
        server.on("GET", "/v1/me/usage", [](const RecordedRequest& request) {
            if (request.query() == "period=30d") {
                // The reply for the period chosen first is held back 400 ms, so it arrives after
                // the one for 90d and would overwrite it if the screen took replies as they come.
                return FakeResponse::json(200, usageReport(1 * gb, -1, u"30d"_s)).after(400ms);
            }
            return FakeResponse::json(200, usageReport(2 * gb, -1, u"90d"_s));
        });
        QTest::mouseClick(screen->findChild<SegmentedButton*>()->segment(2), Qt::LeftButton);
        QTest::mouseClick(screen->findChild<SegmentedButton*>()->segment(3), Qt::LeftButton);
        QCOMPARE(screen->period(), u"90d"_s);
        QTRY_COMPARE_WITH_TIMEOUT(w.text(u"stats-used"_s), u"2.00 GB"_s, 3000);
        // Longer than the 400 ms delay, so the late 30d reply has come in by now and the figure
        // must still be the one for 90d.
        QTest::qWait(600);
        QCOMPARE(w.text(u"stats-used"_s), u"2.00 GB"_s);
        QCOMPARE(w.text(u"stats-used-of"_s), u"in the last 90d"_s);
        const QList<RecordedRequest> usage = server.requestsTo("/v1/me/usage");
        QCOMPARE(usage.size(), before + 2);
        // The requests from index `before` on are the two new ones. They are compared as a set, as
        // their order of arrival is not fixed.
        const QSet<QByteArray> periods{usage[before].query(), usage[before + 1].query()};
        QCOMPARE(periods, (QSet<QByteArray>{"period=30d", "period=90d"}));
    }

    // --- Reached from the tabs ----------------------------------------------------------------

    void tabsOpenTheScreens_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("screen");
        QTest::addRow("settings: speed test")
            << int(MainScreen::settingsTab) << u"settings-speed-test"_s << u"SpeedTestScreen"_s;
        QTest::addRow("account: statistics")
            << int(MainScreen::accountTab) << u"account-stats"_s << u"StatsScreen"_s;
    }
    void tabsOpenTheScreens() {
        QFETCH(int, tab);
        QFETCH(QString, button);
        QFETCH(QString, screen);
        // Both rows use the signed-in world, because the links are reached through the main
        // screen's tabs.
        StatsWorld w;
        w.world.app().window().findChild<MainScreen*>()->_onSelectTab(tab);
        QAbstractButton* link = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Looked up afresh at each turn, since the link may not exist yet when the tab has
                // just been selected.
                link = w.world.app().window().findChild<QAbstractButton*>(button);
                return link && link->isVisible();
            },
            3000));
        QTest::mouseClick(link, Qt::LeftButton);
        Navigator* navigator = Navigator::of(&w.world.app().window());
        QTRY_COMPARE_WITH_TIMEOUT(navigator->top()->objectName(), screen, 2000);
    }
};

// Makes the main function with a QApplication, which the widgets need. The moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ScreensMeasureTest)
#include "tst_screens_measure.moc"
