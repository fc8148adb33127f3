// The call screen's state against the call endpoints of a scripted server, a fake media session
// and virtual time.
#include "application/presentation/screens/calling/call_screen_controller.h"
#include "core/account_scope/session_keys.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_notifications.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/helper/errors/errors.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/notice_route.h"

#include "../../../../core/calling/call_fakes.h"
#include "active_server_fixture.h"
#include "recording_socket_holder.h"

#include <QSignalSpy>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Plays and stops go into one list in the order they happen, so a test can count either kind.
class RecordedSounds final : public CallScreenSounds
{
public:
    QStringList played;
    void playRingtone() override { played << QStringLiteral("ringtone"); }
    void stopRingtone() override { played << QStringLiteral("stop ringtone"); }
    void playRingback() override { played << QStringLiteral("ringback"); }
    void stopRingback() override { played << QStringLiteral("stop ringback"); }
    void playConnected() override { played << QStringLiteral("connected"); }
    void playEnded() override { played << QStringLiteral("ended"); }
    // Matches whole entries, so counting "ringback" leaves out "stop ringback".
    [[nodiscard]] int count(const char *what) const { return int(played.count(QString::fromLatin1(what))); }
};

class TwoOutputs final : public CallOutputs
{
public:
    AudioRoute route = AudioRoute::speaker;
    QList<AudioOutputOption> options { { AudioRoute::speaker, QStringLiteral("Loudspeaker"), std::nullopt },
        { AudioRoute::wired, QStringLiteral("Headset"), QStringLiteral("hs-1") } };
    QList<AudioOutputOption> chosen;
    [[nodiscard]] AudioRoute currentRoute() const override { return route; }
    QCoro::Task<QList<AudioOutputOption>> outputs() override
    {
        QList<AudioOutputOption> copy = options;
        co_return copy;
    }
    QCoro::Task<> choose(AudioOutputOption option) override
    {
        chosen << option;
        // The route follows the choice, so the next currentRoute() reports it. The loudspeaker
        // toggle needs this to find its way back.
        route = option.route;
        co_return;
    }
    // The callback is dropped, so a screen is not told when options change. A test that changes
    // them opens a new screen.
    void watch(QObject *, std::function<void()>) override { }
};

struct HeldChannel
{
    bool joined = true;
    int left = 0;
    void registerIn(OneVoicePath &path)
    {
        // The path asks through these functions each time, so it sees joined turn false as soon as
        // the channel is left. They hold a pointer to this object, which must stay alive while
        // they can be called.
        path.registerChannel([this] { return joined; }, [] { return QStringLiteral("Dispatch"); }, [] { return QStringLiteral("ch-7"); },
            [this]() -> QCoro::Task<> { return leave(this); });
    }
    // A static coroutine that takes the channel as a parameter: parameters are kept in the
    // coroutine's own frame, while the captures of a coroutine lambda live only as long as the
    // lambda object.
    static QCoro::Task<> leave(HeldChannel *channel)
    {
        ++channel->left;
        channel->joined = false;
        co_return;
    }
};

// The extra text goes in right after the closing quote of the status, so it must start with a
// comma. For example, "declined" with `, "outgoing": true` gives `"status": "declined",
// "outgoing": true}}`.
QByteArray stateBody(const char *status, const char *extra = "")
{
    return QByteArray(R"({"data": {"call_id": "c-1", "rtc_room": "room-c-1", "peer_id": 0, "peer_name": "Ana Maria", "status": ")") + status
        + "\"" + extra + "}}";
}

// Uses the same call id, name and room as stateBody(), so that the scripted replies belong to the
// opened call. A reply for another id is refused, as BadInputChangesNothing shows.
CallState ringing(bool outgoing)
{
    CallState call;
    call.callId = QStringLiteral("c-1");
    call.status = QStringLiteral("ringing");
    call.outgoing = outgoing;
    call.peerName = QStringLiteral("Ana Maria");
    call.rtcRoom = QStringLiteral("room-c-1");
    return call;
}

