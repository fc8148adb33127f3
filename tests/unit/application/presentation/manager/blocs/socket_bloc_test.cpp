/*
 * Runs a SocketBloc against a real SocketService, a fake repository that records calls, and a real
 * session notice, and checks which states come out, in what order and with what effects. Events go
 * in through add and session reports through the service's signals, while a listener collects the
 * states. Most tests are tables: each row notes how many states exist, acts, settles and compares
 * only what was added since. The stored preferences, the notice and the renewal counter outlive a
 * rebuilt bloc, so what a test stores there still holds for the next one it builds.
 */
#include "application/presentation/manager/blocs/socket/socket_bloc.h"

#include "core/async/async.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/voice_trace.h"
#include "core/services/bg_service/ptt_session_service_controller.h"

#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"

#include <functional>
#include <stdexcept>

using namespace zelmor;
using zelmor::testing::FakeSocketRepository;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

class SocketBlocTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // Cues read their switches from the store handed to the sound service; no sound plays here.
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        setBool(AudioPlayerHelper::soundsKey, false);
        // Comes last because the service, the notice and the bloc all work on the preferences
        // prepared above.
        freshBloc();
    }
    // Replaces the service, the repository and the bloc, and empties the collected states. The old
    // bloc is dropped first so that its listener cannot write into the new run. Stored keys are
    // left alone, which lets a test set the room and name once and rebuild for each case.
    void freshBloc()
    {
        bloc.reset();
        seen.clear();
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<FakeSocketRepository>(service);
        bloc = std::make_unique<SocketBloc>(repository, prefs, notice,
            SocketBloc::AccountHooks {
                [this]() -> QCoro::Task<bool> {
                    // Counts each renewal the bloc asks for and answers with the result the test
                    // has chosen, so a test can script a refused or a successful renewal.
                    ++renewals;
                    co_return renewWorks;
                },
                [this] { ++resumes; },
            });
        bloc->listen(bloc.get(), [this](const SocketState &state) { seen << state; });
    }
    void TearDown() override
    {
        // Dropped before the store is detached and before the members its listener and hooks use
        // are destroyed.
        bloc.reset();
        AudioPlayerHelper::attachStore(nullptr);
    }

    // Lets every handler and relay started so far run to its end.
    void settle()
    {
        // The condition never holds, so the whole wait is used. This suits tests in which a
        // handler is held up on purpose and would not become idle.
        waitUntil([] { return false; }, 30);
    }

    // Names of the states from the given index on. Callers save seen.size() before acting; if
    // nothing was emitted the result is empty, which is how a dropped state is checked.
    QStringList kindsSince(qsizetype from) const
    {
        QStringList kinds;
        for (qsizetype i = from; i < seen.size(); ++i)
            kinds << seen[i].kindName();
        return kinds;
    }

    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<FakeSocketRepository> repository;
    // Built once per test and not replaced by freshBloc, so its status line carries on across
    // blocs.
    PttSessionServiceController notice { prefs };
    int renewals = 0;
    int resumes = 0;
    bool renewWorks = false;
    std::unique_ptr<SocketBloc> bloc;
    QList<SocketState> seen;
};

// Shortens the tables below, whose rows pass the same status in the payload and as the fallback.
PttFloorControlState floor(const QVariantMap &payload, PttFloorStatus fallback)
{
    return PttFloorControlState::fromRemoteEvent(payload, fallback);
}

// Gives the first state of the wanted type, or nullptr when there is none, so callers assert on
// the result before using it.
template <typename T> const T *firstOf(const QList<SocketState> &seen)
{
    for (const SocketState &state : seen) {
        if (const T *found = state.as<T>())
            return found;
    }
    return nullptr;
}

} // namespace

