/*
 * Drives the root view controller on virtual time against recording services and checks what it
 * asks of them, and in which order. The fixture puts the services and a link source into the
 * controller's static hooks before a view is made, and the fakes write their calls as short
 * strings into one shared Recorder. A test usually clears the recorder, acts, and compares the
 * whole list, so an extra call fails as surely as a lost one. Delayed work runs when a test
 * advances the clock; links sent through the local socket are awaited in real time instead.
 */
#include "application/presentation/root/deep_link_source.h"
#include "application/presentation/root/my_app_controller.h"

#include "coro_test.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>

using namespace zelmor;

namespace {

// Holds what the fake services were asked to do, along with the switches that steer their answers.
// It belongs to the fixture and outlasts the views, so a test can still look at it after a view is
// gone.
struct Recorder
{
    QStringList calls;
    QList<RootPresenceReport> reports;
    std::optional<QDateTime> sosDeadline;
    bool failDeferred = false;
    bool failAudio = false;
    bool windowSeen = false;
    // Virtual milliseconds that a presence report takes; with 0 it completes inside the call and
    // the clock need not move.
    qint64 reportTakesMs = 0;
    // Reports as they complete, and the quit, in order.
    QStringList leaving;
};

// Records every call of the root view, in order.
class RecordingServices final : public RootServices
{
public:
    explicit RecordingServices(Recorder &r)
        : r(r)
    { }

    // Five pointers to one and the same plain QObject: the tests check only how many the view
    // took, so the holders need no types of their own.
    std::vector<std::shared_ptr<QObject>> takeStateHolders() override
    {
        r.calls << QStringLiteral("take");
        return std::vector<std::shared_ptr<QObject>>(5, std::make_shared<QObject>());
    }
    // Keeps the view's callback for the talk-service test and returns three steps. Each step notes
    // its name before anything is thrown, so the failing second one still shows up in calls, and
    // the third shows that the start went on.
    std::vector<RootStartStep> startOrder(std::function<void(int)> onServiceAction) override
    {
        serviceAction = std::move(onServiceAction);
        std::vector<RootStartStep> steps;
        for (const char *name : { "first", "second", "third" })
            steps.push_back({ QString::fromLatin1(name), [this, name] {
                                 r.calls << QString::fromLatin1(name);
                                 if (QByteArray(name) == "second")
                                     throw StateError(QStringLiteral("second failed"));
                             } });
        return steps;
    }
    void warmUpLocalStore() override { r.calls << QStringLiteral("localStore"); }
    QCoro::Task<> initDeferred() override
    {
        r.calls << QStringLiteral("deferred");
        if (r.failDeferred)
            throw StateError(QStringLiteral("accessories"));
        co_return;
    }
    QCoro::Task<> warmUpAudio() override
    {
        r.calls << QStringLiteral("audio");
        if (r.failAudio)
            throw StateError(QStringLiteral("no sound"));
        co_return;
    }
    bool windowSeen() const override { return r.windowSeen; }
    void heartbeatOnScreen() override { r.calls << QStringLiteral("onScreen"); }
    void heartbeatOffScreen() override { r.calls << QStringLiteral("offScreen"); }
    // The report is noted after the delay, not when it is asked for, so leaving shows the order in
    // which things finished. The delay runs on the clock in force, which the fixture makes the
    // virtual one, and the report is taken by value so that it is still there after the wait.
    QCoro::Task<> reportPresence(RootPresenceReport report) override
    {
        if (r.reportTakesMs > 0)
            co_await Clock::instance().delay(r.reportTakesMs);
        r.reports << report;
        r.leaving << QStringLiteral("report:") + report.availability;
    }
    void quitNow() override { r.leaving << QStringLiteral("quit"); }
    QCoro::Task<> quietSpeech() override
    {
        r.leaving << QStringLiteral("speech");
        co_return;
    }
    std::optional<QDateTime> activeSosDeadline() override { return r.sosDeadline; }
    // Clears the deadline too, so a later activeSosDeadline finds no countdown.
    void discardSosCountdown() override
    {
        r.calls << QStringLiteral("discardSos");
        r.sosDeadline.reset();
    }
    void refreshPermissions() override { r.calls << QStringLiteral("permissions"); }
    void renewSessionIfDueSoon() override { r.calls << QStringLiteral("renew"); }
    void reachabilityResumed() override { r.calls << QStringLiteral("reachResumed"); }
    void reachabilityBackgrounded() override { r.calls << QStringLiteral("reachBackground"); }
    void noteLeaving() override { r.calls << QStringLiteral("leaving"); }
    void stopTelemetry() override { r.calls << QStringLiteral("telemetryStop"); }
    std::optional<ImportedProfileLink> parseImport(const QString &link) override
    {
        if (!link.startsWith(QStringLiteral("zelmor://setup/")))
            return std::nullopt;
        return ImportedProfileLink { link.section(QLatin1Char('/'), 3, 3), QStringLiteral("deep_link") };
    }
    // An event without a source ends in a bare colon, as in "Leave:".
    void sendToSocket(const QString &event, const QString &source) override { r.calls << event + QLatin1Char(':') + source; }
    // Flattens route and query into one comparable string: server_setup with import ABC and source
    // deep_link becomes go:server_setup?ABC&deep_link. Without an import the query is left out of
    // the record.
    void go(const QString &route, const QVariantMap &query) override
    {
        QString call = QStringLiteral("go:") + route;
        if (query.contains(QStringLiteral("import")))
            call += QLatin1Char('?') + query.value(QStringLiteral("import")).toString() + QLatin1Char('&')
                + query.value(QStringLiteral("source")).toString();
        r.calls << call;
    }
    void captureError(std::exception_ptr, const QString &source) override { r.calls << QStringLiteral("error:") + source; }

