/*
 * Checks how a call is tracked from ringing to its end, against a server, a voice socket and a
 * clock that the tests control. The fixture wires one `OngoingCall` to the voice session, the busy
 * guard, the voice path and the toasts, so a test can begin a call and then look at its effect on
 * each of them. Server answers are set before the step that sends the request, and advancing the
 * virtual clock is what makes the polls fire. Some tests drive the guard or the path alone, with
 * no `OngoingCall` step, to pin down the rules that the joined-up tests build on.
 */
#include "core/account_scope/session_keys.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"

#include "active_server_fixture.h"
#include "call_fakes.h"
#include "recording_socket_holder.h"

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// The room follows from the id, so "c-1" gets "room-c-1", the name the voice session is started
// with elsewhere. The default status is that of a live call; passing "ended" gives the same call
// as the server would report it once over.
CallState callOf(const QString &id, const QString &status = QStringLiteral("answered"))
{
    CallState call;
    call.callId = id;
    call.status = status;
    call.rtcRoom = QStringLiteral("room-") + id;
    return call;
}

// Members are built in the order they are declared and destroyed in reverse. `ongoing` is handed
// the storage, voice, guard, path, toasts and clock, so it has to stay last; `voice` likewise has
// to stay below `neighbours`.
class CallingTest : public ActiveServerFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the lines below write to its secure storage and use
        // its `prefs`.
        ActiveServerFixture::SetUp();
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        // The client holder is shared by the whole process, so it is reset both here and in
        // `TearDown`. The reset comes before the interceptor is added, which keeps one test's
        // server out of the next test's requests.
        CustomerApiClient::instance().reset();
        CustomerApiClient::instance().clientFor(prefs)->addInterceptor(server);
        guard.attach(sharedPrefs);
    }
    void TearDown() override
    {
        // Answers a test held back are let go before the client is reset.
        server->release();
        CustomerApiClient::instance().reset();
    }

    // The tracker's store: the fixture's own, not owned twice.
    std::shared_ptr<SharedPrefsStorageService> sharedPrefs { &prefs, [](SharedPrefsStorageService *) {} };
    std::shared_ptr<CallsServer> server = std::make_shared<CallsServer>();
    std::shared_ptr<FakeCallNeighbours> neighbours = std::make_shared<FakeCallNeighbours>();
    CallVoiceSession voice { neighbours, prefs, clock };
    ActiveCallGuard guard;
    OneVoicePath path;
    AppNotifications toasts { std::make_unique<PresentToastOverlay>(), clock, nullptr };
    OngoingCall ongoing { sharedPrefs, voice, guard, path, toasts, clock };
};

// A channel the talk screen holds, and how often it was left.
struct HeldChannel
{
    // The path reads these fields through callbacks at the moment it asks, so a test can change
    // one after `registerIn` and the path sees the new value.
    bool joined = true;
    QString id = QStringLiteral("ch-7");
    QString name = QStringLiteral("Dispatch");
    int left = 0;

    void registerIn(OneVoicePath &path)
    {
        // The callbacks capture `this`, so the channel must stay alive and in place for as long as
        // the path may call them.
        path.registerChannel(
            [this] { return joined; }, [this] { return name; }, [this] { return id; }, [this]() -> QCoro::Task<> { return leave(this); });
    }
    // A coroutine copies its parameters into its own frame, so the pointer stays valid even if the
    // lambda that started it is gone. Clearing `joined` is what makes a second take find no
    // channel.
    static QCoro::Task<> leave(HeldChannel *channel)
    {
        ++channel->left;
        channel->joined = false;
        co_return;
    }
};