class CallScreenTest : public ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        CustomerApiClient::instance().reset();
        CustomerApiClient::instance().clientFor(prefs)->addInterceptor(server);
        guard.attach(sharedPrefs);
        // The guard, path and toasts are the fixture's own, but the call notifications are shared
        // by the process, and a press left there could reach the next screen.
        CallNotifications::instance().clearPressed();
    }
    void TearDown() override
    {
        // The screen goes first because it was given plain pointers to the fixture's objects. Held
        // requests are then released, before the client they run on is reset.
        screen.reset();
        server->release();
        CustomerApiClient::instance().reset();
    }

    CallScreenController &open(const CallState &call, bool incoming)
    {
        CallScreenController::Dependencies deps;
        deps.prefs = sharedPrefs;
        deps.voice = &voice;
        deps.ongoing = &ongoing;
        deps.guard = &guard;
        deps.voicePath = &path;
        deps.toasts = &toasts;
        deps.notices = &CallNotifications::instance();
        deps.clock = &clock;
        deps.sounds = sounds;
        deps.outputs = outputs;
        // A second open() in a test builds the new screen first and then destroys the old one, so
        // a reference from an earlier open() must not be used afterwards.
        screen = std::make_unique<CallScreenController>(deps);
        screen->start(call, incoming);
        return *screen;
    }
    // One poll tick and its answer.
    void poll(qint64 ms = CallScreenController::ringingPollMs)
    {
        // Counted before the clock moves, since the request may go out during the advance.
        const int before = int(server->seen.size());
        clock.advance(ms);
        // A larger count proves that a new request was sent, and inFlight at zero that it was
        // answered. This cannot succeed while the server holds its replies.
        ASSERT_TRUE(waitUntil([&] { return server->seen.size() > before && !server->inFlight; }));
        settle();
    }
    static void settle()
    {
        // The condition is never true, so this waits out its full limit and lets queued work run.
        // Use it where there is no single condition to wait for.
        waitUntil([] { return false; }, 30);
    }
    [[nodiscard]] FakeCallSocket *socket() const { return neighbours->last(); }

    std::shared_ptr<SharedPrefsStorageService> sharedPrefs { &prefs, [](SharedPrefsStorageService *) {} };
    std::shared_ptr<CallsServer> server = std::make_shared<CallsServer>();
    std::shared_ptr<FakeCallNeighbours> neighbours = std::make_shared<FakeCallNeighbours>();
    CallVoiceSession voice { neighbours, prefs, clock };
    ActiveCallGuard guard;
    OneVoicePath path;
    AppNotifications toasts { std::make_unique<PresentToastOverlay>(), clock, nullptr };
    // Members are built in the order they are declared, and this one needs the prefs, voice,
    // guard, path and toasts above it. The screen stands last so that it is destroyed before
    // everything it points to.
    OngoingCall ongoing { sharedPrefs, voice, guard, path, toasts, clock };
    std::shared_ptr<RecordedSounds> sounds = std::make_shared<RecordedSounds>();
    std::shared_ptr<TwoOutputs> outputs = std::make_shared<TwoOutputs>();
    std::unique_ptr<CallScreenController> screen;
};

TEST_F(CallScreenTest, AnOutgoingCallRingsBackSendsNothingUntilAnsweredThenRunsTheClock)
{
    auto &call = open(ringing(true), false);
    settle();
    EXPECT_EQ(call.statusLine(), QStringLiteral("Calling…"));
    EXPECT_EQ(call.mood(), QStringLiteral("waiting"));
    EXPECT_EQ(sounds->count("ringback"), 1);
    EXPECT_EQ(guard.busy(), CallBusyState::ringing);
    ASSERT_TRUE(socket());
    // In the room while it rings, but nobody hears or is heard.
    const QStringList ringingSteps = socket()->steps;
    const QString join = QStringLiteral("join room-c-1 ") + CallVoiceSession::defaultName;
    // indexOf() gives -1 for a step that is missing, which would pass the "comes before" check
    // below, so the step must be found first.
    ASSERT_GE(ringingSteps.indexOf(QStringLiteral("hold sound")), 0);
    EXPECT_LT(ringingSteps.indexOf(QStringLiteral("hold sound")), ringingSteps.indexOf(join));
    EXPECT_FALSE(ringingSteps.contains(QStringLiteral("play sound")));
    // The microphone has not been started while the call rings.
    EXPECT_EQ(socket()->recordStarts, 0);
    EXPECT_FALSE(call.backAllowed());

    server->answer(200, stateBody("answered"));
    poll();
    // The room reports the join only now, after the server's answer. Sound and recording are then
    // switched on in the session that joined while ringing.
    socket()->fireJoined();
    settle();
    EXPECT_EQ(call.pollPeriodMs(), CallScreenController::answeredPollMs);
    EXPECT_EQ(sounds->count("stop ringback") >= 1, true);
    EXPECT_EQ(sounds->count("connected"), 1);
    EXPECT_TRUE(socket()->steps.contains(QStringLiteral("play sound")));
    EXPECT_EQ(socket()->recordStarts, 1);
    EXPECT_EQ(socket()->steps.count(join), 1) << "the answer joins nothing again";
    EXPECT_EQ(ongoing.callId(), QStringLiteral("c-1"));
    EXPECT_EQ(guard.busy(), CallBusyState::inCall);
    EXPECT_TRUE(call.backAllowed());

    // One answered period passes in virtual time, and the call clock, which starts with the
    // answer, reads 2 seconds. The ringing time before it is not counted.
    poll(CallScreenController::answeredPollMs);
    EXPECT_EQ(sounds->count("connected"), 1) << "the connected sound plays once";
    EXPECT_EQ(call.facts().elapsedSeconds, 2);
}

