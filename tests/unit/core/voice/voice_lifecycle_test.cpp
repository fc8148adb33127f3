/*
 * Drives a voice join through its phases on a virtual clock and checks which steps are taken,
 * refused or seen as stalled. beginAttempt() hands out a number, enter() moves the phase if that
 * number is still current, and endAttempt() returns to idle. The timeline holds the steps of the
 * current attempt, timed from its beginning, while VoiceTrace also keeps the refused ones. The
 * last test needs no lifecycle: it feeds finished snapshots to SessionWholeness and reads the
 * first thing found missing.
 */
#include "core/voice/voice_lifecycle.h"

#include "core/services/audio/voice_trace.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

class VoiceLifecycleTest : public ::testing::Test
{
protected:
    // The trace is shared by the whole process. Without the reset, eventsNamed() would count
    // records left by earlier tests.
    void SetUp() override { VoiceTrace::resetForTests(); }
    // Walks the pairs and returns the first match. A missing key gives an invalid QVariant, which
    // reads as 0 or an empty text, so a comparison with 0 would not prove that the key is there.
    static QVariant field(const VoiceTrace::Record &record, const char *key)
    {
        for (const auto &[k, v] : record)
            if (k == QLatin1String(key))
                return v;
        return {};
    }
    static int eventsNamed(const char *what)
    {
        int n = 0;
        for (const auto &record : VoiceTrace::recent())
            n += field(record, "what").toString() == QLatin1String(what);
        return n;
    }
    // Must stay first: `scoped` and `lifecycle` take this clock in their initialisers, and members
    // are built in the order they are declared.
    VirtualClock clock;
    ScopedClock scoped { clock };
    VoiceLifecycle lifecycle { clock };
};

} // namespace

TEST_F(VoiceLifecycleTest, AttemptsNumberJoinsAndRefuseStaleSteps)
{
    EXPECT_EQ(lifecycle.sinceAttemptBegan(), 0);
    // _move() takes no attempt number, so it changes the phase without the stale check. With no
    // attempt begun there is no start to measure from, and the step is stamped 0.
    lifecycle._move(VoicePhase::failed, QStringLiteral("joinRoom"), QStringLiteral("no answer"));
    EXPECT_EQ(lifecycle.timeline().last().atMs, 0);

    const int first = lifecycle.beginAttempt(QStringLiteral("joinRoom"), QStringLiteral("asked to join ops"));
    // Beginning again while the first attempt is still pending takes the next number and starts
    // the timeline over: one entry is left, and the failed step from above is gone too.
    const int second = lifecycle.beginAttempt(QStringLiteral("joinRoom"), QStringLiteral("asked to join ops"));
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(lifecycle.timeline().size(), 1);
    EXPECT_EQ(lifecycle.phase(), VoicePhase::admissionPending);

    clock.advance(1500);
    EXPECT_TRUE(lifecycle.enter(VoicePhase::deviceLoading, second, QStringLiteral("answer arrived")));
    const QDateTime began = lifecycle.phaseBeganAt();
    clock.advance(10);
    // The number of the first attempt is out of date. The step is refused, and phase, phase start
    // and timeline stay as they were; just a trace record is added.
    EXPECT_FALSE(lifecycle.enter(VoicePhase::ready, first, QStringLiteral("completed")));
    EXPECT_EQ(lifecycle.phase(), VoicePhase::deviceLoading);
    EXPECT_EQ(lifecycle.phaseBeganAt(), began);
    ASSERT_EQ(lifecycle.timeline().size(), 2);
    // enter() is given no owner and writes "join" itself, unlike beginAttempt(), which records the
    // caller's "joinRoom".
    EXPECT_EQ(
        lifecycle.timeline()[1], (VoiceStep { VoicePhase::deviceLoading, 1500, QStringLiteral("join"), QStringLiteral("answer arrived") }));
    EXPECT_EQ(eventsNamed("lifecycle.stale_step"), 1);

    const auto stale = VoiceTrace::recent().last();
    EXPECT_EQ(field(stale, "attempt").toInt(), first);
    EXPECT_EQ(field(stale, "now").toInt(), second);
    // The refused step wrote the last record, so the accepted move to deviceLoading is the one
    // before it.
    const auto moved = VoiceTrace::recent()[VoiceTrace::recent().size() - 2];
    EXPECT_EQ(field(moved, "from").toString(), QStringLiteral("admissionPending"));
    EXPECT_EQ(field(moved, "to").toString(), QStringLiteral("deviceLoading"));
    EXPECT_EQ(field(moved, "at_ms").toLongLong(), 1500);

    // The elapsed time is 1500 + 10 = 1510 ms, as the clock also ran on before the refused step.
    // Comparing the whole text fixes the order of the members as well as their values.
    EXPECT_EQ(QString::fromUtf8(*VoiceTrace::encode(lifecycle.toJson())),
        QStringLiteral(R"({"attempt":2,"phase":"deviceLoading","since_attempt_began_ms":1510,"timeline":[)"
                       R"({"phase":"admissionPending","at_ms":0,"owner":"joinRoom","why":"asked to join ops"},)"
                       R"({"phase":"deviceLoading","at_ms":1500,"owner":"join","why":"answer arrived"}]})"));
}