TEST_F(CallingTest, TheGuardFreesOnlyForTheCallItHolds)
{
    // Ending a call while none is held is a plain no-op.
    guard.ended(QStringLiteral("a"));
    EXPECT_EQ(guard.busy(), CallBusyState::free);
    guard.connected(QStringLiteral("b"));
    // The guard holds "b", so the late end of "a" must not free it.
    guard.ended(QStringLiteral("a"));
    EXPECT_EQ(guard.busy(), CallBusyState::inCall);
    EXPECT_FALSE(guard.canStartCall());
    guard.reset();
    EXPECT_TRUE(guard.canStartCall());

    // A second ringing call does not take the first one's place, so its end leaves the first held.
    guard.ringing(QStringLiteral("a"));
    guard.ringing(QStringLiteral("b"));
    EXPECT_EQ(guard.callId(), QStringLiteral("a"));
    guard.ended(QStringLiteral("b"));
    EXPECT_TRUE(guard.shouldOfferAnswer());
    // Connecting the held call moves it from ringing to in call. The ring of "b" that follows
    // neither replaces it nor turns the state back to ringing.
    guard.connected(QStringLiteral("a"));
    guard.ringing(QStringLiteral("b"));
    EXPECT_EQ(guard.busy(), CallBusyState::inCall);
    EXPECT_EQ(guard.callId(), QStringLiteral("a"));
}

// With nothing held, `stillBusy` answers false without a request. Otherwise it asks for the state
// of the held call, and a finished status or a failed request frees the guard.
TEST_F(CallingTest, StillBusyAsksTheServerAboutTheHeldCall)
{
    EXPECT_FALSE(runUntilDone(guard.stillBusy()));
    EXPECT_TRUE(server->seen.isEmpty());

    guard.ringing(QStringLiteral("c-1"));
    server->answer(200, R"({"data": {"call_id": "c-1", "status": "answered"}})");
    // The status "answered" keeps the call held but does not promote it: the guard still counts it
    // as ringing and goes on offering the answer.
    EXPECT_TRUE(runUntilDone(guard.stillBusy()));
    EXPECT_TRUE(guard.shouldOfferAnswer());
    EXPECT_EQ(server->lastPath(), QStringLiteral("/api/customer/v1/calls/c-1/state"));

    server->answer(200, R"({"data": {"call_id": "c-1", "status": "missed"}})");
    EXPECT_FALSE(runUntilDone(guard.stillBusy()));
    EXPECT_TRUE(guard.canStartCall());

    guard.connected(QStringLiteral("c-2"));
    server->answer(503, R"({"error": {"code": "down"}})");
    EXPECT_FALSE(runUntilDone(guard.stillBusy())) << "a server that cannot answer never keeps the user from calling";
    EXPECT_TRUE(guard.canStartCall());

    // A new call that rings while the answer is on its way stays held.
    guard.connected(QStringLiteral("c-3"));
    server->hold = true;
    auto asked = begin(guard.stillBusy());
    ASSERT_TRUE(waitUntil([&] { return server->held.size() == 1; }));
    // The question about "c-3" is already on its way when "c-4" takes its place. Freeing the guard
    // on the late "ended" without comparing ids would drop a call that is still ringing.
    guard.reset();
    guard.ringing(QStringLiteral("c-4"));
    server->answer(200, R"({"data": {"call_id": "c-3", "status": "ended"}})");
    server->release();
    // The result speaks for "c-3", the call that was asked about, so it is false although the
    // guard now holds "c-4".
    EXPECT_FALSE(runUntilDone(asked));
    EXPECT_EQ(guard.callId(), QStringLiteral("c-4"));
}

TEST_F(CallingTest, TheHeldCallIsEndedOnTheServerWhenItsAccountGoes)
{
    // Nothing held: nothing sent.
    runUntilDone(guard.endHeldCall());
    EXPECT_TRUE(server->seen.isEmpty());

    // A ringing call and a connected one are ended through the same request. The id can be used
    // again in the second pass because the first one left the guard free.
    for (const bool ringing : { true, false }) {
        SCOPED_TRACE(ringing ? "ringing" : "up");
        if (ringing)
            guard.ringing(QStringLiteral("c-1"));
        else
            guard.connected(QStringLiteral("c-1"));
        server->answer(200, R"({"data": {"call_id": "c-1", "status": "rejected"}})");
        runUntilDone(guard.endHeldCall());
        EXPECT_EQ(server->lastPath(), QStringLiteral("/api/customer/v1/calls/c-1/end"));
        EXPECT_TRUE(guard.canStartCall());
    }

    // A server that cannot be reached still frees the guard.
    guard.ringing(QStringLiteral("c-2"));
    server->answer(503, R"({"error": {"code": "down"}})");
    runUntilDone(guard.endHeldCall());
    EXPECT_EQ(server->lastPath(), QStringLiteral("/api/customer/v1/calls/c-2/end"));
    EXPECT_TRUE(guard.canStartCall());
}

