/*
 * Runs the start-up sequence against scripted services and a virtual clock, so limits of many
 * seconds are tested to the millisecond without waiting. A test fills the script, starts the
 * sequence and then advances the clock, which releases the configuration and the update answers at
 * their set times. The services and the start-up object share that clock, so delays and limits lie
 * on one time line. The phase reached after each advance is the main thing checked.
 */
#include "application/presentation/screens/startup/app_startup.h"

#include <gtest/gtest.h>

#include <deque>

using namespace zelmor;
using Phase = AppStartup::Phase;

namespace {

AppUpdateAnswer closedAnswer()
{
    AppUpdateAnswer a;
    a.maintenanceOn = true;
    a.title = QStringLiteral("Back soon");
    return a;
}

AppUpdateAnswer offerAnswer()
{
    AppUpdateAnswer a;
    a.updateNeeded = true;
    a.version = QStringLiteral("2.0.0");
    return a;
}

// What the scripted start-up does and what it was asked.
struct StartupScript
{
    struct Reply
    {
        qint64 afterMs;
        AppUpdateAnswer answer;
    };

    VirtualClock clock;
    qint64 configMs = 100;
    bool configFails = false;
    bool refused = false;
    // Used from the front, one for each ask. Once the list is empty, an ask gets a blank answer
    // with no delay, so tests that do not care about updates leave it alone.
    std::deque<Reply> replies;
    int asks = 0;
    int freshAsks = 0;
};

// Configuration that takes `configMs` (or throws), and update answers that each arrive after
// their own delay.
class ScriptedStartup final : public AppStartupServices
{
public:
    explicit ScriptedStartup(StartupScript &script)
        : _script(script)
    { }
    QCoro::Task<> initConfig(std::function<void(const QString &)> step) override
    {
        // Reported before the delay, so an error or a time limit during the wait is blamed on this
        // step. The second step is reported only when the wait ends without a failure.
        step(QStringLiteral("loading its parts"));
        co_await _script.clock.delay(_script.configMs);
        if (_script.configFails)
            throw StateError(QStringLiteral("disk gone"));
        step(QStringLiteral("setting the screen up"));
    }
    QCoro::Task<> initTheme() override { co_return; }
    QCoro::Task<bool> deviceRefused() override { co_return bool(_script.refused); }
    QCoro::Task<AppUpdateAnswer> askUpdate(bool fresh) override
    {
        // Counted before the delay, so the counters show asks that were begun, even when their
        // answers have not arrived.
        ++_script.asks;
        _script.freshAsks += fresh ? 1 : 0;
        // A copy, because the entry is popped before the wait and the answer is still needed after
        // it.
        StartupScript::Reply reply = _script.replies.empty() ? StartupScript::Reply { 0, {} } : _script.replies.front();
        if (!_script.replies.empty())
            _script.replies.pop_front();
        co_await _script.clock.delay(reply.afterMs);
        co_return reply.answer;
    }

private:
    StartupScript &_script;
};

class StartupTest : public ::testing::Test
{
protected:
    using Reply = StartupScript::Reply;

    // Each call builds new services over the same script, so a second start-up in one test goes on
    // with the same clock, counters and remaining replies.
    std::unique_ptr<AppStartup> make() { return std::make_unique<AppStartup>(std::make_shared<ScriptedStartup>(script), clock); }

    StartupScript script;
    // Short names for the script's members. They are references, so the script has to be declared
    // above them.
    VirtualClock &clock = script.clock;
    qint64 &configMs = script.configMs;
    bool &configFails = script.configFails;
    bool &refused = script.refused;
    std::deque<Reply> &replies = script.replies;
    int &asks = script.asks;
    int &freshAsks = script.freshAsks;
};

} // namespace

TEST_F(StartupTest, QuickAnswersDecideTheOutcome)
{
    struct Case
    {
        AppUpdateAnswer answer;
        bool refused;
        Phase expected;
    };
    // The last row shows that a refused device wins over a closed service: the phase is blocked,
    // yet the answer is still stored as in the other rows.
    const Case cases[] = {
        { {}, false, Phase::ready },
        { offerAnswer(), false, Phase::stopped },
        { closedAnswer(), false, Phase::stopped },
        { closedAnswer(), true, Phase::blocked },
    };
    for (const auto &c : cases) {
        refused = c.refused;
        replies = { { 1000, c.answer } };
        auto startup = make();
        startup->start();
        EXPECT_EQ(startup->phase(), Phase::settingUp);
        clock.advance(100 + 1000);
        EXPECT_EQ(startup->phase(), c.expected);
        EXPECT_EQ(startup->answer(), c.answer);
    }
}

TEST_F(StartupTest, LateClosingAnswerMovesARunningAppToTheGate)
{
    // The app opens at 3100 ms without an answer. The closing one arrives by 5100 ms and still
    // takes the app from ready to stopped.
    replies = { { 5000, closedAnswer() } };
    auto startup = make();
    startup->start();
    clock.advance(100 + 3000);
    EXPECT_EQ(startup->phase(), Phase::ready) << "no answer within 3 s: the app opens";
    clock.advance(2000);
    EXPECT_EQ(startup->phase(), Phase::stopped);
    EXPECT_TRUE(startup->maintenance());
}