TEST_F(VoiceLifecycleTest, EndingAnAttemptMakesItsLateStepsStale)
{
    const int building = lifecycle.beginAttempt(QStringLiteral("joinRoom"), QStringLiteral("asked to join ops"));
    // Ending an attempt that is still building uses up a number. If the join had number n, the
    // current one is now n + 1, so its late step with n is refused and the next beginAttempt()
    // returns n + 2.
    lifecycle.endAttempt(QStringLiteral("leaveChannel"), QStringLiteral("left the channel"));
    EXPECT_EQ(lifecycle.phase(), VoicePhase::idle);
    EXPECT_FALSE(lifecycle.isProgressing());
    EXPECT_FALSE(lifecycle.enter(VoicePhase::deviceLoading, building, QStringLiteral("answer arrived")));
    EXPECT_EQ(lifecycle.phase(), VoicePhase::idle);
    EXPECT_EQ(lifecycle.beginAttempt(QStringLiteral("joinRoom"), QStringLiteral("asked again")), building + 2);

    // Leaving a finished join numbers nothing: no step of it is still to come.
    const int finished = lifecycle.attempt();
    lifecycle.enter(VoicePhase::ready, finished, QStringLiteral("completed"));
    lifecycle.endAttempt(QStringLiteral("leaveChannel"), QStringLiteral("left the channel"));
    EXPECT_EQ(lifecycle.attempt(), finished);
    EXPECT_EQ(lifecycle.phase(), VoicePhase::idle);
}