TEST_F(CallingTest, TheVoiceIsTakenFromAHeldChannelAndGivenBackOnce)
{
    HeldChannel channel;
    // A blank id counts as no channel, even with `joined` true: nothing is left and nothing is
    // returned.
    channel.id = QStringLiteral("  ");
    channel.registerIn(path);
    EXPECT_FALSE(runUntilDone(path.takeTheVoiceForACall()));
    EXPECT_EQ(channel.left, 0);

    channel.id = QStringLiteral("ch-7");
    // A blank name falls back to the id, so both fields of the `LeftChannel` below read "ch-7".
    channel.name = QStringLiteral("  ");
    const auto left = runUntilDone(path.takeTheVoiceForACall());
    EXPECT_EQ(left, (LeftChannel { QStringLiteral("ch-7"), QStringLiteral("ch-7") }));
    EXPECT_EQ(channel.left, 1);
    EXPECT_FALSE(runUntilDone(path.takeTheVoiceForACall())) << "no channel is held any more";
    // The failed take just above does not wipe the remembered channel. `theCallEnded` hands it
    // back and forgets it, which is why the second call returns nothing.
    EXPECT_EQ(path.theCallEnded(), left);
    EXPECT_FALSE(path.theCallEnded());

    path.unregisterChannel();
    EXPECT_FALSE(runUntilDone(path.takeTheVoiceForACall()));
}

TEST(OneVoicePathTextsTest, TheTextsWhereThePathsMeet)
{
    EXPECT_EQ(OneVoicePath::leftForACall(QStringLiteral("Dispatch")), QStringLiteral("Left Dispatch to take this call"));
    EXPECT_EQ(OneVoicePath::goBackTo(QStringLiteral("Dispatch")), QStringLiteral("Go back to Dispatch?"));
    EXPECT_EQ(OneVoicePath::joinWhileOnACallQuestion(QStringLiteral("a channel")),
        QStringLiteral("You are on a call. Joining a channel will end it."));
    EXPECT_EQ(OneVoicePath::swapChannelsQuestion(QStringLiteral("A"), QStringLiteral("B")),
        QStringLiteral("You are on A. Joining B will leave it."));
    EXPECT_EQ(OneVoicePath::answerWhileOnAChannelQuestion(QStringLiteral("A")),
        QStringLiteral("Taking this call means leaving A. You are offered it back when the call ends."));
    // A blank name turns into the general "a channel", and a padded one is trimmed, so " Field "
    // reads "Field".
    EXPECT_EQ(OneVoicePath::whyNotACallRightNow(QStringLiteral(" ")),
        QStringList({ QStringLiteral("I am in a channel."), QStringLiteral("I cannot take a call right now."),
            QStringLiteral("I will call you when I leave the channel.") }));
    EXPECT_EQ(OneVoicePath::whyNotACallRightNow(QStringLiteral(" Field ")).first(), QStringLiteral("I am in Field."));
}