TEST_F(CallScreenTest, EndWhileRingingTellsTheServer)
{
    auto &call = open(ringing(true), false);
    server->answer(200, stateBody("cancelled"));
    call.hangUp();
    ASSERT_TRUE(waitUntil([&] { return call.finished(); }));
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-1/end")), 1);
    EXPECT_EQ(sounds->count("ended"), 1);
    EXPECT_EQ(guard.busy(), CallBusyState::free);
    // The spy is attached after the call has finished and still sees the signal, so the screen
    // closes closeAfterMs later and not at the moment of the end.
    QSignalSpy closed(&call, &CallScreenController::closeRequested);
    clock.advance(CallScreenController::closeAfterMs);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(CallScreenTest, AnAnswerWithoutAStateIsTriedOnceMoreThenEndedOnTheServer)
{
    auto &call = open(ringing(false), true);
    // This one reply serves every request, so both answer tries and the end request get a 503. The
    // screen finishes even though the server never confirmed the end.
    server->answer(503, R"({"error": {"code": "down"}})");
    call.answer();
    ASSERT_TRUE(waitUntil([&] { return call.finished(); }));
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-1/answer")), 2);
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-1/end")), 1);
    EXPECT_TRUE(toastTexts(toasts).contains(CallScreenController::couldNotAnswer));

    // The second try may succeed.
    server->seen.clear();
    auto &again = open(ringing(false), true);
    // Replies are used in order: the first try gets the 503, the one retry gets the answered
    // state, and so no end request follows.
    server->answers = { { 503, R"({"error": {"code": "down"}})" }, { 200, stateBody("answered") } };
    again.answer();
    ASSERT_TRUE(waitUntil([&] { return again.answered(); }));
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-1/end")), 0);
    EXPECT_FALSE(again.finished());
    EXPECT_EQ(again.pollPeriodMs(), CallScreenController::answeredPollMs);
}

TEST_F(CallScreenTest, OnePollAtATimeAndNoStepBack)
{
    auto &call = open(ringing(true), false);
    server->hold = true;
    server->answer(200, stateBody("answered"));
    // Four periods pass while the first poll is still held. A timer that did not look at the open
    // request would have sent four.
    for (int i = 0; i < 4; ++i) {
        clock.advance(CallScreenController::ringingPollMs);
        settle();
    }
    EXPECT_EQ(server->mostInFlight, 1);
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-1/state")), 1);
    server->hold = false;
    server->release();
    ASSERT_TRUE(waitUntil([&] { return call.answered(); }));

    // A late "ringing" never takes the call back.
    server->answer(200, stateBody("ringing"));
    poll(CallScreenController::answeredPollMs);
    EXPECT_TRUE(call.answered());
    EXPECT_EQ(call.pollPeriodMs(), CallScreenController::answeredPollMs);
    // Steps forward are still taken: the late "ringing" was ignored, but "ended" finishes the
    // call.
    server->answer(200, stateBody("ended"));
    poll(CallScreenController::answeredPollMs);
    EXPECT_TRUE(call.finished());
    EXPECT_EQ(call.statusLine(), QStringLiteral("Call ended"));
}

TEST_F(CallScreenTest, StayingOnTheChannelGivesTheAnswerBackAndTakingTheCallOffersTheChannelAtTheEnd)
{
    HeldChannel channel;
    // Registered before the screen opens, so the screen can name the channel that an answer would
    // leave.
    channel.registerIn(path);
    auto &call = open(ringing(false), true);
    EXPECT_EQ(call.leavingChannel(), QStringLiteral("Dispatch"));
    QSignalSpy asked(&call, &CallScreenController::oneAtATimeAsked);
    QSignalSpy refused(&call, &CallScreenController::answerRefused);
    call.answer();
    // Checked without waiting: answer() asks the question right away and sends nothing before the
    // reply.
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().first().toString(), OneVoicePath::answerWhileOnAChannelQuestion(QStringLiteral("Dispatch")));
    // Staying on the channel sends no request and leaves the call ringing, so the same call can be
    // answered again below.
    call.oneAtATimeAnswered(false);
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(channel.left, 0);
    EXPECT_TRUE(server->seen.isEmpty());
    EXPECT_TRUE(call.incomingRinging());

    server->answer(200, stateBody("answered"));
    call.answer();
    // This time the channel is left, exactly once, and the call is answered.
    call.oneAtATimeAnswered(true);
    ASSERT_TRUE(waitUntil([&] { return call.answered(); }));
    EXPECT_EQ(channel.left, 1);
    EXPECT_TRUE(toastTexts(toasts).contains(QStringLiteral("Left Dispatch to take this call")));

    server->answer(200, stateBody("ended"));
    call.hangUp();
    ASSERT_TRUE(waitUntil([&] { return call.finished(); }));
    settle();
    EXPECT_TRUE(toastTexts(toasts).contains(QStringLiteral("Go back to Dispatch?")));
    // The end can be learned from the hang-up's reply and from later state, but the way back is
    // offered only once.
    EXPECT_EQ(toastTexts(toasts).count(QStringLiteral("Go back to Dispatch?")), 1);
}