// A phase counts as progressing until its own limit is reached. For admissionPending that is 20 s:
// at 19,999 ms it is still building, at 20,000 ms it has stalled.
TEST_F(VoiceLifecycleTest, BuildingPhasesStallAtTheirLimit)
{
    const int attempt = lifecycle.beginAttempt(QStringLiteral("joinRoom"), QStringLiteral("asked to join ops"));
    clock.advance(19'999);
    EXPECT_TRUE(lifecycle.isProgressing());
    EXPECT_EQ(lifecycle.whatIsMissing(), QStringLiteral("still_building"));
    clock.advance(1);
    EXPECT_FALSE(lifecycle.isProgressing());
    // A stalled join is still a join: isJoining() stays true while isProgressing() has turned
    // false.
    EXPECT_TRUE(lifecycle.isJoining());
    EXPECT_EQ(lifecycle.whatIsMissing(), QStringLiteral("stalled_at_admissionPending"));

    lifecycle.enter(VoicePhase::capturePreparing, attempt, QStringLiteral("audio arrangement set"));
    clock.advance(40'000);
    // Entering the same phase again is a move too and restarts its time. By the check below 80 s
    // have passed in capturePreparing, but 40 s since this move; 5 s more reach the 45 s limit.
    lifecycle.enter(VoicePhase::capturePreparing, attempt, QStringLiteral("microphone permission"));
    clock.advance(40'000);
    EXPECT_TRUE(lifecycle.isProgressing()); // the second move restarted the 45 s limit
    clock.advance(5'000);
    EXPECT_EQ(lifecycle.whatIsMissing(), QStringLiteral("stalled_at_capturePreparing"));

    // Phases outside the building ones are not progressing even at the moment they are entered,
    // and each has a fixed word for what is missing.
    const std::pair<VoicePhase, const char *> settled[] = {
        { VoicePhase::idle, "session" },
        { VoicePhase::ready, "nothing" },
        { VoicePhase::degradedSend, "send" },
        { VoicePhase::degradedReceive, "receive" },
        { VoicePhase::recovering, "session" },
        { VoicePhase::leaving, "nothing_wanted" },
        { VoicePhase::failed, "session" },
    };
    for (const auto &[phase, word] : settled) {
        lifecycle._move(phase, QStringLiteral("test"), QString());
        EXPECT_FALSE(lifecycle.isProgressing());
        EXPECT_EQ(lifecycle.whatIsMissing(), QLatin1String(word)) << voicePhaseText(phase).toStdString();
    }
}

TEST(SessionWholeness, NamesTheFirstThingLost)
{
    const std::optional<QString> ops = QStringLiteral("ops");
    struct Case
    {
        SessionWholeness snapshot;
        const char *lost;
    };
    // The third member is the channel the session is in, the fourth the wanted one. A missing or
    // blank wanted channel wins over the other losses, and the comparison is case-sensitive, so
    // "Ops" is not "ops". The last flag counts just when the one before it is set: false, false
    // loses nothing, but true, false loses the stream.
    const Case cases[] = {
        { { VoicePhase::leaving, false, std::nullopt, std::nullopt, false, false, false, false }, "nothing_wanted" },
        { { VoicePhase::idle, true, ops, QStringLiteral("  "), true, true, true, true }, "nothing_wanted" },
        { { VoicePhase::idle, false, std::nullopt, ops, false, false, false, false }, "session" },
        { { VoicePhase::ready, false, ops, ops, true, true, true, true }, "connection" },
        { { VoicePhase::ready, true, ops, QStringLiteral("Ops"), true, true, true, true }, "channel" },
        { { VoicePhase::ready, true, std::nullopt, ops, true, true, true, true }, "channel" },
        { { VoicePhase::recovering, true, ops, ops, true, true, true, true }, "session" },
        { { VoicePhase::failed, true, ops, ops, true, true, true, true }, "session" },
        { { VoicePhase::degradedReceive, true, ops, ops, true, true, true, true }, "receive" },
        { { VoicePhase::degradedSend, true, ops, ops, true, true, true, true }, "send" },
        { { VoicePhase::ready, true, ops, ops, false, true, true, true }, "send_transport" },
        { { VoicePhase::ready, true, ops, ops, true, false, true, true }, "receive_transport" },
        { { VoicePhase::ready, true, ops, ops, true, true, false, false }, "nothing" },
        { { VoicePhase::ready, true, ops, ops, true, true, true, false }, "stream" },
        { { VoicePhase::ready, true, ops, ops, true, true, true, true }, "nothing" },
        { { VoicePhase::deviceLoading, true, ops, ops, true, true, true, true }, "still_building" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.snapshot.whatWasLost(), QLatin1String(c.lost));
        // The prefix covers both "nothing" and "nothing_wanted": a session nobody wants has lost
        // nothing either.
        EXPECT_EQ(c.snapshot.lostNothing(), QByteArray(c.lost).startsWith("nothing"));
    }
}
