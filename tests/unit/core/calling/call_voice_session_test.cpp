/*
 * Drives a CallVoiceSession against FakeCallNeighbours, which counts admissions and audio
 * hand-overs and hands out fake sockets that record their calls as text steps. A test starts the
 * session's coroutines, fires the joined or dropped event by hand or advances the fake clock, then
 * compares the recorded steps with the session's room, link and playback state. Starting a call
 * admits, connects and joins, while the microphone waits until the socket reports the join. Where
 * the admission gate is closed, a start has to be begun without waiting and the gate opened before
 * its result is awaited.
 */
#include "core/calling/call_link.h"
#include "core/calling/call_voice_session.h"
#include "core/ptt/ptt_session_keys.h"

#include "call_fakes.h"
#include "prefs_fixture.h"

using namespace zelmor;
using namespace zelmor::testing;

namespace {

class CallVoiceSessionTest : public PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The name is what the join step carries, so the expected steps read "join call-1 Ana".
        setString(PttSessionKeys::displayName, QStringLiteral("Ana"));
    }

    // Has to stay declared above the session, which is built from it: members are initialised in
    // the order they are declared.
    std::shared_ptr<FakeCallNeighbours> neighbours = std::make_shared<FakeCallNeighbours>();
    CallVoiceSession session { neighbours, prefs, clock };
};

TEST(CallLinkTest, QualityFromTheLinkReadings)
{
    struct Case
    {
        int ice;
        const char *word;
        int reconnects;
        std::optional<qint64> rtt;
        CallQuality quality;
    };
    // The round trip sets the limits for a good link: up to 179 ms is good, 180 to 399 fair, from
    // 400 poor. The word is trimmed and read without regard to case, so " HIGH " is good, and a
    // low or bad word wins over a quick 20 ms. One ice fault or one reconnect makes the link poor
    // whatever the rest says. With neither a word nor a round trip the quality is unknown.
    const Case cases[] = {
        { 0, "good", 0, 150, CallQuality::good },
        { 0, "good", 0, 180, CallQuality::fair },
        { 0, "good", 0, 399, CallQuality::fair },
        { 0, "good", 0, 400, CallQuality::poor },
        { 0, "good", 0, 179, CallQuality::good },
        { 0, "good", 0, std::nullopt, CallQuality::good },
        { 0, " HIGH ", 0, std::nullopt, CallQuality::good },
        { 0, "", 0, std::nullopt, CallQuality::unknown },
        { 0, "Low", 0, 20, CallQuality::poor },
        { 0, "bad", 0, std::nullopt, CallQuality::poor },
        { 1, "good", 0, 20, CallQuality::poor },
        { 0, "good", 1, 20, CallQuality::poor },
    };
    for (const Case &c : cases)
        EXPECT_EQ(callQualityFrom(c.ice, QString::fromLatin1(c.word), c.reconnects, c.rtt), c.quality) << c.word << c.rtt.value_or(-1);
    EXPECT_FALSE(CallLink {}.showsTimer());
    EXPECT_TRUE(CallLink {}.copyWith(CallLinkState::connected).showsTimer());
}

TEST_F(CallVoiceSessionTest, StartAdmitsConnectsJoinsAndOpensTheMicrophoneOnceJoined)
{
    EXPECT_TRUE(runUntilDone(session.start(QStringLiteral("call-1"))));
    FakeCallSocket *socket = neighbours->last();
    ASSERT_TRUE(socket);
    // The start is done before any joined event, so these three steps are all there is at this
    // point.
    EXPECT_EQ(socket->steps,
        QStringList({ QStringLiteral("admit adm-call-1 wss://ops.example.com/rtc/signaling"), QStringLiteral("connect"),
            QStringLiteral("join call-1 Ana") }));
    EXPECT_EQ(neighbours->audioTaken, 1);
    EXPECT_EQ(session.room(), QStringLiteral("call-1"));
    EXPECT_EQ(socket->recordStarts, 0) << "the microphone waits for the join";
    socket->fireJoined();
    // Waiting on a task that is already finished lets the work begun by the join run before the
    // microphone is checked.
    runUntilDone(begin(finishedTask()));
    EXPECT_EQ(socket->recordStarts, 1);
    EXPECT_EQ(neighbours->routeReapplied, 1);
    EXPECT_EQ(session.link().state, CallLinkState::connected);

    // A blank room changes nothing.
    EXPECT_FALSE(runUntilDone(session.start(QStringLiteral("  "))));
    EXPECT_EQ(session.room(), QStringLiteral("call-1"));

    runUntilDone(session.stop());
    // An assertion that ends the test, because the raw socket pointer is read right after it.
    ASSERT_TRUE(neighbours->sockets.first()) << "the old socket goes only once the event loop runs";
    // Skips the three steps compared above. The order matters: the microphone closes before the
    // connection goes, and the socket is disposed of last.
    EXPECT_EQ(socket->steps.mid(3),
        QStringList({ QStringLiteral("mic on"), QStringLiteral("mic off"), QStringLiteral("disconnect"), QStringLiteral("clear"),
            QStringLiteral("dispose") }));
    EXPECT_EQ(neighbours->audioReleased, 1);
    EXPECT_FALSE(session.room());
}