TEST_F(CallScreenTest, AGroupCallPlacedHereRingsBackUntilTheFirstJoins)
{
    // Opened as a plain call: the screen learns that it is a group from the first poll's reply.
    CallState placed = ringing(true);
    auto &call = open(placed, false);
    EXPECT_EQ(sounds->count("ringback"), 1);
    server->answer(200, stateBody("answered", R"(, "is_group": true, "participants": [
        {"user_id": 1, "state": "joined", "is_self": true, "is_host": true}, {"user_id": 2, "name": "Bo", "state": "ringing"}])"));
    // The server says "answered" although only the user is on the call. For a group the ringback
    // goes on until someone else has joined.
    poll();
    EXPECT_TRUE(call.answered());
    EXPECT_EQ(sounds->count("connected"), 0) << "nobody else is on yet";
    EXPECT_EQ(sounds->count("stop ringback"), 0) << "still ringing back for the first person";
    EXPECT_EQ(call.statusLine().endsWith(QStringLiteral(" · 1 on the call")), false);

    server->answer(200, stateBody("answered", R"(, "is_group": true, "on_call_count": 2, "participants": [
        {"user_id": 1, "state": "joined", "is_self": true, "is_host": true}, {"user_id": 2, "name": "Bo", "state": "joined"}])"));
    poll(CallScreenController::answeredPollMs);
    EXPECT_EQ(sounds->count("connected"), 1);
    EXPECT_GE(sounds->count("stop ringback"), 1);
    const QVariantList rows = call.participants();
    ASSERT_EQ(rows.size(), 2);
    // The user's own row says "You" instead of a name, and the host flag adds "started the call".
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("You, On the call, started the call"));
}

TEST_F(CallScreenTest, ADeclineWithAReasonIsToldOnceForEightSeconds)
{
    auto &call = open(ringing(true), false);
    server->answer(200, stateBody("declined", R"(, "outgoing": true, "decline_reason": " I am in a channel. ")"));
    poll();
    EXPECT_TRUE(call.finished());
    // Three more periods go by to show that a finished call sends no further polls and does not
    // repeat the reason.
    clock.advance(CallScreenController::ringingPollMs * 3);
    settle();
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-1/state")), 1) << "polls stop at the end";
    const QStringList texts = toastTexts(toasts);
    // The reason was sent with a space at each end. It is trimmed and put after the peer's name.
    EXPECT_EQ(texts.count(QStringLiteral("Ana Maria: I am in a channel.")), 1);
    EXPECT_EQ(toasts.visibleToasts().front()->durationMs(), CallScreenController::reasonToastMs);
}