// One script through the holder: shared states are dropped while current, fresh ones always
// reach the listeners, and every state replaces the current one.
TEST_F(SocketBlocTest, SharedStatesAreDroppedWhileCurrentAndFreshOnesAlwaysArrive)
{
    struct Step
    {
        const char *what;
        std::function<void()> act;
        QStringList emitted;
    };
    // One value used for several steps, so the repeated floor reports are truly identical and
    // still have to arrive.
    const PttFloorControlState someoneElse = floor({ { "status", "granted" }, { "socket_id", "s-9" } }, PttFloorStatus::granted);
    // The order matters, as all rows run on one bloc and each builds on what the last one left.
    // The second hand status emits nothing because SocketHandStatusSent is still current. The
    // first drop emits nothing, but the drop after the join leads to SocketReconnecting, since
    // there is then a channel to go back to.
    const std::vector<Step> steps = {
        { "a joined report", [&] { Q_EMIT service->joinedRoom(); }, { "SocketJoinedRoom" } },
        { "a second joined report", [&] { Q_EMIT service->joinedRoom(); }, { "SocketJoinedRoom" } },
        { "a floor change", [&] { Q_EMIT service->floorControl(someoneElse); }, { "PttFloorControlBlocState" } },
        { "the same floor again", [&] { Q_EMIT service->floorControl(someoneElse); }, { "PttFloorControlBlocState" } },
        { "a hand status", [&] { bloc->add(SendHandStatus { true }); }, { "SocketHandStatusSent" } },
        { "the hand again", [&] { bloc->add(SendHandStatus { false }); }, {} },
        { "the floor after the hand", [&] { Q_EMIT service->floorControl(someoneElse); }, { "PttFloorControlBlocState" } },
        { "a leave", [&] { bloc->add(Leave {}); }, { "LeaveState" } },
        { "a second leave", [&] { bloc->add(Leave {}); }, {} },
        { "a connect without a chosen channel", [&] { bloc->add(ConnectSocket {}); }, { "SocketConnecting", "SocketError" } },
        { "the same connect again", [&] { bloc->add(ConnectSocket {}); }, { "SocketConnecting", "SocketError" } },
        { "a drop with nothing remembered", [&] { Q_EMIT service->disconnected(); }, {} },
        { "a join",
            [&] {
                bloc->add(JoinChannel { "ops", "Ana" });
            },
            { "SocketJoining" } },
        { "a drop while joining", [&] { Q_EMIT service->disconnected(); }, { "SocketReconnecting" } },
        { "a second drop", [&] { Q_EMIT service->disconnected(); }, {} },
        { "a participant report", [&] { Q_EMIT service->handleParticipants({}); }, { "ParticipantsUpdatedState" } },
        { "the loading flag", [&] { Q_EMIT service->loading(true); }, { "SocketLoadingState" } },
        { "the loading flag again", [&] { Q_EMIT service->loading(false); }, { "SocketLoadingState" } },
    };
    for (const Step &step : steps) {
        const qsizetype before = seen.size();
        step.act();
        settle();
        // Compares the complete list, so an extra state fails the step just as a missing one does.
        EXPECT_EQ(kindsSince(before), step.emitted) << step.what;
    }
    EXPECT_EQ(repository->calls.count(QStringLiteral("leave")), 2) << "a second leave still runs its effects";
    ASSERT_TRUE(seen.last().is<SocketLoadingState>());
    // One error for each of the two connects without a channel: the second is not swallowed,
    // because SocketConnecting came in between.
    const auto errors = std::count_if(seen.begin(), seen.end(), [](const SocketState &s) { return s.is<SocketError>(); });
    EXPECT_EQ(errors, 2);
    // Searches from the end, since the states of the later steps follow the last error.
    const auto lastError = std::find_if(seen.rbegin(), seen.rend(), [](const SocketState &s) { return s.is<SocketError>(); });
    const SocketError *error = lastError->as<SocketError>();
    ASSERT_TRUE(error);
    // With no channel chosen, the bloc reports the same text as for an admission denied with
    // channel_denied.
    EXPECT_EQ(error->message, CustomerErrorClassification::fromRtcAdmissionDenial(QStringLiteral("channel_denied")).message);
    EXPECT_TRUE(repository->calls.filter(QStringLiteral("admission")).isEmpty()) << "no channel chosen: nothing is asked";
    // Set by the drop while joining; the participant and loading reports after it leave the line
    // as it is.
    EXPECT_EQ(notice.statusLine(), QStringLiteral("Reconnecting"));
}