TEST_F(CallVoiceSessionTest, TwoStartsForOneRoomShareOneAdmissionAndSocket)
{
    // The closed gate keeps the first admission pending, so the second start arrives in the middle
    // of it and must join it instead of asking again.
    neighbours->gateOpen = false;
    auto first = begin(session.start(QStringLiteral("call-1")));
    auto second = begin(session.start(QStringLiteral("call-1")));
    neighbours->openGate();
    EXPECT_TRUE(runUntilDone(first));
    EXPECT_TRUE(runUntilDone(second));
    EXPECT_EQ(neighbours->admissions, 1);
    EXPECT_EQ(neighbours->sockets.size(), 1);
}

TEST_F(CallVoiceSessionTest, AStopDuringTheAdmissionInstallsNothing)
{
    neighbours->gateOpen = false;
    auto started = begin(session.start(QStringLiteral("call-1")));
    // The stop finishes while the admission is still held. When the gate opens, the waiting start
    // finds itself overtaken, answers false and makes no socket.
    runUntilDone(session.stop());
    neighbours->openGate();
    EXPECT_FALSE(runUntilDone(started));
    EXPECT_TRUE(neighbours->sockets.isEmpty());
    EXPECT_FALSE(session.room());

    // A start for another room takes the place of the first the same way.
    neighbours->gateOpen = false;
    auto one = begin(session.start(QStringLiteral("call-1")));
    // The newer start wins: the one for call-1 answers false, and only call-2 gets a socket.
    auto two = begin(session.start(QStringLiteral("call-2")));
    neighbours->openGate();
    EXPECT_FALSE(runUntilDone(one));
    EXPECT_TRUE(runUntilDone(two));
    EXPECT_EQ(neighbours->sockets.size(), 1);
    EXPECT_EQ(session.room(), QStringLiteral("call-2"));
}

TEST_F(CallVoiceSessionTest, PrepareJoinsWithTheSoundHeldAndTheMicrophoneClosedUntilTheAnswer)
{
    EXPECT_TRUE(runUntilDone(session.prepare(QStringLiteral("call-1"))));
    FakeCallSocket *socket = neighbours->last();
    ASSERT_TRUE(socket);
    // The sound is held before the connect, so nothing can be heard from a call that is still
    // ringing.
    EXPECT_EQ(socket->steps,
        QStringList({ QStringLiteral("admit adm-call-1 wss://ops.example.com/rtc/signaling"), QStringLiteral("hold sound"),
            QStringLiteral("connect"), QStringLiteral("join call-1 Ana") }));
    socket->fireJoined();
    runUntilDone(begin(finishedTask()));
    // Audio goes to call mode with the answer, not with the preparation, although the join is
    // already through.
    EXPECT_EQ(neighbours->audioTaken, 0);
    EXPECT_EQ(socket->recordStarts, 0) << "joined, but nothing is sent before the answer";
    EXPECT_TRUE(session.playbackHeld());

    // The answer: the sound and the microphone open at once, the audio goes to call mode; no
    // second admission, socket or join.
    EXPECT_TRUE(runUntilDone(session.start(QStringLiteral("call-1"))));
    // The first four steps belong to the preparation. What the answer adds is only these two.
    EXPECT_EQ(socket->steps.mid(4), QStringList({ QStringLiteral("play sound"), QStringLiteral("mic on") }));
    EXPECT_FALSE(session.playbackHeld());
    EXPECT_EQ(neighbours->audioTaken, 1);
    EXPECT_EQ(neighbours->admissions, 1);
    EXPECT_EQ(neighbours->sockets.size(), 1);
}

TEST_F(CallVoiceSessionTest, AnAnswerDuringThePreparationWaitsForItsJoinAndPreparingAgainHoldsNothing)
{
    // The answer comes while the ringing call's admission is still on its way.
    neighbours->gateOpen = false;
    auto prepared = begin(session.prepare(QStringLiteral("call-1")));
    // Begun while the preparation is still waiting at the gate; it has to take over that admission
    // and socket, hence the single join step checked below.
    auto answered = begin(session.start(QStringLiteral("call-1")));
    neighbours->openGate();
    EXPECT_TRUE(runUntilDone(prepared));
    FakeCallSocket *socket = neighbours->last();
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->steps.count(QStringLiteral("join call-1 Ana")), 1);
    EXPECT_FALSE(answered.isDone()) << "the microphone waits for the join";
    socket->fireJoined();
    EXPECT_TRUE(runUntilDone(answered));
    EXPECT_EQ(socket->recordStarts, 1);
    EXPECT_FALSE(session.playbackHeld());
    EXPECT_EQ(neighbours->sockets.size(), 1);

    // A late prepare of the same call (the screen opened again) neither holds the sound nor
    // closes the microphone of the running call.
    EXPECT_TRUE(runUntilDone(session.prepare(QStringLiteral("call-1"))));
    EXPECT_FALSE(session.playbackHeld());
    // The one hold comes from the first preparation; a second would silence a call in progress.
    EXPECT_EQ(socket->steps.count(QStringLiteral("hold sound")), 1);
    EXPECT_EQ(socket->recordStops, 0);
}