TEST_F(CallScreenTest, BadInputChangesNothing)
{
    // An unknown status falls back to "Connecting…", and a name of only spaces gives "?" as the
    // initial.
    CallState odd = ringing(false);
    odd.status = QStringLiteral("warming-up");
    odd.peerName = QStringLiteral("   ");
    auto &call = open(odd, true);
    EXPECT_EQ(call.statusLine(), QStringLiteral("Connecting…"));
    EXPECT_EQ(call.initial(), QStringLiteral("?"));
    EXPECT_EQ(call.participants(), QVariantList());

    auto &answering = open(ringing(false), true);
    QSignalSpy refused(&answering, &CallScreenController::answerRefused);
    // The reply is a valid answered call, but for c-9 while the screen holds c-1. The screen
    // refuses it, keeps its own id and goes back to ringing, not busy, so the user can press
    // answer again.
    server->answer(200, R"({"data": {"call_id": "c-9", "status": "answered", "rtc_room": "room-c-9"}})");
    answering.answer();
    ASSERT_TRUE(waitUntil([&] { return refused.count() == 1; }));
    EXPECT_EQ(answering.callId(), QStringLiteral("c-1"));
    EXPECT_TRUE(answering.incomingRinging());
    EXPECT_FALSE(answering.busy());
    EXPECT_FALSE(answering.finished());
    EXPECT_FALSE(ongoing.callId());

    // A screen without its services fails loudly.
    CallScreenController::Dependencies none;
    // The missing services are caught in the constructor, before start() could use one.
    EXPECT_THROW(CallScreenController { none }, StateError);
}

TEST_F(CallScreenTest, MuteAndTheLoudspeakerSwitchTheRealOutputs)
{
    auto &call = open(ringing(true), false);
    settle();
    EXPECT_TRUE(call.speakerOn());
    EXPECT_TRUE(call.speakerAvailable());
    call.toggleSpeaker();
    settle();
    ASSERT_EQ(outputs->chosen.size(), 1);
    // The toggle starts on the loudspeaker, so it picks the other output, the headset; the second
    // toggle goes back.
    EXPECT_EQ(outputs->chosen.last().route, AudioRoute::wired);
    EXPECT_FALSE(call.speakerOn());
    call.toggleSpeaker();
    settle();
    EXPECT_EQ(outputs->chosen.last().route, AudioRoute::speaker);

    call.toggleMute();
    EXPECT_TRUE(call.muted());
    call.toggleMute();
    EXPECT_FALSE(call.muted());

    // Leaves only the loudspeaker. A new screen is opened because the fake outputs never report a
    // change to one that is already open.
    outputs->options.removeLast();
    auto &single = open(ringing(true), false);
    settle();
    EXPECT_FALSE(single.speakerAvailable());
    single.toggleSpeaker();
    settle();
    // The 2 are the choices made on the first screen; the toggle here added none.
    EXPECT_EQ(outputs->chosen.size(), 2) << "with one output there is nothing to switch";
}

TEST_F(CallScreenTest, ADesktopNoticePressAnswersThroughTheScreen)
{
    auto &call = open(ringing(false), true);
    server->answer(200, stateBody("answered"));
    NoticeResponse press;
    // The press names its call in the payload. The screen for c-1 takes it up and answers by
    // itself, without answer() being called here.
    press.payload = QStringLiteral("c-1");
    press.actionId = QStringLiteral("answer");
    CallNotifications::takeResponse(press);
    ASSERT_TRUE(waitUntil([&] { return call.answered(); }));
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-1/answer")), 1);

    NoticeResponse empty;
    empty.actionId = QStringLiteral("decline");
    // The answer press above must be gone first, or it could be mistaken for the one being tested.
    CallNotifications::instance().clearPressed();
    CallNotifications::takeResponse(empty);
    EXPECT_FALSE(CallNotifications::instance().pressed()) << "a press without a call id is ignored";
}

} // namespace