    std::function<void(int)> serviceAction;

private:
    Recorder &r;
};

class RootViewTest : public ::testing::Test
{
protected:
    RootViewTest()
        : scoped(clock)
    {
        // The process id keeps test programs that run side by side from meeting on one socket.
        links.setServerName(QStringLiteral("zelmor-links-test-%1").arg(QCoreApplication::applicationPid()));
        services = std::make_shared<RecordingServices>(rec);
        MyAppController::useServices(services);
        MyAppController::useLinkSource(&links);
    }
    // The hooks are static while links is a plain member, so both are taken out before the members
    // go; otherwise the controller would keep a pointer to a destroyed link source.
    ~RootViewTest() override
    {
        MyAppController::useServices(nullptr);
        MyAppController::useLinkSource(nullptr);
    }
    // The arguments have to be in place before the view starts. The program name goes first, as on
    // a real command line, because linkIn passes over the first entry. No QML engine builds the
    // view here, so componentComplete is called by hand.
    std::unique_ptr<MyAppController> makeView(QStringList arguments = {})
    {
        links.setArguments(QStringList { QStringLiteral("zelmor") } + arguments);
        auto view = std::make_unique<MyAppController>();
        view->componentComplete();
        return view;
    }
    QStringList callsMatching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &call : rec.calls)
            if (call.startsWith(prefix))
                out << call;
        return out;
    }

    // The order matters: scoped refers to clock and services to rec, so the one referred to is
    // built first and destroyed last.
    VirtualClock clock;
    ScopedClock scoped;
    DeepLinkSource links;
    Recorder rec;
    std::shared_ptr<RecordingServices> services;
};

} // namespace