// Each broadcast of the session reaches the holder as its own state, with what it carried.
TEST_F(SocketBlocTest, TheSessionsWhisperSosTextStatusAndLocationBroadcastsArriveAsStates)
{
    // Kept in a variable because the list carried by the state is compared with it at the end.
    SosModel sos;
    sos.room = QStringLiteral("ops");
    sos.name = QStringLiteral("Bo");
    sos.socketId = QStringLiteral("s-2");
    sos.requestId = QStringLiteral("sos-1");
    PttMessage text;
    text.message = QStringLiteral("on my way");
    MicStatusEvent mic;
    mic.status.socketId = QStringLiteral("s-2");
    mic.status.status = true;
    struct Step
    {
        const char *what;
        std::function<void()> act;
        QString emitted;
    };
    // Each row must lead to exactly one state. Empty payloads are enough where only the kind is
    // checked; the SOS, the filing, the text and the speaker switch carry values that are checked
    // after the loop.
    const std::vector<Step> steps = {
        { "an SOS raised", [&] { Q_EMIT service->sosStarted({ sos }); }, "StartSOSState" },
        { "an SOS ended", [&] { Q_EMIT service->sosEnded({}); }, "EndSOSState" },
        { "an SOS filing",
            [&] {
                Q_EMIT service->sosSubmission({ SosEventSubmissionStatus::failed, QStringLiteral("not filed") });
            },
            "SosSubmissionBlocState" },
        { "a channel text", [&] { Q_EMIT service->messageReceived(text); }, "IncomingMessageState" },
        { "a whisper to me", [&] { Q_EMIT service->whispering(WhisperModel {}); }, "IncomingWhisperingState" },
        { "its end", [&] { Q_EMIT service->endWhisper(); }, "WhisperEndedState" },
        { "a whisper switch", [&] { Q_EMIT service->whisperStatusChanged(WhisperStatusEvent {}); }, "WhisperStatusState" },
        { "a speaker switch", [&] { Q_EMIT service->micStatus(mic); }, "MicStatusState" },
        { "a raised hand", [&] { Q_EMIT service->handStatus(HandStatusEvent {}); }, "HandStatusState" },
        { "positions", [&] { Q_EMIT service->userLocation({}); }, "UserLocationsState" },
    };
    for (const Step &step : steps) {
        const qsizetype before = seen.size();
        step.act();
        settle();
        EXPECT_EQ(kindsSince(before), QStringList { step.emitted }) << step.what;
    }
    // Each kind occurs once in the script, so the first match is the state of the matching row.
    const auto *started = firstOf<StartSOSState>(seen);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->sosList, QList<SosModel> { sos });
    const auto *filing = firstOf<SosSubmissionBlocState>(seen);
    // The submission is optional, so it is checked together with the state before it is
    // dereferenced.
    ASSERT_TRUE(filing && filing->submission);
    EXPECT_EQ(filing->submission->status, SosEventSubmissionStatus::failed);
    const auto *message = firstOf<IncomingMessageState>(seen);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message.message, QStringLiteral("on my way"));
    const auto *speaker = firstOf<MicStatusState>(seen);
    ASSERT_TRUE(speaker && speaker->event);
    EXPECT_EQ(speaker->event->status, mic.status);
}