TEST_F(CallVoiceSessionTest, AStartMayKeepTheMicrophoneClosedUntilItIsOpened)
{
    // Started this way, the join alone does not begin recording, but the audio is still taken for
    // the call. Opening the microphone is left to a separate call.
    EXPECT_TRUE(runUntilDone(session.start(QStringLiteral("call-1"), true, false)));
    FakeCallSocket *socket = neighbours->last();
    socket->fireJoined();
    runUntilDone(begin(finishedTask()));
    EXPECT_EQ(socket->recordStarts, 0);
    runUntilDone(session.openMicrophone());
    EXPECT_EQ(socket->recordStarts, 1);
    EXPECT_EQ(neighbours->audioTaken, 1);
}

TEST_F(CallVoiceSessionTest, MutedAJoinDoesNotOpenTheMicrophoneAndUnmutingDoes)
{
    EXPECT_TRUE(runUntilDone(session.start(QStringLiteral("call-1"))));
    FakeCallSocket *socket = neighbours->last();
    // Muting before the join has to be remembered until the join arrives, or the microphone would
    // open on a muted user.
    session.setMuted(true);
    socket->fireJoined();
    runUntilDone(begin(finishedTask()));
    EXPECT_EQ(socket->recordStarts, 0);
    session.setMuted(false);
    // Checked without running the event loop: after the join, unmuting starts the recording at
    // once.
    EXPECT_EQ(socket->recordStarts, 1);
}

TEST_F(CallVoiceSessionTest, FailuresEndInAFullStop)
{
    neighbours->grant = false;
    EXPECT_FALSE(runUntilDone(session.start(QStringLiteral("call-1"))));
    // A refused admission ends before a socket is made, which is why the failed connect below
    // still finds exactly one.
    EXPECT_TRUE(neighbours->sockets.isEmpty());

    neighbours->grant = true;
    // The connect fails once the socket exists: everything is taken down and the audio given back.
    neighbours->failConnect = true;
    EXPECT_FALSE(runUntilDone(session.start(QStringLiteral("call-1"))));
    ASSERT_EQ(neighbours->sockets.size(), 1);
    EXPECT_FALSE(session.room());
    EXPECT_EQ(neighbours->audioReleased, 1);
}

TEST_F(CallVoiceSessionTest, TheLinkGoesReconnectingThenFailedAndBack)
{
    EXPECT_TRUE(runUntilDone(session.start(QStringLiteral("call-1"))));
    FakeCallSocket *socket = neighbours->last();
    socket->fireJoined();
    // The reading is only picked up at the next link check. Its 250 ms lies between 180 and 399,
    // so the good link word still gives a fair quality.
    socket->nextReading = LinkReading { LinkQuality::good, LinkRoad::udp, 250, 0.0, true };
    clock.advance(CallVoiceSession::linkCheckMs);
    EXPECT_EQ(session.link(), (CallLink { CallLinkState::connected, CallQuality::fair }));
    EXPECT_EQ(session.reading().roundTripMs, 250);

    socket->fireDropped();
    // The drop shows at once, without waiting for a link check.
    EXPECT_EQ(session.link(), (CallLink { CallLinkState::reconnecting, CallQuality::poor }));
    // Failure is decided at a link check and not by a timer of its own, so the state changes one
    // interval after these 20 seconds.
    clock.advance(20'000);
    EXPECT_EQ(session.link().state, CallLinkState::reconnecting) << "not yet 20 s at the last check";
    clock.advance(CallVoiceSession::linkCheckMs);
    EXPECT_EQ(session.link().state, CallLinkState::failed);
    // Failed is not final: a later join of the same socket brings the link back.
    socket->fireJoined();
    EXPECT_EQ(session.link().state, CallLinkState::connected);

    // Late events of a socket the session let go change nothing.
    runUntilDone(session.stop());
    ASSERT_TRUE(neighbours->sockets.first());
    socket->fireDropped();
    EXPECT_EQ(session.link(), CallLink {});
    // Ten more intervals without a new reading show that the link check ended with the stop.
    const int readings = socket->readings;
    clock.advance(10 * CallVoiceSession::linkCheckMs);
    EXPECT_EQ(socket->readings, readings);
}

} // namespace