TEST_F(RootViewTest, startsInOrderAndRunsTheFirstFrameWork)
{
    auto view = makeView();
    // One failing start does not stop the ones after it.
    EXPECT_EQ(
        rec.calls, (QStringList { QStringLiteral("take"), QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third") }));
    EXPECT_EQ(view->stateHolderCount(), 5);

    rec.calls.clear();
    // The deadline is set only after makeView and still leads to go:sos, so the view must not
    // settle the countdown while it is being built.
    rec.sosDeadline = clock.nowUtc().addSecs(30);
    view->firstFrameDrawn();
    // Drawn a second time, yet each call below appears once: the work belongs to the first frame
    // alone.
    view->firstFrameDrawn();
    // Runs what is due now without moving time, which is why the audio warm-up is not in the list
    // yet.
    clock.advance(0);
    EXPECT_EQ(rec.calls,
        (QStringList { QStringLiteral("localStore"), QStringLiteral("deferred"), QStringLiteral("onScreen"), QStringLiteral("go:sos") }));
    ASSERT_EQ(rec.reports.size(), 1);
    EXPECT_EQ(rec.reports[0].reasonCode, QStringLiteral("startup_ready"));
    EXPECT_EQ(rec.reports[0].availability, QStringLiteral("available"));
    EXPECT_TRUE(rec.reports[0].bypassCadence);
    EXPECT_TRUE(rec.reports[0].foreground);
    // Audio warms up 2 s later; its failure is reported on its own.
    rec.failAudio = true;
    // 1999 ms and then 1 ms pin the delay to exactly 2000 ms.
    clock.advance(1999);
    EXPECT_TRUE(callsMatching(QStringLiteral("audio")).isEmpty());
    clock.advance(1);
    EXPECT_EQ(callsMatching(QStringLiteral("audio")), QStringList { QStringLiteral("audio") });
    EXPECT_EQ(callsMatching(QStringLiteral("error:")), QStringList { QStringLiteral("error:audio_warmup") });
}

// The deferred step throws, so the heartbeat, the startup_ready report and the audio warm-up are
// all left out. The 5 s go well past the 2 s audio delay, which shows that the warm-up was never
// set going rather than not yet due.
TEST_F(RootViewTest, aFailingFirstFrameStepSkipsTheRestAndIsReportedOnce)
{
    auto view = makeView();
    rec.calls.clear();
    rec.failDeferred = true;
    view->firstFrameDrawn();
    clock.advance(5000);
    EXPECT_EQ(rec.calls,
        (QStringList { QStringLiteral("localStore"), QStringLiteral("deferred"), QStringLiteral("error:startup_deferred_init") }));
    EXPECT_TRUE(rec.reports.isEmpty());
}

// Presence and heartbeat are judged separately: inactive with no window in sight is "away" to
// others but still beats as on screen, while hidden, also "away", beats as off screen.
TEST_F(RootViewTest, lifecycleMapsToPresenceHeartbeatAndServices)
{
    auto view = makeView();
    struct Case
    {
        const char *state;
        const char *availability;
        bool foreground;
        bool bypass;
        const char *heartbeat;
    };
    const Case cases[] = {
        { "resumed", "available", true, false, "onScreen" },
        { "inactive", "away", false, false, "onScreen" },
        { "hidden", "away", false, false, "offScreen" },
        // Unfocused but in sight: on screen, as the alerts count it.
        { "inactive+seen", "available", true, false, "onScreen" },
        { "paused", "background", false, false, "offScreen" },
        { "detached", "offline", false, true, "offScreen" },
    };
    for (const Case &c : cases) {
        rec.calls.clear();
        rec.reports.clear();
        // "state+seen": that state with a window in sight.
        const QString given = QString::fromLatin1(c.state);
        // The part before the plus sign is what the view is told, so "inactive+seen" sends plain
        // "inactive" and differs only in windowSeen.
        const QString state = given.section(QLatin1Char('+'), 0, 0);
        rec.windowSeen = given.endsWith(QLatin1String("+seen"));
        view->lifecycleChanged(state);
        // reportTakesMs is 0, so the report is complete when lifecycleChanged returns.
        ASSERT_EQ(rec.reports.size(), 1) << c.state;
        const RootPresenceReport &r = rec.reports[0];
        EXPECT_EQ(r.availability, QString::fromLatin1(c.availability)) << c.state;
        EXPECT_EQ(r.foreground, c.foreground) << c.state;
        EXPECT_EQ(r.bypassCadence, c.bypass) << c.state;
        EXPECT_EQ(r.appLifecycle, state);
        EXPECT_EQ(r.reasonCode, QStringLiteral("app_lifecycle_") + state);
        EXPECT_EQ(r.networkQuality, QString::fromLatin1(state == QLatin1String("detached") ? "offline" : "online")) << c.state;
        EXPECT_TRUE(rec.calls.contains(QString::fromLatin1(c.heartbeat))) << c.state;
        // Only coming back refreshes permissions, session and reachability. The other states stop
        // telemetry, even inactive with a window in sight, and only detached counts as leaving.
        const bool resumed = state == QLatin1String("resumed");
        EXPECT_EQ(rec.calls.contains(QStringLiteral("permissions")), resumed) << c.state;
        EXPECT_EQ(rec.calls.contains(QStringLiteral("renew")), resumed) << c.state;
        EXPECT_EQ(rec.calls.contains(QStringLiteral("reachResumed")), resumed) << c.state;
        EXPECT_EQ(rec.calls.contains(QStringLiteral("telemetryStop")), !resumed) << c.state;
        EXPECT_EQ(rec.calls.contains(QStringLiteral("leaving")), state == QLatin1String("detached")) << c.state;
    }
}

// The first quit waits for the "offline" presence to go out (or be queued) while the event loop
// still runs; a report that takes too long holds it back no longer than the limit.
TEST_F(RootViewTest, quittingSendsTheOfflinePresenceBeforeTheLoopEnds)
{
    // A report done at once, one that takes 500 ms, and one ten times over the limit. Each round
    // makes its own view, because a view holds back only its first quit.
    for (const qint64 takes : { qint64(0), qint64(500), MyAppController::leaveLimitMs * 10 }) {
        auto view = makeView();
        rec.leaving.clear();
        rec.calls.clear();
        rec.reportTakesMs = takes;
        QEvent quit(QEvent::Quit);
        // Returning true from an event filter keeps Qt from delivering the event, so the loop runs
        // on and the report can go out.
        EXPECT_TRUE(view->eventFilter(QCoreApplication::instance(), &quit)) << "the first quit is held back";
        // Without a delay the report may already be done inside eventFilter, so only the slower
        // rounds can expect an empty list.
        if (takes > 0) {
            EXPECT_TRUE(rec.leaving.isEmpty()) << takes;
        }
        // Moves just to the moment the quit is due: 500 ms for the 500 ms report, the limit itself
        // for the slow one. A quit that came any later would be missing from the list.
        clock.advance(std::min(takes, MyAppController::leaveLimitMs));
        if (takes <= MyAppController::leaveLimitMs) {
            EXPECT_EQ(rec.leaving, (QStringList { QStringLiteral("report:offline"), QStringLiteral("speech"), QStringLiteral("quit") }))
                << takes;
        } else {
            EXPECT_EQ(rec.leaving, (QStringList { QStringLiteral("speech"), QStringLiteral("quit") }))
                << "a report too slow holds the quit back no longer";
        }
        EXPECT_TRUE(rec.calls.contains(QStringLiteral("leaving")));
        // If this one were held back as well, the quit made by quitNow could never end the
        // program.
        EXPECT_FALSE(view->eventFilter(QCoreApplication::instance(), &quit)) << "the quit it makes itself passes";
        rec.reportTakesMs = 0;
        // Lets the slow report run out while its view still lives: one limit of its ten has
        // passed, nine are left, and ten more cover them.
        clock.advance(MyAppController::leaveLimitMs * 10);
    }
}

// A countdown that ran out up to 5 s ago still opens the sos route: -5000 is the last value that
// does, -5001 the first that is discarded. Virtual time stands still between setting the deadline
// and starting the view, so a single millisecond can decide.
TEST_F(RootViewTest, aPendingCountdownResumesOnTheCountdownScreenAndAStaleOneIsDiscarded)
{
    // Deadline relative to now (ms) -> what a start does. Never straight to the live screen.
    const struct
    {
        qint64 deadlineMs;
        const char *call;
    } cases[] = {
        { 30000, "go:sos" },
        { 0, "go:sos" },
        { -1000, "go:sos" },
        { -5000, "go:sos" },
        { -5001, "discardSos" },
        { -3600 * 1000, "discardSos" },
    };
    for (const auto &c : cases) {
        rec.calls.clear();
        rec.sosDeadline = clock.nowUtc().addMSecs(c.deadlineMs);
        auto started = makeView();
        clock.advance(0);
        // The start also notes "take" and its steps; the filter keeps navigation and discards, so
        // exactly one of the two must have happened.
        const QStringList sos = rec.calls.filter(QRegularExpression(QStringLiteral("^(go:|discardSos)")));
        EXPECT_EQ(sos, QStringList { QString::fromLatin1(c.call) }) << c.deadlineMs;
        // Coming back to the window later does not open it again.
        rec.calls.clear();
        // In the go:sos rows the deadline is still set here, so the view itself must remember that
        // it has already acted on it.
        started->lifecycleChanged(QStringLiteral("resumed"));
        clock.advance(0);
        EXPECT_TRUE(callsMatching(QStringLiteral("go:")).isEmpty()) << c.deadlineMs;
    }

    // A view that is gone navigates nowhere.
    rec.calls.clear();
    rec.sosDeadline = clock.nowUtc().addSecs(5);
    auto gone = makeView();
    // Destroyed before the clock runs, so nothing the start left waiting may act any more.
    gone.reset();
    clock.advance(0);
    EXPECT_TRUE(callsMatching(QStringLiteral("go:")).isEmpty());
}

TEST_F(RootViewTest, setupLinksOpenServerSetupOncePerSelector)
{
    // The flag is passed over and the link behind it used, so ABC is already open when the same
    // link comes in through the socket.
    auto view = makeView({ QStringLiteral("--flag"), QStringLiteral("zelmor://setup/ABC") });
    clock.advance(0);
    // The same link again, now from a later start of the program.
    ASSERT_TRUE(DeepLinkSource::forwardToRunningInstance(
        QStringLiteral("zelmor://setup/ABC"), QStringLiteral("zelmor-links-test-%1").arg(QCoreApplication::applicationPid())));
    ASSERT_TRUE(DeepLinkSource::forwardToRunningInstance(
        QStringLiteral("zelmor://setup/DEF"), QStringLiteral("zelmor-links-test-%1").arg(QCoreApplication::applicationPid())));
    // The socket is real, so this waits in real time, and advance(0) runs whatever the view put on
    // the virtual clock meanwhile. Two calls end the wait: ABC from the arguments and DEF. A
    // wrongly repeated ABC would end it too, and is caught by the full list below.
    zelmor::testing::waitUntil(
        [this] {
            clock.advance(0);
            return callsMatching(QStringLiteral("go:")).size() >= 2;
        },
        3000);
    view->handleLink(QStringLiteral("https://not-a-setup-link"));
    view->handleLink(QStringLiteral("zelmor://setup/XYZ"));
    clock.advance(0);
    EXPECT_EQ(callsMatching(QStringLiteral("go:")),
        (QStringList { QStringLiteral("go:server_setup?ABC&deep_link"), QStringLiteral("go:server_setup?DEF&deep_link"),
            QStringLiteral("go:server_setup?XYZ&deep_link") }));
    // The scheme matches whatever its case, and the link comes back as it was typed. The first
    // entry is the program's own name and is not taken for a link.
    EXPECT_EQ(DeepLinkSource::linkIn({ QStringLiteral("zelmor"), QStringLiteral("ZELMOR:x") }), QStringLiteral("ZELMOR:x"));
    EXPECT_EQ(DeepLinkSource::linkIn({ QStringLiteral("zelmor:as-program-name") }), QString());
}

TEST_F(RootViewTest, backgroundTalkServiceActionsByPosition)
{
    auto view = makeView();
    rec.calls.clear();
    // Through the handler the view gave the talk-service bridge when it started.
    ASSERT_TRUE(services->serviceAction);
    // Six positions give seven calls, so at least one of them makes two.
    for (int position = 0; position <= 5; ++position)
        services->serviceAction(position);
    EXPECT_EQ(rec.calls,
        (QStringList { QStringLiteral("go:ptt"), QStringLiteral("StopRecord:notification"), QStringLiteral("Leave:"),
            QStringLiteral("go:ptt"), QStringLiteral("StartRecord:service"), QStringLiteral("StopRecord:service"),
            QStringLiteral("go:sos") }));
    // A view that is gone handles nothing.
    rec.calls.clear();
    // The services still hold the handler after the view is destroyed, so the handler itself has
    // to notice that and do nothing.
    view.reset();
    services->serviceAction(0);
    EXPECT_TRUE(rec.calls.isEmpty());
}