// Checks the mapping from floor to text twice: once by calling the static function, and once by
// sending the floor through the service and reading the notice.
TEST_F(SocketBlocTest, TheSessionNoticeLineFollowsTheFloor)
{
    struct Case
    {
        PttFloorControlState floor;
        QString line;
    };
    // A busy floor reads like a granted one and names the holder, and a holder without a name
    // becomes "Someone". Denied, timeout and released all fall back to "Connected", the same line
    // as an untouched floor. A press acknowledged with ok set to true is the row that gives "You
    // are speaking".
    const std::vector<Case> cases = {
        { PttFloorControlState(), "Connected" },
        { PttFloorControlState::requesting("Ana", "floor-1", "ops"), "Requesting the floor..." },
        { PttFloorControlState::fromPressAck(QVariantMap { { "ok", true } }, "Ana", "floor-1", "ops"), "You are speaking" },
        { floor({ { "status", "granted" }, { "name", "Bo" } }, PttFloorStatus::granted), "Bo is speaking" },
        { floor({ { "status", "granted" } }, PttFloorStatus::granted), "Someone is speaking" },
        { floor({ { "status", "busy" }, { "name", "Cy" } }, PttFloorStatus::busy), "Cy is speaking" },
        { floor({ { "status", "denied" } }, PttFloorStatus::denied), "Connected" },
        { floor({ { "status", "timeout" } }, PttFloorStatus::timeout), "Connected" },
        { floor({ { "status", "released" } }, PttFloorStatus::released), "Connected" },
        { PttFloorControlState::reconnecting("Ana", "socket_not_connected", "ops"), "Reconnecting..." },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SocketBloc::floorNotificationLine(c.floor), c.line) << c.floor.toString().toStdString();
        // The bloc relays this floor to the notice asynchronously, hence the wait before the line
        // is read.
        Q_EMIT service->floorControl(c.floor);
        settle();
        EXPECT_EQ(notice.statusLine(), c.line) << "the relay hands the line to the session notice";
    }
}

namespace {

// The failure that makes a connect try a renewal. Its message is what the user sees if the renewal
// is refused or the second attempt expires too.
AccountRepositoryException expired()
{
    return AccountRepositoryException(QStringLiteral("Sign in again."), QStringLiteral("invalid_token"), CustomerErrorState::sessionExpired,
        CustomerUserState::signInAgain);
}

} // namespace