TEST_F(CallingTest, TheClockAndTheNoticeLine)
{
    // The hour part appears from 3600 seconds on and is not padded, while minutes and seconds keep
    // two digits. For example, 3725 is 3600 + 2 * 60 + 5, which gives "1:02:05".
    const std::pair<qint64, const char *> cases[] = { { 0, "00:00" }, { 65, "01:05" }, { 307, "05:07" }, { 3599, "59:59" },
        { 3600, "1:00:00" }, { 3725, "1:02:05" }, { 3729, "1:02:09" }, { 36000, "10:00:00" } };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(OngoingCall::clock(seconds), QString::fromLatin1(text)) << seconds;

    EXPECT_EQ(ongoing.noticeLine(), QStringLiteral("00:00"));
    ongoing.began(callOf(QStringLiteral("c-1")));
    clock.advance(65'000);
    ongoing.setMuted(true);
    EXPECT_EQ(ongoing.noticeLine(), QStringLiteral("01:05 · Microphone off"));
    ongoing.setMuted(false);
    // The 65 seconds from before and these 3660 make 3725, so time spent muted counts towards the
    // length of the call.
    clock.advance(3'660'000);
    EXPECT_EQ(ongoing.noticeLine(), QStringLiteral("1:02:05"));
    server->answer(200, R"({"data": {"call_id": "c-1", "status": "ended"}})");
    runUntilDone(ongoing.hangUp());
}

TEST_F(CallingTest, BeganTwiceKeepsTheClockTheMuteAndOnePoll)
{
    // The voice is started first, so that muting has a live socket whose recording stops can be
    // counted.
    ASSERT_TRUE(runUntilDone(voice.start(QStringLiteral("room-c-1"))));
    FakeCallSocket *socket = neighbours->last();
    server->answer(200, R"({"data": {"call_id": "c-1", "status": "answered"}})");
    ongoing.began(callOf(QStringLiteral("c-1")));
    EXPECT_EQ(guard.busy(), CallBusyState::inCall);
    const auto startedAt = ongoing.startedAt();
    ongoing.setMuted(true);
    ongoing.setMuted(true);
    EXPECT_EQ(socket->recordStops, 1) << "muting twice mutes once";
    // Time has to pass before the second `began`; otherwise a clock that wrongly started again
    // would show the same `startedAt`.
    clock.advance(1'000);
    ongoing.began(callOf(QStringLiteral("c-1")));
    EXPECT_EQ(ongoing.startedAt(), startedAt);
    EXPECT_TRUE(ongoing.muted());
    // Three intervals must give three requests. A second poll timer left by the repeated `began`
    // would push the count higher.
    clock.advance(OngoingCall::pollMs * 3);
    EXPECT_EQ(server->count(QStringLiteral("/state")), 3);

    // A poll that reports the call dropped ends it everywhere.
    server->answer(200, R"({"data": {"call_id": "c-1", "status": "dropped"}})");
    // This fourth poll brings the end. The three further intervals below leave the count at 4,
    // which shows that the timer really stopped.
    clock.advance(OngoingCall::pollMs);
    EXPECT_FALSE(ongoing.current());
    EXPECT_FALSE(ongoing.callId());
    EXPECT_TRUE(guard.canStartCall());
    EXPECT_FALSE(voice.room());
    EXPECT_FALSE(ongoing.isPolling());
    clock.advance(OngoingCall::pollMs * 3);
    EXPECT_EQ(server->count(QStringLiteral("/state")), 4);
}

TEST_F(CallingTest, PollsNeverOverlapAndAnOldAnswerIsDropped)
{
    ongoing.began(callOf(QStringLiteral("c-1")));
    server->hold = true;
    clock.advance(OngoingCall::pollMs);
    ASSERT_TRUE(waitUntil([&] { return server->held.size() == 1; }));
    clock.advance(OngoingCall::pollMs * 5);
    // The condition never holds, so this is just a short wait that gives a wrongly sent second
    // poll time to reach the server.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(server->count(QStringLiteral("/state")), 1) << "a slow line holds the next poll back";
    EXPECT_EQ(server->mostInFlight, 1);

    // The call ended and another began before the old answer came: it changes nothing.
    runUntilDone(ongoing.ended(QStringLiteral("c-1")));
    ongoing.began(callOf(QStringLiteral("c-2")));
    // The answer concerns "c-1" while "c-2" is the current call. Taken without a look at which
    // call was asked about, its "ended" would end the wrong one.
    server->answer(200, R"({"data": {"call_id": "c-1", "status": "ended"}})");
    // Holding is switched off before the release, so that the `hangUp` at the end of the test is
    // not held back as well.
    server->hold = false;
    server->release();
    ASSERT_TRUE(waitUntil([&] { return server->inFlight == 0; }));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(ongoing.callId(), QStringLiteral("c-2"));
    EXPECT_EQ(guard.callId(), QStringLiteral("c-2"));
    server->answer(200, R"({"data": {"call_id": "c-2", "status": "ended"}})");
    runUntilDone(ongoing.hangUp());
}

TEST_F(CallingTest, HowEverTheCallEndsTheChannelIsOfferedBackOnce)
{
    HeldChannel channel;
    channel.registerIn(path);
    ongoing.began(callOf(QStringLiteral("c-1")));
    // Taking the voice leaves Dispatch and makes the path remember it; that memory is what the end
    // of the call turns into an offer.
    ASSERT_TRUE(runUntilDone(path.takeTheVoiceForACall()));

    server->answer(200, R"({"data": {"call_id": "c-1", "status": "ended"}})");
    runUntilDone(ongoing.hangUp());
    EXPECT_EQ(server->count(QStringLiteral("/c-1/end")), 1);
    EXPECT_EQ(toastTexts(toasts), QStringList({ QStringLiteral("Go back to Dispatch?") }));
    // The steps below do not advance the clock, so the toast does not time out while this pointer
    // is in use.
    AppToast *offer = toasts.visibleToasts().front();
    EXPECT_EQ(offer->actionLabel(), QStringLiteral("Rejoin"));
    EXPECT_EQ(offer->durationMs(), OngoingCall::offerMs);
    EXPECT_EQ(offer->key(), QStringLiteral("offer-channel-back"));

    // The call screen's own finish, or the server's word, comes after: nothing more is offered.
    runUntilDone(ongoing.ended(QStringLiteral("c-1")));
    ongoing.heard(callOf(QStringLiteral("c-1"), QStringLiteral("ended")));
    // A second offer could show up as a repeat of the same toast instead of a new one, so both the
    // repeat count and the number of toasts are checked.
    EXPECT_EQ(offer->repeatCount(), 1);
    EXPECT_EQ(toastTexts(toasts).size(), 1);

    // The button does not join by itself here: it puts the channel's id on the path as the channel
    // to go back to.
    offer->runAction();
    EXPECT_EQ(path.offerChannelBack(), QStringLiteral("ch-7"));
}

TEST_F(CallingTest, EndedWithoutACallFreesTheGuardAndStopsTheVoice)
{
    // `began` is never called for "c-9", so `ongoing` has no current call. `ended` must still free
    // the guard and close the prepared room, and with no channel left for the call it offers
    // nothing.
    ASSERT_TRUE(runUntilDone(voice.prepare(QStringLiteral("room-c-9"))));
    guard.ringing(QStringLiteral("c-9"));
    runUntilDone(ongoing.ended(QStringLiteral("c-9")));
    EXPECT_TRUE(guard.canStartCall());
    EXPECT_FALSE(voice.room());
    EXPECT_TRUE(toastTexts(toasts).isEmpty());

    // With no call held a hang-up sends nothing; quitting during a call sends its end once.
    runUntilDone(ongoing.hangUp());
    EXPECT_TRUE(server->seen.isEmpty());
    ongoing.began(callOf(QStringLiteral("c-10")));
    server->answer(200, R"({"data": {"call_id": "c-10", "status": "ended"}})");
    runUntilDone(ongoing.endBeforeQuit());
    runUntilDone(ongoing.endBeforeQuit());
    EXPECT_EQ(server->count(QStringLiteral("/c-10/end")), 1);

    // The end request failing still ends the call here.
    server->answer(500, "down", true);
    runUntilDone(ongoing.hangUp());
    EXPECT_FALSE(ongoing.callId());
    EXPECT_TRUE(guard.canStartCall());
}

} // namespace