TEST_F(StartupTest, LateOfferIsNotShownNorOnResume)
{
    // Both offers come when the app is already open: the first after the 3 s wait, the second
    // through a resume. Unlike a closing answer, neither may interrupt the user.
    replies = { { 5000, offerAnswer() }, { 0, offerAnswer() } };
    auto startup = make();
    startup->start();
    clock.advance(100 + 5000);
    EXPECT_EQ(startup->phase(), Phase::ready);
    clock.advance(30'000);
    startup->onResumed();
    clock.advance(10);
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(startup->phase(), Phase::ready);
    EXPECT_FALSE(startup->answer().hasSomethingToSay()) << "an offer on resume is not stored";
}

TEST_F(StartupTest, ResumeAsksAgainOnlyThirtySecondsAfterTheLastAsk)
{
    replies = { { 0, {} }, { 0, closedAnswer() }, { 0, {} } };
    auto startup = make();
    startup->start();
    clock.advance(100);
    ASSERT_EQ(startup->phase(), Phase::ready);
    ASSERT_EQ(asks, 1);

    clock.advance(20'000);
    startup->onResumed();
    clock.advance(10);
    EXPECT_EQ(asks, 1) << "20 s after the last ask: no new ask";

    // The clock now stands at 30,110 ms, at least 30,010 ms after the first ask. The resume at
    // 20,100 ms must not have restarted the 30 s count, or only 10,010 ms would have passed and
    // this one would stay silent.
    clock.advance(10'000);
    startup->onResumed();
    clock.advance(10);
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(startup->phase(), Phase::stopped) << "the service closed meanwhile";

    clock.advance(30'000);
    startup->onResumed();
    clock.advance(10);
    EXPECT_EQ(asks, 3);
    EXPECT_EQ(startup->phase(), Phase::ready) << "the service reopened: no user action needed";
}

TEST_F(StartupTest, SlowConfigurationShowsTheNoticeThenGoesOn)
{
    // The notice appears at exactly 20,000 ms and goes away when the configuration ends at 25,000
    // ms. With no reply scripted, the blank answer then lets the app open at once.
    configMs = 25'000;
    auto startup = make();
    startup->start();
    clock.advance(19'999);
    EXPECT_FALSE(startup->slow());
    clock.advance(1);
    EXPECT_TRUE(startup->slow());
    clock.advance(5'000);
    EXPECT_FALSE(startup->slow());
    EXPECT_EQ(startup->phase(), Phase::ready);
}

TEST_F(StartupTest, ConfigurationPastBothLimitsFailsNamingTheStep)
{
    // Failure comes at exactly 110,000 ms, which is 90 s after the slow notice. The configuration
    // would end at 115,000 ms, inside the last advance, so that step proves a failed start-up
    // stays failed.
    configMs = 115'000;
    auto startup = make();
    startup->start();
    clock.advance(109'999);
    EXPECT_EQ(startup->phase(), Phase::settingUp);
    clock.advance(1);
    EXPECT_EQ(startup->phase(), Phase::failed);
    EXPECT_TRUE(startup->failureText().startsWith(QStringLiteral("While loading its parts: TimeoutException")))
        << startup->failureText().toStdString();
    clock.advance(10'000); // the work finishing later changes nothing
    EXPECT_EQ(startup->phase(), Phase::failed);
}

TEST_F(StartupTest, AnErrorInTheSetUpFailsWithTheStepThatRan)
{
    configFails = true;
    auto startup = make();
    startup->start();
    clock.advance(100);
    EXPECT_EQ(startup->phase(), Phase::failed);
    // The text joins the last reported step with the error's own text, here the StateError thrown
    // after the 100 ms delay.
    EXPECT_EQ(startup->failureText(), QStringLiteral("While loading its parts: Bad state: disk gone"));
}

TEST_F(StartupTest, GateAskAgainAndCarryOn)
{
    replies = { { 0, closedAnswer() }, { 0, closedAnswer() }, { 0, {} } };
    auto startup = make();
    startup->start();
    clock.advance(100);
    ASSERT_EQ(startup->phase(), Phase::stopped);
    startup->carryOn();
    EXPECT_EQ(startup->phase(), Phase::stopped) << "a closed service offers no way on";
    startup->askAgain();
    clock.advance(10);
    EXPECT_EQ(startup->phase(), Phase::stopped);
    startup->askAgain();
    clock.advance(10);
    EXPECT_EQ(startup->phase(), Phase::ready);
    // Only the two askAgain() calls ask for a fresh answer; the ask made by start() does not.
    EXPECT_EQ(freshAsks, 2);

    // An offer also stops the start-up, but here carryOn() leads to ready, unlike with the closed
    // service above.
    replies = { { 0, offerAnswer() } };
    auto offered = make();
    offered->start();
    clock.advance(100);
    ASSERT_EQ(offered->phase(), Phase::stopped);
    offered->carryOn();
    EXPECT_EQ(offered->phase(), Phase::ready);
}