// A connect renews an expired session once, and its outcome becomes the connect's state.
// A handler that throws before it ever waits fails its own event only: the caller of add() goes
// on, the failure is reported, and the next event is handled.
TEST_F(SocketBlocTest, AHandlerThatThrowsAtOnceIsReportedAndTheNextEventRuns)
{
    QStringList reported;
    // The handler is shared by the whole process, and this one refers to a local list, so it is
    // taken out again at the end of the test.
    GuardedZone::setHandler([&](std::exception_ptr error, const QStringList &, const QString &origin) {
        try {
            // An exception_ptr does not give access to its content; rethrowing it is the way to
            // reach the message.
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            reported << origin + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
    });
    // A plain throw, made as soon as the handler calls the repository and so before it has waited
    // for anything.
    repository->onCloseForSwitch = [] { throw std::runtime_error("socket gone"); };
    EXPECT_NO_THROW(bloc->add(CloseSocketForSwitch {}));
    settle();
    // The origin is the name of the bloc, which tells whose handler failed.
    EXPECT_EQ(reported, QStringList { QStringLiteral("SocketBloc: socket gone") });
    const qsizetype before = seen.size();
    bloc->add(SendHandStatus { true });
    settle();
    EXPECT_EQ(kindsSince(before), QStringList { QStringLiteral("SocketHandStatusSent") });
    // Removes the handler before the list it captures goes out of scope.
    GuardedZone::setHandler({});
}

// Scripts what each connect attempt throws and checks the final state, the number of renewals and
// the number of admissions. A renewal leads to one more attempt at most, and errors other than an
// expired session are not retried.
TEST_F(SocketBlocTest, AConnectRenewsAnExpiredSessionOnceAndMapsItsErrors)
{
    struct Case
    {
        const char *what;
        std::vector<std::function<void()>> attempts; // what each connect throws, in order; empty: works
        bool renewWorks;
        QString kind;
        QString message;
        int renewals;
    };
    const QString timeoutMessage = QStringLiteral("Customer Panel did not respond in time. Try again.");
    const std::vector<Case> cases = {
        { "it works", { [] {} }, false, "SocketConnected", {}, 0 },
        { "expired, renewal refused", { [] { throw expired(); } }, false, "SocketError", "Sign in again.", 1 },
        { "expired, renewed, the second attempt fails",
            { [] { throw expired(); }, [] { throw TimeoutException(10000, QStringLiteral("connect")); } }, true, "SocketError",
            timeoutMessage, 1 },
        { "expired, renewed, works", { [] { throw expired(); }, [] {} }, true, "SocketConnected", {}, 1 },
        { "expired twice: no third attempt", { [] { throw expired(); }, [] { throw expired(); } }, true, "SocketError", "Sign in again.",
            1 },
        { "a time-out", { [] { throw TimeoutException(10000, QStringLiteral("connect")); } }, true, "SocketError", timeoutMessage, 0 },
        { "anything else", { [] { throw std::runtime_error("boom"); } }, true, "SocketError", SocketError::defaultMessage, 0 },
    };
    // The blanks are deliberate: the admission is expected for ch-1, so the stored id has to be
    // trimmed first.
    setString(PttSessionKeys::activeChannelId, QStringLiteral(" ch-1 "));
    repository->socketId = QStringLiteral("sock-1");
    for (const Case &c : cases) {
        // Shared between the test and the fake's callback, so what is left in it afterwards shows
        // whether every attempt was used.
        auto attempts = std::make_shared<std::vector<std::function<void()>>>(c.attempts);
        repository->onConnect = [attempts]() -> QCoro::Task<> {
            // Copied out before the erase, which destroys the element that front() refers to.
            const auto next = attempts->front();
            attempts->erase(attempts->begin());
            // Runs inside the coroutine, so a throw reaches the bloc when it awaits the connect,
            // as a real failure would.
            next();
            co_return;
        };
        // One bloc serves all cases, so the counter, the renewal result and the recorded calls are
        // set anew for each.
        renewals = 0;
        renewWorks = c.renewWorks;
        repository->calls.clear();
        // Removes the id saved by an earlier successful case; otherwise the check at the end could
        // pass on that old value.
        runUntilDone(prefs.removeKey(PttSessionKeys::socketId));
        const qsizetype before = seen.size();
        bloc->add(ConnectSocket {});
        settle();
        EXPECT_EQ(kindsSince(before), QStringList({ "SocketConnecting", c.kind })) << c.what;
        EXPECT_EQ(renewals, c.renewals) << c.what;
        EXPECT_TRUE(attempts->empty()) << c.what << ": every scripted attempt ran";
        // Every attempt asks for admission again. Expired, renewed and working makes two attempts,
        // so two admissions but one renewal.
        EXPECT_EQ(repository->calls.count(QStringLiteral("admission:ch-1")), int(c.attempts.size())) << c.what;
        // A failed case is judged by its message, a successful one by the socket id, which must
        // have been written to the preferences.
        if (const SocketError *error = seen.last().as<SocketError>())
            EXPECT_EQ(error->message, c.message) << c.what;
        else
            EXPECT_EQ(string(PttSessionKeys::socketId), QStringLiteral("sock-1")) << c.what;
    }
}

// A leave while the admission is still out supersedes the connect: no socket is opened and no
// SocketConnected follows the LeaveState, so a screen cannot join the channel that was left.
TEST_F(SocketBlocTest, ALeaveDuringAConnectDropsTheConnectsResult)
{
    setString(PttSessionKeys::activeChannelId, QStringLiteral("ch-1"));
    // Waits on the test's clock, so the admission stays pending until the clock is moved on by
    // hand, however long settle takes.
    repository->onAdmission = [this]() -> QCoro::Task<> { co_await clock.delay(500); };
    bloc->add(ConnectSocket {});
    settle();
    bloc->add(Leave {});
    settle();
    // 600 is past the delay of 500, so the admission now completes, but after the leave.
    clock.advance(600);
    settle();
    // Taken from index 0, so it covers the whole run: neither SocketConnected nor an error may
    // follow the leave.
    EXPECT_EQ(kindsSince(0), QStringList({ "SocketConnecting", "LeaveState" }));
    EXPECT_FALSE(repository->calls.contains(QStringLiteral("connect")));

    // A fresh connect after the leave is not affected.
    repository->onAdmission = {};
    bloc->add(ConnectSocket {});
    settle();
    EXPECT_EQ(seen.last().kindName(), QStringLiteral("SocketConnected"));
}

// Follows the stored room name through three joins. It is removed when a join to another room is
// sent and written again only when the service reports that room as joined, so it never names a
// room that is merely being joined.
TEST_F(SocketBlocTest, JoinForgetsTheOldRoomUntilTheServiceReportsTheNewOneJoined)
{
    // A stored room name counts as being in that room already.
    setString(PttSessionKeys::roomName, QStringLiteral("ops"));
    // The blanks around the name must not make it look like another room.
    bloc->add(JoinChannel { QStringLiteral("  ops "), QStringLiteral("Ana") });
    settle();
    EXPECT_EQ(kindsSince(0), QStringList({ "SocketJoinedRoom" }));
    EXPECT_TRUE(repository->calls.filter(QStringLiteral("join:")).isEmpty()) << "already joined: nothing is sent";
    EXPECT_TRUE(notice.isRunning());

    bloc->add(JoinChannel { QStringLiteral("lab"), QString() });
    settle();
    EXPECT_EQ(seen.last().kindName(), QStringLiteral("SocketJoining"));
    // string() gives an optional, so equality with an empty text means that the key is present; a
    // missing key would not compare equal.
    EXPECT_EQ(string(PttSessionKeys::displayName), QString()) << "written even when empty";
    // The old room has to be gone at this point, or a later join to ops would be answered as
    // already joined.
    EXPECT_FALSE(string(PttSessionKeys::roomName));
    EXPECT_TRUE(repository->calls.contains(QStringLiteral("join:lab:")));

    // Asks for the same room again, this time with a name. No joined report has come yet, so the
    // bloc still treats it as not joined.
    bloc->add(JoinChannel { QStringLiteral("lab"), QStringLiteral("Ana") });
    settle();
    // Carries no room name; the bloc stores the one it was asked to join.
    Q_EMIT service->joinedRoom();
    settle();
    EXPECT_EQ(seen.last().kindName(), QStringLiteral("SocketJoinedRoom"));
    EXPECT_EQ(string(PttSessionKeys::roomName), QStringLiteral("lab"));
    EXPECT_EQ(string(PttSessionKeys::displayName), QStringLiteral("Ana"));
    EXPECT_TRUE(bloc->joined());
}

// The press and release guards, each case from a fresh holder with the given floor and flag.
TEST_F(SocketBlocTest, ThePressAndReleaseGuardsFollowTheFloor)
{
    // Makes a floor state of the given status and marks it as belonging to this user, through the
    // second argument of copyWith.
    const auto local = [](PttFloorStatus status) {
        return PttFloorControlState::fromRemoteEvent(QVariantMap { { "status", pttFloorStatusName(status) } }, status)
            .copyWith(std::nullopt, true);
    };
    // Makes a floor held by Bo. The payload has no status, so it comes from the fallback argument;
    // the two numbers are the holder's priority and mine, and either may be unknown.
    const auto other = [](PttFloorStatus status, std::optional<qint64> holder, std::optional<qint64> mine) {
        auto state = PttFloorControlState::fromRemoteEvent(QVariantMap { { "name", "Bo" } }, status);
        return state.copyWith(holder, std::nullopt, mine);
    };
    struct Case
    {
        const char *what;
        PttFloorControlState floor;
        bool pressFirst; // a local press in force before the action
        bool pushes; // StartRecord sends a press
        bool releases; // StopRecord (without a press of its own) sends a release
    };
    // A press goes through against a speaker only with a strictly higher priority: 200 over 100
    // pushes, 200 against 200 does not, and an unknown priority does not either. While someone is
    // still requesting, even 9 over 1 is not enough.
    const std::vector<Case> cases = {
        { "idle floor", PttFloorControlState(), false, true, false },
        { "my request was denied", local(PttFloorStatus::denied), false, true, false },
        { "my request is granted, no press in force (after a restore)", local(PttFloorStatus::granted), false, false, true },
        { "my request timed out", local(PttFloorStatus::timeout), false, true, false },
        { "someone else speaks, I outrank them", other(PttFloorStatus::granted, 100, 200), false, true, false },
        { "someone else speaks, equal priority", other(PttFloorStatus::granted, 200, 200), false, false, false },
        { "someone else speaks, my priority unknown", other(PttFloorStatus::busy, 100, std::nullopt), false, false, false },
        { "someone else is requesting", other(PttFloorStatus::requesting, 1, 9), false, false, false },
        { "a press in force on an idle floor", PttFloorControlState(), true, false, true },
    };
    // Stored once for all cases, as freshBloc keeps the preferences; these values form the ops:Ana
    // part of the recorded calls.
    setString(PttSessionKeys::roomName, QStringLiteral("ops"));
    setString(PttSessionKeys::displayName, QStringLiteral("Ana"));
    for (const Case &c : cases) {
        // Each case runs twice, once for the press and once for the release, so neither action can
        // affect the other's result.
        for (const bool press : { true, false }) {
            freshBloc();
            Q_EMIT service->floorControl(c.floor);
            settle();
            if (c.pressFirst) {
                Q_EMIT service->floorControl(PttFloorControlState());
                bloc->add(StartRecord { PttInputSource::hardware });
                settle();
                // Asserted, because the rest of the case means nothing unless the press is in
                // force.
                ASSERT_TRUE(bloc->localActive()) << c.what;
                // Forgets the push made by this preparation, so only the action under test is
                // counted.
                repository->calls.clear();
            }
            // Both branches are converted to SocketEvent because the conditional operator needs a
            // common type.
            bloc->add(press ? SocketEvent(StartRecord {}) : SocketEvent(StopRecord {}));
            settle();
            const bool pushed = repository->calls.contains(QStringLiteral("push:ops:Ana"));
            const bool released = repository->calls.contains(QStringLiteral("release:ops:Ana"));
            if (press)
                EXPECT_EQ(pushed, c.pushes) << c.what;
            else
                EXPECT_EQ(released, c.releases) << c.what;
            if (released) {
                // The difference of one demands that stopRecord is the call directly before the
                // release, not merely an earlier one.
                EXPECT_EQ(repository->calls.indexOf(QStringLiteral("stopRecord")),
                    repository->calls.indexOf(QStringLiteral("release:ops:Ana")) - 1)
                    << c.what << ": off the air before the release";
            }
        }
    }

    // What a press writes to the voice trace (the journal) names neither the person nor the room.
    for (const auto &record : VoiceTrace::recent())
        for (const auto &field : record)
            EXPECT_TRUE(field.second.toString() != QStringLiteral("Ana") && field.second.toString() != QStringLiteral("ops"))
                << field.first.toStdString();

    // Two presses in a row from two sources: one push.
    freshBloc();
    // Both events are added before the wait, so the second press arrives with no settled state in
    // between.
    bloc->add(StartRecord { PttInputSource::ui });
    bloc->add(StartRecord { PttInputSource::hardware });
    settle();
    EXPECT_EQ(repository->calls.count(QStringLiteral("push:ops:Ana")), 1);
    // A busy floor that is not mine clears the press flag.
    Q_EMIT service->floorControl(other(PttFloorStatus::busy, 1, 1));
    settle();
    // The priorities are equal and the floor is Bo's, so the earlier press no longer holds.
    EXPECT_FALSE(bloc->localActive());
}
