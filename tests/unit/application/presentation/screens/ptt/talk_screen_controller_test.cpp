/*
 * Runs a TalkScreenController through whole user scenarios against recording fakes and checks what
 * reaches the session, the preferences, the dialogs and the toasts. makeScreen() wires the
 * dependencies, starts the controller and then publishes a channel list; joinOps() carries it on
 * to a joined channel with an empty event log, where many scenarios begin. Input is mostly states
 * published by the fake holders, and output is read back as short event strings. The fixture, not
 * the screen, owns the session, socket and preferences, so a test can drop the controller and look
 * at what survives. Limits and pauses run on a clock that tests advance by hand.
 */
#include "application/presentation/screens/ptt/talk_screen_controller.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/presentation/screens/ptt/talk_screen_space_key.h"
#include "core/async/async.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/chat/chat_unread_store.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/members/directory_names.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/pending_channel_join.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/bg_service/ptt_session_service_controller.h"

#include "../../../../core/calling/call_fakes.h"
#include "active_server_fixture.h"
#include "recording_socket_holder.h"

#include <QKeyEvent>
#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

using FakeSocket = zelmor::testing::RecordingSocketHolder;

// Events are counted and answered with nothing, so the screen gets channels when a test calls
// publish() and not because it asked for them.
class FakeChannelList final : public ChannelListHolder
{
public:
    FakeChannelList()
        : ChannelListHolder(ChannelListState {})
    { }
    // Opens the holder's own emitState to the tests; the other fakes below do the same, so a test
    // plays the part of the server by publishing states.
    void publish(ChannelListState state) { emitState(std::move(state)); }
    int loads = 0;

protected:
    QCoro::Task<> onEvent(ChannelListEvent) override
    {
        ++loads;
        co_return;
    }
};

// The roster holder: records the whisper events and emits what a test says.
class FakeParticipants final : public ParticipantsHolder
{
public:
    FakeParticipants()
        : ParticipantsHolder(ParticipantsState {})
    { }
    void publish(ParticipantsState state) { emitState(std::move(state)); }
    // Kept in the order the events came, with the target in the text, such as
    // "StartWhispering:s-bo" followed by "EndWhispering", so one list comparison checks the order,
    // the count and the receiver.
    QStringList events;

protected:
    // Events other than the two whisper ones leave no trace, so a test that compares the whole
    // list does not depend on whatever else the screen asks of the roster.
    QCoro::Task<> onEvent(ParticipantsBlocEvent event) override
    {
        if (const auto *start = std::get_if<StartWhisperingEvent>(&event))
            events << QStringLiteral("StartWhispering:") + start->socketId;
        else if (std::holds_alternative<EndWhisperingEvent>(event))
            events << QStringLiteral("EndWhispering");
        co_return;
    }
};

// Plays just enough of the message holder for the toast scenario: EmptyEvent is counted and also
// answered with MessageEmptyState, so the screen sees its own request to empty the holder come
// back as a state and must not show anything for it.
class FakeMessages final : public MessageHolder
{
public:
    FakeMessages()
        : MessageHolder(MessageState { MessageInitial {} })
    { }
    void publish(MessageState state) { emitState(std::move(state)); }
    int empties = 0;

protected:
    QCoro::Task<> onEvent(MessageEvent event) override
    {
        if (std::holds_alternative<EmptyEvent>(event)) {
            ++empties;
            emitState(MessageState { MessageEmptyState {} });
        }
        co_return;
    }
};

// Writes the two notice events down as text. The shown ids are joined with commas, so notices a, b
// and c become "NoticesWereShown:a,b,c" and a test checks both which ids were counted and their
// order.
class FakeNotices final : public NoticesHolder
{
public:
    FakeNotices()
        : NoticesHolder(NoticesState { NoticesInitial {} })
    { }
    void publish(NoticesState state) { emitState(std::move(state)); }
    QStringList events;

protected:
    QCoro::Task<> onEvent(NoticesEvent event) override
    {
        if (std::holds_alternative<FetchNoticesDue>(event))
            events << QStringLiteral("FetchNoticesDue");
        else if (const auto *shown = std::get_if<NoticesWereShown>(&event))
            events << QStringLiteral("NoticesWereShown:") + shown->ids.join(QLatin1Char(','));
        co_return;
    }
};

// Answers reportConnectAction alone. The other overrides throw, so a talk screen that started to
// use one of them would show up as an error instead of quietly getting a made-up answer.
class RecordingReports final : public CustomerAuthRemoteDataSource
{
public:
    // None of these throwing overrides contains a co_ keyword, so they are plain functions and not
    // coroutines: the error leaves the call itself, before there is a task to await.
    QCoro::Task<CustomerLoginResponseModel> login(CustomerDeviceDescriptorModel, QString, QString) override { throw unused(); }
    QCoro::Task<CustomerLoginResponseModel> guestLogin(CustomerDeviceDescriptorModel) override { throw unused(); }
    QCoro::Task<bool> loadGuestAccessAllowed() override { throw unused(); }
    QCoro::Task<CustomerDeviceRegistrationResponseModel> submitDeviceRegistration(
        QString, CustomerDeviceDescriptorModel, QString, QString) override
    {
        throw unused();
    }
    QCoro::Task<CustomerLoginResponseModel> refreshSession() override { throw unused(); }
    QCoro::Task<> logout() override { throw unused(); }
    QCoro::Task<CustomerBootstrapConfigModel> loadBootstrapConfig(QString) override { throw unused(); }
    QCoro::Task<CustomerChannelListResponseModel> listChannels() override { throw unused(); }
    using CustomerAuthRemoteDataSource::requestRtcAdmission;
    // Overriding this one overload would hide the base class's others of the same name; the using
    // declaration above keeps them reachable.
    QCoro::Task<RtcAdmissionResponseModel> requestRtcAdmission(QString, QString) override { throw unused(); }
    // The first three values are joined with slashes, for example "voice/denied/mic_permission".
    // With no reason the third part is empty and the text ends in a slash. The fourth argument is
    // not recorded.
    QCoro::Task<> reportConnectAction(QString category, QString outcome, std::optional<QString> reason, std::optional<QString>) override
    {
        reports << QStringList { category, outcome, reason.value_or(QString()) }.join(QLatin1Char('/'));
        co_return;
    }
    QStringList reports;

private:
    // Returns the error instead of throwing it, so that each caller writes the throw itself and
    // needs no return value for its task type.
    static StateError unused() { return StateError(QStringLiteral("not asked by the talk screen")); }
};

// Claims that an overlay is there and builds nothing, so toasts can be raised and read back from
// AppNotifications without a window.
class PresentOverlay final : public ToastOverlay
{
public:
    bool available() const override { return true; }
    void ensureHost(AppNotifications &) override { }
};

// Gives a fixed answer to whether the capture device opens. To change the answer a test installs
// another instance through PlatformPermissions::setPlatform, which has to happen before the join
// that asks for it.
class Microphone final : public PermissionPlatform
{
public:
    explicit Microphone(bool opens)
        : opens(opens)
    { }
    bool captureDeviceOpens() override { return opens; }
    bool opens;
};

// The speaking right comes before the listening right in the arguments: ("Radio", "c-radio",
// false) may listen but not speak, while ("Locked", "c-locked", true, false) may speak but not
// listen. With the defaults a channel has both.
ChannelEntity channel(const QString &name, const QString &id, bool speak = true, bool listen = true)
{
    ChannelEntity c;
    c.name = name;
    c.serverChannelId = id;
    c.canListen = listen;
    c.canSpeak = speak;
    return c;
}

// Holds everything that has to outlive a screen, on top of the preferences and clock of
// ActiveServerFixture. Tests rebuild the controller freely; the session changes only where a test
// or freshCase() replaces it, which stands for a new run of the program.
class TalkScreenControllerTest : public zelmor::testing::ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        PlatformPermissions::setPlatform(std::make_unique<Microphone>(true));
        // The blanks around the name are deliberate: the join test expects "Dana" both in the
        // stored key and in the JoinChannel event, so it would catch a name that is passed on
        // untrimmed.
        setString(PttSessionKeys::displayName, QStringLiteral(" Dana "));
        // The channel-change cue reads its switch from the store handed to the sound service; no
        // sound in tests.
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {}));
        setBool(AudioPlayerHelper::channelChangeKey, false);
        // Built here and not in the member's initializer, so that it comes after the stored server
        // and the display name have been written.
        session = std::make_shared<TalkChannelSession>(socket, prefs);
    }
    void TearDown() override
    {
        // The controller goes first because it holds raw pointers and callbacks into this fixture.
        // Some of the lists those callbacks fill, such as dialogs and sentReactions, are declared
        // after it and would otherwise be destroyed before it.
        controller.reset();
        // This and the two calls after it clear process-wide state. A pending join left behind
        // would be taken by the next test's first screen, which would then begin to join a channel
        // nobody there asked for.
        PendingChannelJoin::instance().set(std::nullopt);
        PlatformPermissions::setPlatform(nullptr);
        AudioPlayerHelper::attachStore(nullptr);
    }
    // A fresh screen and session on the same stored server, for one more case of a table.
    void freshCase()
    {
        // Dropped before the lists below are cleared, so whatever closing the old screen still
        // adds to the toasts or dialogs is wiped with the rest and not counted in the new case.
        controller.reset();
        socket = std::make_shared<FakeSocket>();
        channelList = std::make_shared<FakeChannelList>();
        reports = std::make_shared<RecordingReports>();
        session = std::make_shared<TalkChannelSession>(socket, prefs);
        toasts.clear();
        dialogs.clear();
        closedDialogs.clear();
        setFeatures(QStringLiteral(R"({"webrtc_ptt": true})"));
        setString(PttSessionKeys::displayName, QStringLiteral(" Dana "));
        PlatformPermissions::setPlatform(std::make_unique<Microphone>(true));
    }

    // In the default list Ops comes first and ends up selected without a tap. Field is the other
    // channel that can be talked on, Radio cannot be spoken on and Locked cannot be listened to.
    // Positions matter to the dial test, which uses 1 for Field and 3 for Locked.
    void makeScreen(QList<ChannelEntity> channels = { channel("Ops", "c-ops"), channel("Field", "c-field"),
                        channel("Radio", "c-radio", false), channel("Locked", "c-locked", true, false) })
    {
        // Each screen gets its own list holder and closes it when it goes.
        channelList = std::make_shared<FakeChannelList>();
        TalkScreenController::Dependencies deps;
        deps.session = session;
        deps.participants = participants;
        // Keeps the screen's callback in tellMyLink and calls it once with a default reading, so
        // the screen starts out with a link that has nothing to complain about. Each makeScreen()
        // replaces the callback, so tests reach the newest screen.
        deps.followMyLink = [this](QObject *, std::function<void(const LinkReading &)> onChange) {
            tellMyLink = std::move(onChange);
            tellMyLink(LinkReading {});
            return QMetaObject::Connection {};
        };
        deps.messages = messages;
        deps.channelList = channelList;
        deps.prefs = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {});
        deps.authRemote = reports;
        deps.sessionService = &sessionService;
        deps.notifications = &toasts;
        deps.clock = &clock;
        deps.audioRoutes = &AudioRouteController::instance();
        deps.presence = &presence;
        // Records the text that would be read aloud and finishes at once, so a notice test never
        // waits for speech.
        deps.speakNotice = [this](Cli009SpeechRequest request) -> QCoro::Task<> {
            spoken << request.text;
            co_return;
        };
        // reactionsGoOut decides the outcome, and an id is recorded only when the send succeeds. A
        // test can thus tell a reaction that was tried and failed from one that really went out.
        deps.sendReaction = [this](const QString &id) {
            if (reactionsGoOut)
                sentReactions << id;
            return reactionsGoOut;
        };
        deps.followReactions = [this](QObject *, std::function<void(const PttReactionEvent &)> onReaction) {
            reactionArrived = std::move(onReaction);
            return QMetaObject::Connection();
        };
        // Voice is reported as available once, during registration, and never changes afterwards,
        // so no scenario here is held up by it.
        deps.followVoiceAvailability = [](QObject *, const std::function<void(bool)> &onChange) {
            onChange(true);
            return QMetaObject::Connection();
        };
        // A test may call this while an older screen still exists. The new controller is then
        // built first and the old one is destroyed by the assignment, so for a moment both sit on
        // the same session.
        controller = std::make_unique<TalkScreenController>(deps);
        // Connected before start(), so a dialog opened during the first steps is recorded too. The
        // controller is also the context object, which ends the connection together with it.
        QObject::connect(controller.get(), &TalkScreenController::dialogOpened, controller.get(),
            [this](int id, const QString &kind, const QVariantMap &content) {
                dialogs << Dialog { id, kind, content };
            });
        QObject::connect(controller.get(), &TalkScreenController::dialogClosed, controller.get(), [this](int id) { closedDialogs << id; });
        // The screen starts on an empty list and gets the channels afterwards as an update.
        // Restoring a stored room or taking an invitation therefore has to cope with a list that
        // comes late, and the second settle() lets that work finish.
        controller->start();
        settle();
        channelList->publish(ChannelListState { false, std::move(channels), std::nullopt });
        settle();
    }
    // Lets started handlers and preference writes run to their end.
    void settle()
    {
        // The condition is never true, so the wait runs its full length while pending work is
        // handled. It does not move the fixture's clock: the join limit test stops one short of
        // the limit, settles, and is still joining.
        waitUntil([] { return false; }, 20);
    }
    // Visible toasts come before queued ones, so a message is found whether it is on display or
    // still waiting its turn, and last() gives the newest where a test asks for it.
    QStringList toastTexts() const
    {
        QStringList texts;
        for (auto *toast : toasts.visibleToasts())
            texts << toast->message();
        for (auto *toast : toasts.queuedToasts())
            texts << toast->message();
        return texts;
    }
    // Joins whatever channel is selected, which is Ops on the default list. The connected state
    // makes the session send JoinChannel and the joined-room state is the server's answer. The log
    // is cleared at the end, so tests can compare it whole. An ASSERT that fails here leaves this
    // helper and not the test that called it.
    void joinOps()
    {
        controller->connectSelectedChannel();
        settle();
        socket->publish(SocketState::shared<SocketConnected>());
        socket->publish(SocketState::fresh<SocketJoinedRoom>());
        settle();
        ASSERT_TRUE(controller->joined());
        socket->events.clear();
    }

    // One dialogOpened signal. The id is the handle: answerDialog() takes it, and dialogClosed
    // names it when that dialog goes.
    struct Dialog
    {
        int id;
        QString kind;
        QVariantMap content;
    };

    std::shared_ptr<FakeSocket> socket = std::make_shared<FakeSocket>();
    std::shared_ptr<FakeChannelList> channelList = std::make_shared<FakeChannelList>();
    std::shared_ptr<RecordingReports> reports = std::make_shared<RecordingReports>();
    // Outlives the controller on purpose. Tests that reset the controller and then ask
    // hasJoinedChannel() rely on it still being here.
    std::shared_ptr<TalkChannelSession> session;
    std::shared_ptr<FakeParticipants> participants = std::make_shared<FakeParticipants>();
    std::function<void(const LinkReading &)> tellMyLink;
    std::shared_ptr<FakeMessages> messages = std::make_shared<FakeMessages>();
    PresenceHeartbeat presence { clock };
    QStringList spoken;
    PttSessionServiceController sessionService { prefs };
    AppNotifications toasts { std::make_unique<PresentOverlay>(), clock, nullptr };
    // Declared after the session service, the presence and the toasts it points to, so it is
    // destroyed before them even without TearDown.
    std::unique_ptr<TalkScreenController> controller;
    QList<Dialog> dialogs;
    QList<int> closedDialogs;
    bool reactionsGoOut = true;
    QStringList sentReactions;
    std::function<void(const PttReactionEvent &)> reactionArrived;
};

} // namespace

// Each refusal of a join names its reason and sends nothing to the session.
TEST_F(TalkScreenControllerTest, JoinRefusalsReachTheUserAsTheirSentence)
{
    // arrange changes the stored state or the microphone before the screen is built, and channels
    // is the list that screen gets. In the first case the sole channel cannot be listened to, so
    // nothing gets selected and the join has no target.
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        QList<ChannelEntity> channels;
        QString toast;
        QStringList reports;
    };
    const std::vector<Case> cases = {
        { "no channel", [] {}, { channel("Radio", "c-radio", true, false) }, "Choose a channel first.", {} },
        { "feature off", [this] { setFeatures(QStringLiteral(R"({"webrtc_ptt": false})")); }, { channel("Ops", "c-ops") },
            "This feature is unavailable for this account or policy.", {} },
        { "microphone refused", [] { PlatformPermissions::setPlatform(std::make_unique<Microphone>(false)); }, { channel("Ops", "c-ops") },
            "Microphone permission is required to connect.", { "voice/denied/mic_permission" } },
        { "no display name", [this] { runUntilDone(prefs.removeKey(PttSessionKeys::displayName)); }, { channel("Ops", "c-ops") },
            "Choose a profile name before connecting.", {} },
    };
    for (const Case &c : cases) {
        freshCase();
        // Has to run between freshCase(), which would overwrite its change, and makeScreen(), so
        // that the screen is built with the change already in place.
        c.arrange();
        makeScreen(c.channels);
        controller->connectSelectedChannel();
        settle();
        // Compares the whole list, so a refusal that also raised a second toast would fail as
        // well. Of these cases only the refused microphone is expected to be reported to the
        // server.
        EXPECT_EQ(toastTexts(), QStringList { c.toast }) << c.what;
        EXPECT_EQ(reports->reports, c.reports) << c.what;
        EXPECT_FALSE(socket->events.contains(QStringLiteral("ConnectSocket"))) << c.what;
        EXPECT_FALSE(controller->joining()) << c.what;
    }
    // The last table case removed the display name; starting afresh puts it back, so the tap below
    // can be refused for no other reason than the channel's rights.
    freshCase();
    makeScreen();
    // A channel that cannot be joined for talking refuses a tap.
    controller->onChannelTap(QStringLiteral("Locked"));
    settle();
    EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("Customer Panel has not approved PTT access for this channel.") });
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Ops"));
    EXPECT_EQ(controller->floorView().value(QStringLiteral("headline")).toString(), QStringLiteral("Ops"))
        << "a chosen channel not joined yet is named, not asked for";
}

// Walks through a join one step at a time: the request stores the trimmed name and the channel id
// and opens the socket, the connected state brings the join request, and the server's answer
// stores the room.
TEST_F(TalkScreenControllerTest, JoinGoesThroughTheSessionAndStoresTheRoom)
{
    makeScreen();
    QSignalSpy connection(controller.get(), &TalkScreenController::channelConnectionChanged);
    // Written after the screen is up. A room stored before makeScreen() would be taken for a
    // running session and shown as joined, and there would be no join to test.
    setString(PttSessionKeys::roomName, QStringLiteral("stale"));
    controller->connectSelectedChannel();
    settle();
    EXPECT_TRUE(controller->joining());
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("ConnectSocket") });
    EXPECT_EQ(string(PttSessionKeys::displayName), QStringLiteral("Dana"));
    EXPECT_EQ(string(PttSessionKeys::activeChannelId), QStringLiteral("c-ops"));
    EXPECT_FALSE(string(PttSessionKeys::roomName));
    // A second request while joining is ignored.
    controller->connectSelectedChannel();
    settle();
    EXPECT_EQ(socket->events.size(), 1);

    // JoinChannel goes out now and not with the first request, because it needs a connected
    // socket. It carries the channel id and the trimmed name.
    socket->publish(SocketState::shared<SocketConnected>());
    settle();
    EXPECT_EQ(socket->events.last(), QStringLiteral("JoinChannel:c-ops:Dana"));
    socket->publish(SocketState::fresh<SocketJoinedRoom>());
    settle();
    EXPECT_TRUE(controller->joined());
    EXPECT_FALSE(controller->joining());
    // The room is stored under the channel's id, "c-ops", not its shown name. Restoring after a
    // restart looks for the same value.
    EXPECT_EQ(string(PttSessionKeys::roomName), QStringLiteral("c-ops"));
    EXPECT_EQ(string(PttSessionKeys::activeChannelId), QStringLiteral("c-ops"));
    // A lower bound only: the test cares that watchers hear about the change into joining and into
    // joined, not how many signals it takes.
    EXPECT_GE(connection.size(), 2);
    // The join limit was cancelled by the answer.
    clock.advance(TalkScreenController::joinLimitMs);
    settle();
    EXPECT_FALSE(socket->events.contains(QStringLiteral("Leave")));
    EXPECT_TRUE(controller->joined());
}

// Covers both ways a join fails. One short of the limit it is still joining, and one more step
// ends it, so the limit is hit exactly. The failure sends Leave and shows one toast.
TEST_F(TalkScreenControllerTest, JoinEndsAtTwelveSecondsOrOnTheSessionsError)
{
    makeScreen();
    controller->connectSelectedChannel();
    settle();
    clock.advance(TalkScreenController::joinLimitMs - 1);
    settle();
    EXPECT_TRUE(controller->joining());
    clock.advance(1);
    settle();
    EXPECT_FALSE(controller->joining());
    EXPECT_EQ(socket->events.last(), QStringLiteral("Leave"));
    EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("You did not join the channel. Please try again.") });

    // Clearing the toasts and the log lets the second attempt be counted from zero; without it the
    // Leave of the timeout would be counted together with the Leave of the error.
    toasts.clear();
    socket->events.clear();
    controller->connectSelectedChannel();
    settle();
    SocketError error;
    error.message = QStringLiteral("The channel is full.");
    socket->publish(SocketState::fresh(error));
    settle();
    EXPECT_FALSE(controller->joining());
    EXPECT_FALSE(controller->joined());
    EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("The channel is full.") });
    // The server may have taken the join before it failed: the page leaves it.
    EXPECT_EQ(socket->events.count(QStringLiteral("Leave")), 1);
    // Lets the whole limit pass after the error. A limit still running would send a second Leave
    // and tell the user about the same failure twice.
    clock.advance(TalkScreenController::joinLimitMs);
    settle();
    EXPECT_EQ(socket->events.count(QStringLiteral("Leave")), 1) << "the error cancelled the limit";
}

TEST_F(TalkScreenControllerTest, FloorStatesDriveTheLineAndThePress)
{
    // The checks follow each publish without settle(): the status line and the permission to press
    // have to change within the state's delivery, not on a later turn of the event loop.
    makeScreen();
    joinOps();
    EXPECT_TRUE(controller->mayPressTalk());
    ProducerInfo producer;
    producer.name = QStringLiteral("Ana");
    socket->publish(SocketState::fresh(PushPttState { producer }));
    EXPECT_EQ(controller->statusText(), QStringLiteral("Ana is speaking..."));
    EXPECT_FALSE(controller->mayPressTalk());
    socket->publish(SocketState::fresh<ReleasePttState>());
    EXPECT_TRUE(controller->mayPressTalk());
    socket->publish(SocketState::fresh(
        PttFloorControlBlocState { PttFloorControlState::reconnecting(std::nullopt, std::nullopt, QStringLiteral("c-ops")) }));
    EXPECT_EQ(controller->statusText(), QStringLiteral("Reconnecting..."));
    EXPECT_EQ(controller->floorStatus(), QStringLiteral("reconnecting"));
    EXPECT_FALSE(controller->mayPressTalk());
    // Leaving while the floor is reconnecting must not keep that status. The line goes empty and
    // the floor goes back to idle, so nothing of the old channel stays on the page.
    socket->publish(SocketState::shared<LeaveState>());
    EXPECT_FALSE(controller->joined());
    EXPECT_EQ(controller->statusText(), QString());
    EXPECT_EQ(controller->floorStatus(), QStringLiteral("idle"));

    // Not joined: a press is refused by the screen and nothing reaches the session.
    socket->events.clear();
    controller->startUiPtt();
    controller->stopUiPtt();
    EXPECT_TRUE(socket->events.isEmpty());
}

// The reconnect dialog shows once, and hiding it closes exactly it, not whatever is on top.
TEST_F(TalkScreenControllerTest, ReconnectDialogIsClosedByItsHandle)
{
    makeScreen();
    joinOps();
    // Reconnecting is published twice with a joining state in between, as an unsteady link would
    // do. The second one finds the dialog still open and must not stack another on it.
    socket->publish(SocketState::shared<SocketReconnecting>());
    socket->publish(SocketState::fresh<SocketJoining>());
    socket->publish(SocketState::shared<SocketReconnecting>());
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].kind, QStringLiteral("reconnect"));
    EXPECT_TRUE(controller->reconnectDialogShown());
    // A low-connectivity notice stays quiet while the dialog is up.
    socket->publish(SocketState::fresh(
        SocketGuardrailState { ClientGuardrailNotice { QStringLiteral("Weak link"), ClientConnectivityQuality::lowConnectivity } }));
    EXPECT_TRUE(toastTexts().isEmpty());

    // Opens the swap question on top of the reconnect dialog. Closing whichever dialog is topmost
    // would now take away the wrong one, and this is what the check of closedDialogs below would
    // catch.
    controller->onChannelTap(QStringLiteral("Field"));
    settle();
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[1].kind, QStringLiteral("swapChannels"));
    socket->publish(SocketState::shared<SocketConnected>());
    EXPECT_EQ(closedDialogs, QList<int> { dialogs[0].id });
    EXPECT_FALSE(controller->reconnectDialogShown());

    // Without connection warnings no dialog, but the guardrail toast still comes.
    setBool(PttSessionKeys::connectionWarnings, false);
    socket->publish(SocketState::shared<SocketReconnecting>());
    EXPECT_EQ(dialogs.size(), 2);
    socket->publish(SocketState::fresh(
        SocketGuardrailState { ClientGuardrailNotice { QStringLiteral("Weak link"), ClientConnectivityQuality::lowConnectivity } }));
    EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("Weak link") });
}

// Switching asks first; once the socket closes for the switch the old channel is never shown as
// joined again, even when the new join is refused.
TEST_F(TalkScreenControllerTest, SwitchAsksThenRejoinsAndAFailedSwitchLeavesNothingJoined)
{
    // Goes through three switches: one declined, which changes nothing; one accepted and
    // completed; and one accepted whose new join is then refused.
    makeScreen();
    joinOps();
    controller->onChannelTap(QStringLiteral("Field"));
    settle();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].content.value("text").toString(), QStringLiteral("You are on Ops. Joining Field will leave it."));
    EXPECT_EQ(dialogs[0].content.value("reject").toString(), QStringLiteral("Stay on Ops"));
    controller->answerDialog(dialogs[0].id, false);
    settle();
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Ops"));
    EXPECT_TRUE(socket->events.isEmpty());

    controller->onChannelTap(QStringLiteral("Field"));
    settle();
    controller->answerDialog(dialogs[1].id, true);
    settle();
    // The old channel is given up straight away: the socket closes, Field is selected and the
    // stored room is removed before the pause starts. With no room stored, a restart during the
    // pause would not bring Ops back.
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("CloseSocketForSwitch") });
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Field"));
    EXPECT_FALSE(controller->joined());
    EXPECT_FALSE(string(PttSessionKeys::roomName));
    // The new connection waits for the pause to end. One short of it the log still holds the close
    // alone, and the last step brings ConnectSocket.
    clock.advance(TalkScreenController::switchPauseMs - 1);
    settle();
    EXPECT_EQ(socket->events.size(), 1);
    clock.advance(1);
    settle();
    EXPECT_EQ(socket->events.last(), QStringLiteral("ConnectSocket"));
    socket->publish(SocketState::shared<SocketConnected>());
    socket->publish(SocketState::fresh<SocketJoinedRoom>());
    settle();
    EXPECT_EQ(string(PttSessionKeys::roomName), QStringLiteral("c-field"));

    // The next switch's join is refused (no display name): nothing stays joined.
    socket->events.clear();
    // Removed while Field is joined, so the switch itself is accepted and the refusal comes only
    // when the join is tried after the pause.
    runUntilDone(prefs.removeKey(PttSessionKeys::displayName));
    controller->onChannelTap(QStringLiteral("Ops"));
    settle();
    controller->answerDialog(dialogs.last().id, true);
    settle();
    clock.advance(TalkScreenController::switchPauseMs);
    settle();
    // The close went out but no ConnectSocket followed, because the refusal came before the socket
    // was used. The screen, the session and the stored room must then agree that nothing is
    // joined.
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("CloseSocketForSwitch") });
    EXPECT_FALSE(controller->joined());
    EXPECT_FALSE(session->hasJoinedChannel());
    EXPECT_FALSE(string(PttSessionKeys::roomName));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Choose a profile name before connecting."));
}

// The dial hears whether the channel really changed.
TEST_F(TalkScreenControllerTest, DialIsAnsweredWithTheDialogsResult)
{
    makeScreen();
    QSignalSpy answers(controller.get(), &TalkScreenController::dialSwitchAnswered);
    // Field's position in the default list; the dial names channels by position, and every answer
    // carries that position back so the dial knows which request it belongs to.
    const int field = 1;
    controller->requestDialChannelSwitch(field);
    settle();
    ASSERT_EQ(dialogs.size(), 1);
    // The dial gets a different question depending on the state: dialConfirm when no channel is
    // joined, swapChannels when one would be left.
    EXPECT_EQ(dialogs[0].kind, QStringLiteral("dialConfirm"));
    controller->answerDialog(dialogs[0].id, false);
    settle();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0], (QVariantList { field, false }));
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Ops"));

    joinOps();
    controller->requestDialChannelSwitch(field);
    settle();
    ASSERT_EQ(dialogs.last().kind, QStringLiteral("swapChannels"));
    controller->answerDialog(dialogs.last().id, false);
    settle();
    EXPECT_EQ(answers.last(), (QVariantList { field, false }));
    EXPECT_TRUE(controller->joined());

    controller->requestDialChannelSwitch(field);
    settle();
    controller->answerDialog(dialogs.last().id, true);
    settle();
    // The clock has not moved, so the switch pause is still running. The dial's answer reports
    // that the selection changed and does not wait for the new channel to be joined.
    EXPECT_EQ(answers.last(), (QVariantList { field, true }));
    // The channel already selected answers true at once; one that cannot be joined, false.
    controller->requestDialChannelSwitch(field);
    controller->requestDialChannelSwitch(3);
    settle();
    // The two requests were made without settling in between, so their answers are the last two
    // entries, in the order asked: true for Field, then false for Locked.
    EXPECT_EQ(answers[answers.size() - 2][1], true);
    EXPECT_EQ(answers.last()[1], false);
}

// A press still open when its input or the screen goes ends with StopRecord.
TEST_F(TalkScreenControllerTest, NoHotMicWhenTheScreenGoesWithAPressOpen)
{
    makeScreen();
    joinOps();
    controller->startUiPtt();
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("StartRecord") });
    // The press is left open on purpose, with no stopUiPtt(). Closing the screen must send
    // StopRecord by itself, or the channel would keep an open microphone with no control left to
    // end it.
    controller.reset();
    settle();
    EXPECT_EQ(socket->events, (QStringList { QStringLiteral("StartRecord"), QStringLiteral("StopRecord") }));
    // The channel stays joined: the session outlives the screen.
    EXPECT_TRUE(session->hasJoinedChannel());

    socket->events.clear();
    // Built on a session that is already joined, so no joinOps() is needed before the press. This
    // time Space holds the talk instead of the control.
    makeScreen();
    controller->spaceKey()->setEnabled(true);
    ASSERT_TRUE(controller->mayPressTalk());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_TRUE(controller->spaceKey()->handleKey(&press));
    EXPECT_TRUE(controller->externalActive());
    controller.reset();
    settle();
    // Keeps the two record events alone, since a screen built on a joined session may put other
    // events in the log which do not matter here.
    EXPECT_EQ(
        socket->events.filter(QStringLiteral("Record")), (QStringList { QStringLiteral("StartRecord"), QStringLiteral("StopRecord") }));
}

// The right to talk going while the user holds talk ends the press: the release goes out at once,
// though the rules no longer let the user talk, and letting go later sends nothing more.
TEST_F(TalkScreenControllerTest, LosingTheRightToTalkWhileHoldingEndsThePress)
{
    // The same two channels in both lists; the second merely takes the speaking right from Ops.
    // Ops stays selected and joined, so the end of the press can come from nothing but the lost
    // right.
    const QList<ChannelEntity> speaking { channel("Ops", "c-ops"), channel("Field", "c-field") };
    const QList<ChannelEntity> listening { channel("Ops", "c-ops", false), channel("Field", "c-field") };
    struct Case
    {
        const char *what;
        bool space;
        std::function<void()> takeTheRight;
    };
    // The lambdas look at channelList when they run, which is after makeScreen() has put a new
    // holder there. Keeping a copy of the pointer here would publish to a holder the screen no
    // longer follows.
    const QList<Case> cases {
        { "the channel's rights, held on the control", false,
            [&] {
                channelList->publish(ChannelListState { false, listening, std::nullopt });
            } },
        { "the channel's rights, held by Space", true,
            [&] {
                channelList->publish(ChannelListState { false, listening, std::nullopt });
            } },
        { "the talk feature, held on the control", false,
            [&] {
                // The configuration changed; the screen learns of it at the next reload.
                setFeatures(QStringLiteral(R"({"webrtc_ptt": false})"));
                // The first publish says a load is under way and the second brings the same
                // channels back. Their rights do not change, so the press ends because the talk
                // feature is read again.
                channelList->publish(ChannelListState { true, speaking, std::nullopt });
                channelList->publish(ChannelListState { false, speaking, std::nullopt });
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        makeScreen(speaking);
        joinOps();
        if (c.space) {
            controller->spaceKey()->setEnabled(true);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            ASSERT_TRUE(controller->spaceKey()->handleKey(&press));
        } else {
            controller->startUiPtt();
        }
        ASSERT_EQ(socket->events, QStringList { QStringLiteral("StartRecord") });
        c.takeTheRight();
        settle();
        // Checked before the user lets go, so the StopRecord must come from the lost right. The
        // release must go out although mayPressTalk() is false by now; applying the talking rules
        // to it would leave the microphone open.
        EXPECT_EQ(socket->events, (QStringList { QStringLiteral("StartRecord"), QStringLiteral("StopRecord") }));
        EXPECT_FALSE(controller->mayPressTalk());
        EXPECT_FALSE(controller->externalActive());
        // The finger comes off later: nothing more goes out.
        if (c.space) {
            // The late release goes by the same path as the press, key or control. The count stays
            // at two, one StartRecord and one StopRecord.
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            controller->spaceKey()->handleKey(&release);
        } else {
            controller->stopUiPtt();
        }
        settle();
        EXPECT_EQ(socket->events.filter(QStringLiteral("Record")).size(), 2);
    }
}

// A press that went out is always let go: released while the session is between a drop and its
// rejoin, or ended at once when the page goes out of sight with the control still held; the late
// release then sends nothing more.
TEST_F(TalkScreenControllerTest, APressThatWentOutIsAlwaysLetGo)
{
    // endsAtOnce tells the two kinds apart. When the session merely stops being joined, the press
    // stays open until the user releases it; when the page is hidden, StopRecord goes out without
    // any release.
    struct Case
    {
        const char *what;
        std::function<void()> lose;
        bool endsAtOnce;
    };
    const QList<Case> cases {
        { "released while the session is not joined", [&] { session->setJoinedFlag(false); }, false },
        { "the page hidden while held", [&] { controller->setPageShown(false); }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        makeScreen();
        joinOps();
        controller->startUiPtt();
        ASSERT_EQ(socket->events, QStringList { QStringLiteral("StartRecord") });
        c.lose();
        settle();
        // For the lost session the log must still hold StartRecord alone, and the release that
        // follows must go out although the session is not joined.
        if (!c.endsAtOnce) {
            EXPECT_EQ(socket->events, QStringList { QStringLiteral("StartRecord") });
            controller->stopUiPtt();
            settle();
        }
        EXPECT_EQ(
            socket->events.filter(QStringLiteral("Record")), (QStringList { QStringLiteral("StartRecord"), QStringLiteral("StopRecord") }));
        // A release with no press open. In the hidden case it is the user's late one and in the
        // other a repeated one; either way no second StopRecord may follow.
        controller->stopUiPtt();
        settle();
        EXPECT_EQ(socket->events.filter(QStringLiteral("Record")).size(), 2);
    }
}

// Another member's known reaction rises over the screen under their name; an unknown id shows
// nothing.
TEST_F(TalkScreenControllerTest, OtherMembersReactionsRiseUnderTheirNames)
{
    makeScreen();
    joinOps();
    ASSERT_TRUE(reactionArrived) << "the screen follows the channel's reactions";
    // The blanks around the name must be gone in the flight and in the spoken label. "clap" is
    // read out as "Well done", while the unknown id in the next call adds no flight, which leaves
    // one in total.
    reactionArrived(PttReactionEvent { QStringLiteral("clap"), QStringLiteral("  Casey ") });
    reactionArrived(PttReactionEvent { QStringLiteral("no-such-reaction"), QStringLiteral("Casey") });
    const QList<ReactionFlight> flights = controller->floatingReactions()->flights();
    ASSERT_EQ(flights.size(), 1);
    EXPECT_EQ(flights.first().from, QStringLiteral("Casey"));
    EXPECT_EQ(FloatingReactionsController::spokenLabel(flights.first()), QStringLiteral("Casey reacted: Well done"));
}

// The one-voice-path hooks work with no screen: a call can take the voice from the channel.
TEST_F(TalkScreenControllerTest, SessionLeavesTheChannelWithoutTheScreen)
{
    makeScreen();
    joinOps();
    controller.reset();
    // Stored by hand so that there is something to remove: leaving has to clear the socket id as
    // well as the room, and without this line the check at the end would pass for nothing.
    setString(PttSessionKeys::socketId, QStringLiteral("s-1"));
    EXPECT_TRUE(session->hasJoinedChannel());
    EXPECT_EQ(session->heldChannelName(), QStringLiteral("Ops"));
    EXPECT_EQ(session->heldChannelId(), QStringLiteral("c-ops"));
    runUntilDone(session->leaveChannel());
    settle();
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("Leave") });
    EXPECT_FALSE(session->hasJoinedChannel());
    EXPECT_FALSE(string(PttSessionKeys::roomName));
    EXPECT_FALSE(string(PttSessionKeys::socketId));
}

TEST_F(TalkScreenControllerTest, LeavingAndRestoringAfterARestart)
{
    makeScreen();
    joinOps();
    controller->disconnectCurrentChannel();
    settle();
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("Leave") });
    EXPECT_FALSE(controller->joined());
    EXPECT_FALSE(string(PttSessionKeys::roomName));
    socket->publish(SocketState::shared<LeaveState>());

    // A restart with a stored room: on this desktop the stored room is the running session, so
    // the channel shows joined at once and the session is rebuilt once.
    controller.reset();
    // A new session on the same preferences stands for a restart: what the old one kept in memory
    // is gone and what was stored remains.
    session = std::make_shared<TalkChannelSession>(socket, prefs);
    setString(PttSessionKeys::roomName, QStringLiteral("c-field"));
    setString(PttSessionKeys::activeChannelName, QStringLiteral("Field"));
    socket->events.clear();
    // No join is asked for. The stored room alone makes the screen show Field as joined, and one
    // RestoreJoinedSession rebuilds the session, with neither ConnectSocket nor JoinChannel.
    makeScreen();
    EXPECT_TRUE(controller->joined());
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Field"));
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("RestoreJoinedSession") });

    // A blank stored room restores nothing and sends nothing.
    controller.reset();
    session = std::make_shared<TalkChannelSession>(socket, prefs);
    // A value of blanks is present but names no room, so testing merely whether the key exists
    // would not be enough.
    setString(PttSessionKeys::roomName, QStringLiteral("  "));
    socket->events.clear();
    makeScreen();
    EXPECT_FALSE(controller->joined());
    EXPECT_TRUE(socket->events.isEmpty());
}

TEST_F(TalkScreenControllerTest, JoinsAskedForElsewhere)
{
    makeScreen();
    // An id that is not on the list gets a toast and nothing else. The single ConnectSocket
    // checked further down confirms that this first request sent nothing.
    controller->joinChannelAskedFor(QStringLiteral("c-none"));
    settle();
    EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("That channel is not on your list.") });
    controller->joinChannelAskedFor(QStringLiteral("c-field"));
    settle();
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Field"));
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("ConnectSocket") });
    socket->publish(SocketState::shared<SocketConnected>());
    socket->publish(SocketState::fresh<SocketJoinedRoom>());
    settle();
    // Asking for the channel already joined has to end in a toast. Going through a leave and a new
    // join would cut the user off for nothing.
    controller->joinChannelAskedFor(QStringLiteral("c-field"));
    settle();
    EXPECT_EQ(toastTexts().last(), QStringLiteral("You are already on Field."));
}

// An accepted invitation waiting when the screen is first shown is joined once the channel list
// is in; one that arrives while the screen is shown is joined at once. Either way it is taken.
TEST_F(TalkScreenControllerTest, AnInvitationsChannelIsTakenAndJoined)
{
    // Set before there is a screen, so it has to wait in the shared store until makeScreen() has
    // published the channel list.
    PendingChannelJoin::instance().set(QStringLiteral("c-field"));
    makeScreen();
    EXPECT_FALSE(PendingChannelJoin::instance().value());
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Field"));
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("ConnectSocket") });
    EXPECT_TRUE(toastTexts().isEmpty());

    freshCase();
    makeScreen();
    PendingChannelJoin::instance().set(QStringLiteral("c-gone"));
    settle();
    // The request is taken even though its channel is not on the list. Left in the store, it would
    // be tried again by the next screen.
    EXPECT_FALSE(PendingChannelJoin::instance().value());
    EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("That channel is not on your list.") });
    PendingChannelJoin::instance().set(QStringLiteral("c-ops"));
    settle();
    EXPECT_FALSE(PendingChannelJoin::instance().value());
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("ConnectSocket") });
    EXPECT_EQ(string(PttSessionKeys::activeChannelId), QStringLiteral("c-ops"));
}

// The channel a call took comes back when the user takes the offer; joining during a call asks
// "One at a time" first, and on yes the call ends and nothing is offered back after it.
TEST_F(TalkScreenControllerTest, TheOfferAfterACallAndAJoinDuringOne)
{
    // Works like a pending join: the offer is removed from the shared path once the screen takes
    // it, and the join starts without a tap.
    OneVoicePath::instance().setOfferChannelBack(QStringLiteral("c-field"));
    makeScreen();
    EXPECT_FALSE(OneVoicePath::instance().offerChannelBack());
    EXPECT_EQ(controller->selectedChannelName(), QStringLiteral("Field"));
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("ConnectSocket") });
    socket->publish(SocketState::shared<SocketConnected>());
    socket->publish(SocketState::fresh<SocketJoinedRoom>());
    settle();
    OneVoicePath::instance().setOfferChannelBack(QStringLiteral("c-field"));
    settle();
    EXPECT_FALSE(OneVoicePath::instance().offerChannelBack());
    EXPECT_EQ(toastTexts().last(), QStringLiteral("You are already on Field."));

    freshCase();
    const auto store = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {});
    // These objects are shared by the whole process and have to be attached before the call is set
    // up; the end of the test detaches them again so that later tests do not find a call going on.
    CallVoiceSession::attach(std::make_shared<zelmor::testing::FakeCallNeighbours>(), store);
    OngoingCall::attach(store);
    OneVoicePath::instance().registerChannel([] { return true; }, [] { return QStringLiteral("Dispatch"); },
        [] { return QStringLiteral("ch-7"); }, [] { return finishedTask(); });
    ASSERT_TRUE(runUntilDone(OneVoicePath::instance().takeTheVoiceForACall()));
    OneVoicePath::instance().unregisterChannel();
    ActiveCallGuard::instance().ringing(QStringLiteral("c-1"));
    makeScreen();
    socket->events.clear();
    controller->connectSelectedChannel();
    settle();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].kind, QStringLiteral("oneAtATime"));
    EXPECT_EQ(dialogs[0].content.value("title").toString(), QStringLiteral("One at a time"));
    EXPECT_EQ(dialogs[0].content.value("text").toString(),
        QStringLiteral("You are on a call. Joining ") + controller->selectedChannelName() + QStringLiteral(" will end it."));
    // The first answer stays on the call and must send nothing. The question then comes up again
    // on the next try, so one refusal is not remembered.
    controller->answerDialog(dialogs[0].id, false);
    settle();
    EXPECT_TRUE(socket->events.isEmpty()) << "staying on the call joins nothing";
    controller->connectSelectedChannel();
    settle();
    ASSERT_EQ(dialogs.size(), 2);
    controller->answerDialog(dialogs[1].id, true);
    settle();
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("ConnectSocket") });
    EXPECT_FALSE(OneVoicePath::instance().lastLeft());

    // The screen goes before the guard is reset and the call services are detached, so nothing is
    // left using them while they are taken down.
    controller.reset();
    ActiveCallGuard::instance().reset();
    OngoingCall::detach();
    CallVoiceSession::detach();
}

// Space: one start per press, repeats swallowed, released by letting go, by the screen taking
// the permission away, by a lifecycle change and by the handler going.
TEST(TalkSpaceKey, PressesRepeatsAndEveryWayAPressEnds)
{
    // Tests the key handler alone, with its own clock and two callbacks that write to calls. The
    // return value of handleKey() tells whether the event was swallowed: true for Space while the
    // handler uses it, false for a key that may go on to others.
    VirtualClock clock;
    QStringList calls;
    // Held by a pointer so that the test can destroy it in the middle of a press. The clock and
    // the list are declared earlier and so outlive it, which matters because its going still calls
    // the stop callback.
    auto key = std::make_unique<TalkSpaceKey>(
        [&] { calls << QStringLiteral("start"); }, [&] { calls << QStringLiteral("stop"); }, nullptr, clock);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // The last argument marks the event as an automatic repeat, the way Qt reports a held key on
    // platforms that can tell a repeat from a fresh press.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));

    EXPECT_FALSE(key->handleKey(&press)) << "not enabled";
    EXPECT_FALSE(key->handleKey(&release));
    key->setEnabled(true);
    EXPECT_FALSE(key->handleKey(&other));
    EXPECT_TRUE(key->handleKey(&press));
    EXPECT_TRUE(key->handleKey(&repeat));
    EXPECT_TRUE(key->handleKey(&release));
    EXPECT_EQ(calls, QStringList { "start" }) << "a release waits out the repeat window";
    // The release alone did not stop the talk; the stop comes when the window has passed with no
    // new press. A repeat arriving after that belongs to no press, so it is passed on and starts
    // nothing.
    clock.advance(TalkSpaceKey::repeatWindowMs);
    EXPECT_FALSE(key->handleKey(&repeat)) << "repeats of no press pass on";
    EXPECT_EQ(calls, (QStringList { "start", "stop" }));

    calls.clear();
    // Three presses, each ended without a release that counts: by disabling, by the lifecycle
    // change and by destroying the handler. The clock stands still throughout, so these ends do
    // not wait for the repeat window, and they give three start and stop pairs.
    key->handleKey(&press);
    key->setEnabled(false);
    EXPECT_FALSE(key->handleKey(&release)) << "already let go";
    key->setEnabled(true);
    key->handleKey(&press);
    key->lifecycleChanged(false);
    key->handleKey(&press);
    key.reset();
    EXPECT_EQ(calls, (QStringList { "start", "stop", "start", "stop", "start", "stop" }));
}

// An X server without detectable auto-repeat sends a held key's repeats as plain release and
// press pairs a few milliseconds apart: one hold is still one start and one stop; a second press
// after the window is a press of its own.
TEST(TalkSpaceKey, ReleaseAndPressPairsOfAHeldKeyAreRepeats)
{
    VirtualClock clock;
    QStringList calls;
    TalkSpaceKey key([&] { calls << QStringLiteral("start"); }, [&] { calls << QStringLiteral("stop"); }, nullptr, clock);
    key.setEnabled(true);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_TRUE(key.handleKey(&press));
    // Each round is a release after 20 and a press 13 later, so 60 rounds hold the key for 1980 on
    // the clock. The gap of 13 lies inside the repeat window, so every press takes back the stop
    // that the release had set going, and down() stays true.
    for (int i = 0; i < 60; ++i) {
        clock.advance(20);
        EXPECT_TRUE(key.handleKey(&release));
        clock.advance(13);
        EXPECT_TRUE(key.handleKey(&press)) << "a repeat is swallowed";
        EXPECT_TRUE(key.down());
    }
    // The real release looks just like the sixty before it. What makes it final is that no press
    // follows within the window.
    EXPECT_TRUE(key.handleKey(&release));
    clock.advance(TalkSpaceKey::repeatWindowMs);
    EXPECT_FALSE(key.down());
    EXPECT_EQ(calls, (QStringList { "start", "stop" }));

    clock.advance(200);
    EXPECT_TRUE(key.handleKey(&press));
    EXPECT_TRUE(key.handleKey(&release));
    clock.advance(TalkSpaceKey::repeatWindowMs);
    EXPECT_EQ(calls, (QStringList { "start", "stop", "start", "stop" }));
}

// The views' own actions: a hand and a reaction reach the session only while joined, a reaction
// rises from "You" only when it went out, and an action whose screen is missing is reported.
TEST_F(TalkScreenControllerTest, ViewActionsReachTheSessionOrAreReported)
{
    QStringList reported;
    // The handler is shared by the whole process and keeps a reference to the local list above, so
    // the test sets an empty one before that list goes.
    GuardedZone::setHandler([&](std::exception_ptr error, const QStringList &, const QString &) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            reported << QString::fromUtf8(e.what());
        }
    });
    makeScreen();
    // Before any join both actions must come to nothing: no hand event, no reaction sent, and
    // pickReaction() says false.
    controller->toggleHand();
    EXPECT_FALSE(controller->pickReaction(QStringLiteral("party")));
    EXPECT_TRUE(socket->events.isEmpty());
    EXPECT_TRUE(sentReactions.isEmpty());

    joinOps();
    controller->toggleHand();
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("SendHandStatus") });
    EXPECT_TRUE(controller->handRaised());
    EXPECT_EQ(controller->raisedHandNames(), QStringList { QStringLiteral("You") });

    controller->openReactions();
    ASSERT_TRUE(controller->reactionTrayOpen());
    // Makes the send fail while the channel is joined. The tray closes all the same, but nothing
    // rises over the screen, so the user does not see a reaction the others never got.
    reactionsGoOut = false;
    EXPECT_FALSE(controller->pickReaction(QStringLiteral("party")));
    EXPECT_FALSE(controller->reactionTrayOpen());
    EXPECT_EQ(controller->floatingReactions()->count(), 0);
    reactionsGoOut = true;
    EXPECT_TRUE(controller->pickReaction(QStringLiteral("party")));
    EXPECT_EQ(sentReactions, QStringList { QStringLiteral("party") });

    // Ops cannot send an SOS: a toast, no SOS screen asked for.
    controller->openSOS();
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("This feature is unavailable for this account or policy.")));
    EXPECT_TRUE(reported.isEmpty());

    session->setJoinedFlag(false);
    settle();
    EXPECT_FALSE(controller->handRaised()) << "a hand belongs to the channel it went up on";
    GuardedZone::setHandler({});
}

// The SOS control opens the countdown only on a joined channel that may send one, once per
// press; the banner keeps the active calls until the SOS ends or the channel is left.
TEST_F(TalkScreenControllerTest, SosControlOpensTheCountdownAndTheBannerFollowsTheCalls)
{
    // Two rights are set: the feature here and canSendSos on the channel below. The default
    // channels carry no SOS right of their own, which is why the test before this one gets a toast
    // from the same control.
    setFeatures(QStringLiteral(R"({"webrtc_ptt": true, "sos": true})"));
    auto ops = channel("Ops", "c-ops");
    ops.canSendSos = true;
    makeScreen({ ops });
    QSignalSpy routes(controller.get(), &TalkScreenController::routeRequested);
    joinOps();
    controller->openSOS();
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes.at(0).at(0).toString(), QStringLiteral("sos"));
    // Pressed again without settling or answering anything. A busy flag that outlived the first
    // request would swallow this press and leave the user without the countdown.
    controller->openSOS();
    EXPECT_EQ(routes.size(), 2) << "the busy flag clears once the route was asked for";

    SosModel call;
    call.room = QStringLiteral("c-ops");
    call.name = QStringLiteral("Ali");
    call.socketId = QStringLiteral("s-ali");
    call.latitude = 35.7;
    call.longitude = 51.4;
    socket->publish(SocketState::fresh(StartSOSState { { call } }));
    settle();
    ASSERT_EQ(controller->sosCalls().size(), 1);
    EXPECT_EQ(controller->sosCalls().at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Ali"));
    socket->publish(SocketState::fresh(
        PttFloorControlBlocState { PttFloorControlState::reconnecting(std::nullopt, std::nullopt, QStringLiteral("c-ops")) }));
    settle();
    EXPECT_EQ(controller->sosCalls().size(), 1) << "a floor state the SOS brings does not hide the banner";
    // The SOS was published before this screen existed, so the call cannot have reached it as a
    // new state. It has to come from what outlives a screen, which is also why ending or leaving
    // must clear it there, as the rebuilt screens below check.
    makeScreen({ ops });
    ASSERT_EQ(controller->sosCalls().size(), 1) << "a talk screen built while the SOS goes on shows it";
    EXPECT_EQ(controller->sosCalls().at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Ali"));
    socket->publish(SocketState::fresh(EndSOSState {}));
    settle();
    EXPECT_TRUE(controller->sosCalls().isEmpty());
    makeScreen({ ops });
    EXPECT_TRUE(controller->sosCalls().isEmpty()) << "an ended SOS stays off a new talk screen";

    socket->publish(SocketState::fresh(StartSOSState { { call } }));
    settle();
    socket->publish(SocketState::shared<LeaveState>());
    settle();
    EXPECT_TRUE(controller->sosCalls().isEmpty()) << "leaving the channel ends its banner";
    makeScreen({ ops });
    EXPECT_TRUE(controller->sosCalls().isEmpty()) << "nor does a new talk screen show it";
}

// Who-is-here asks the frame for the People tab on its Channel list while the roster may be seen;
// asking somebody on opens the sheet for the joined channel and waits until it closes; neither
// acts off a channel.
TEST_F(TalkScreenControllerTest, RosterAndAskSomebodyOpenTheirPagesOnlyOnAChannel)
{
    makeScreen();
    ChatPendingTargets &pending = ChatPendingTargets::instance();
    // The target is shared by the whole process, so it is emptied first; a value left by something
    // earlier would make the checks below meaningless.
    pending.setPeopleTab(std::nullopt);
    QSignalSpy routes(controller.get(), &TalkScreenController::routeRequested);
    controller->openWhoIsHere();
    controller->askSomebodyOntoTheChannel();
    EXPECT_TRUE(routes.isEmpty());
    EXPECT_FALSE(pending.peopleTab());
    EXPECT_TRUE(dialogs.isEmpty());

    joinOps();
    // The blanks are there to show that the sheet gets the trimmed name, "Ops", from the stored
    // channel name.
    setString(PttSessionKeys::activeChannelName, QStringLiteral("  Ops  "));
    controller->openWhoIsHere();
    EXPECT_EQ(pending.peopleTab(), std::optional<PeopleTab>(PeopleTab::channel));
    EXPECT_TRUE(routes.isEmpty()) << "the People tab, not a page of its own";
    // Emptied again, so that the next check shows what the call without the capability does and
    // not what the call before it left.
    pending.setPeopleTab(std::nullopt);
    setString(AppPermissions::prefsKey, QStringLiteral(R"({"users_tab": false})"));
    controller->closeReactions(); // redraws with the capability as stored now
    controller->openWhoIsHere();
    EXPECT_FALSE(pending.peopleTab()) << "no roster without the people capability";

    controller->askSomebodyOntoTheChannel();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.at(0).kind, QStringLiteral("askSomebodyOn"));
    EXPECT_EQ(dialogs.at(0).content.value(QStringLiteral("channelName")).toString(), QStringLiteral("Ops"));
    // Answering is what closes the sheet, and the id in closedDialogs shows that it was this one.
    controller->answerDialog(dialogs.at(0).id, false);
    EXPECT_EQ(closedDialogs, QList<int> { dialogs.at(0).id });
}

// A whisper to the user takes the floor line and the control; a press then answers the
// whisperer alone, and its end gives the channel back.
TEST_F(TalkScreenControllerTest, AWhisperIsShownAndAPressAnswersTheWhispererAlone)
{
    makeScreen();
    joinOps();
    ParticipantsState began;
    began.incomingWhisper = WhisperModel { QStringLiteral("c-ops"), QStringLiteral("Bo"), QStringLiteral("s-bo"), QStringLiteral("s-me"),
        QStringLiteral("p-1") };
    participants->publish(began);
    EXPECT_EQ(controller->statusText(), QStringLiteral("Bo in whispering mode with you"));
    EXPECT_TRUE(controller->whisperActive());
    // False here speaks of the channel's floor alone. startUiPtt() below still works, because
    // during a whisper a press goes to the whisperer, by way of the roster holder and not the
    // socket.
    EXPECT_FALSE(controller->mayPressTalk());
    EXPECT_EQ(controller->blockedMessage(), QStringLiteral("Bo is speaking. You cannot talk right now."));
    EXPECT_EQ(controller->floorView().value(QStringLiteral("owner")).toString(), QStringLiteral("Bo"));

    controller->startUiPtt();
    controller->stopUiPtt();
    settle();
    EXPECT_EQ(participants->events, (QStringList { QStringLiteral("StartWhispering:s-bo"), QStringLiteral("EndWhispering") }));
    EXPECT_TRUE(socket->events.isEmpty()) << "nothing went to the channel";

    ParticipantsState ended;
    // The end is told by a state of its own. After it the same press goes to the channel again, as
    // StartRecord and StopRecord in the socket's log.
    ended.whisperEnded = true;
    participants->publish(ended);
    EXPECT_EQ(controller->statusText(), QString());
    EXPECT_TRUE(controller->mayPressTalk());
    EXPECT_FALSE(controller->whisperActive());
    controller->startUiPtt();
    controller->stopUiPtt();
    settle();
    EXPECT_EQ(socket->events, (QStringList { QStringLiteral("StartRecord"), QStringLiteral("StopRecord") }));

    // The user's own whisper shows on the control too, without taking the press.
    ParticipantsState mine;
    mine.whisperingTo = QStringLiteral("s-cy");
    participants->publish(mine);
    EXPECT_TRUE(controller->whisperActive());
    EXPECT_TRUE(controller->mayPressTalk());
    participants->publish(ParticipantsState {});
    EXPECT_FALSE(controller->whisperActive());
}

// Hands go up on the other members' devices and the talk page names them, the directory's name
// first; while somebody speaks, a poor link on their side or the user's own is told.
TEST_F(TalkScreenControllerTest, OthersRaisedHandsAndASpeakersPoorLinkShow)
{
    makeScreen();
    joinOps();
    // Gives account 42 a directory name that differs from the name its device sends, so the list
    // of hands shows which of the two wins.
    DirectoryNames::instance().remember(42, QStringLiteral("Ana Lind"), QString());
    const auto person = [](const char *socketId, const char *name, qint64 accountId, bool hand, const char *link = "") {
        Participant p;
        p.socketId = QString::fromLatin1(socketId);
        p.name = QString::fromLatin1(name);
        p.accountId = accountId;
        p.handRaised = hand;
        p.linkQuality = QString::fromLatin1(link);
        return p;
    };
    ParticipantsState state;
    // Bo is on two devices; Cy's flag is overruled by the hand map; Dee has no account.
    state.participants = { person("s-ana", "Ana", 42, false, "bad"), person("s-bo", " Bo ", 7, true), person("s-bo2", "Bo", 7, true),
        person("s-cy", "Cy", 9, true), person("s-dee", "Dee", 0, true) };
    // The map overrules the flag in both directions: Ana's hand is up although her flag is down,
    // and Cy's is down although his flag is up. Bo's two devices share account 7 and give one
    // name, and Dee with account 0 is left out. That leaves Ana Lind and Bo.
    state.handStatus = { { QStringLiteral("s-ana"), true }, { QStringLiteral("s-cy"), false } };
    participants->publish(state);
    EXPECT_EQ(controller->raisedHandNames(), (QStringList { QStringLiteral("Ana Lind"), QStringLiteral("Bo") }));
    controller->toggleHand();
    EXPECT_EQ(controller->raisedHandNames(), (QStringList { QStringLiteral("You"), QStringLiteral("Ana Lind"), QStringLiteral("Bo") }));

    EXPECT_EQ(controller->speakerLinkText(), QString()) << "nobody speaks";
    // The floor goes to the device s-ana, whose link was given as "bad". The sentence uses the
    // device's own name, Ana, and not the directory name shown for her hand.
    socket->publish(SocketState::fresh(PttFloorControlBlocState { PttFloorControlState::fromRemoteEvent(
        QVariantMap { { QStringLiteral("socket_id"), QStringLiteral("s-ana") } }, PttFloorStatus::busy) }));
    EXPECT_EQ(controller->speakerLinkText(), QStringLiteral("Ana's network is very weak"));
    // The floor is now granted to the user, so the own link counts and no longer Ana's. The
    // default reading given by makeScreen() has nothing to tell; the weak one sent through
    // tellMyLink brings the sentence up.
    socket->publish(SocketState::fresh(PttFloorControlBlocState {
        PttFloorControlState::fromPressAck(QVariantMap { { QStringLiteral("status"), QStringLiteral("granted") } }, QStringLiteral("Dana"),
            std::nullopt, QStringLiteral("c-ops")) }));
    EXPECT_EQ(controller->speakerLinkText(), QString()) << "the user's own link is good";
    ASSERT_TRUE(tellMyLink);
    tellMyLink(LinkReading { LinkQuality::weak, LinkRoad::udp, 350, 2.0, true });
    EXPECT_EQ(controller->speakerLinkText(), QStringLiteral("Your network is weak"));

    socket->publish(SocketState::shared<LeaveState>());
    EXPECT_TRUE(controller->raisedHandNames().isEmpty()) << "hands belong to the channel they went up on";
}

// A press that answers a whisper and is still open when the screen goes ends the whisper, not a
// channel press.
TEST_F(TalkScreenControllerTest, AWhisperAnswerOpenWhenTheScreenGoesIsEnded)
{
    makeScreen();
    joinOps();
    ParticipantsState began;
    began.incomingWhisper = WhisperModel { QStringLiteral("c-ops"), QStringLiteral("Bo"), QStringLiteral("s-bo"), QString(), QString() };
    participants->publish(began);
    controller->startUiPtt();
    controller.reset();
    settle();
    // EndWhispering reaches the roster holder although the screen is gone, and the socket's log
    // stays empty: a StopRecord here would mean that the close took the whisper for a channel
    // press.
    EXPECT_EQ(participants->events, (QStringList { QStringLiteral("StartWhispering:s-bo"), QStringLiteral("EndWhispering") }));
    EXPECT_TRUE(socket->events.isEmpty());
}

// Channel text, an acknowledged SOS and the channel the user stands on.
TEST_F(TalkScreenControllerTest, MessagesSosAcknowledgementsAndPresenceReachTheUser)
{
    makeScreen();
    EXPECT_EQ(presence.channel(), QString());
    joinOps();
    EXPECT_EQ(presence.channel(), QStringLiteral("Ops")) << "presence says which channel the user stands on";

    PttMessage said;
    said.name = QStringLiteral("Bo");
    said.message = QStringLiteral("On my way");
    // The toast joins the sender and the text, and the screen then asks the holder to empty
    // itself. The fake answers with another state, which must not raise a second toast.
    messages->publish(MessageState { SocketMessagesUpdated { { said }, said } });
    settle();
    EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("Bo: On my way") });
    EXPECT_EQ(messages->empties, 1) << "the holder is emptied once the toast is up";
    // Other message states show nothing.
    messages->publish(MessageState { SocketPrivateMessagesUpdated {} });
    settle();
    EXPECT_EQ(toastTexts().size(), 1);

    toasts.clear();
    // Three states that are not an acknowledgement, each with a text that would be visible if the
    // screen showed it. Only the acknowledged one further down may tell the user that help has
    // been told.
    for (const auto status : { SosEventSubmissionStatus::pending, SosEventSubmissionStatus::failed, SosEventSubmissionStatus::disabled }) {
        socket->publish(SocketState::fresh(SosSubmissionBlocState {
            std::make_shared<SosEventSubmissionState>(SosEventSubmissionState { status, QStringLiteral("no") }) }));
        settle();
    }
    EXPECT_TRUE(toastTexts().isEmpty());
    socket->publish(SocketState::fresh(SosSubmissionBlocState { std::make_shared<SosEventSubmissionState>(
        SosEventSubmissionState { SosEventSubmissionStatus::acknowledged, QStringLiteral("Help is on the way.") }) }));
    settle();
    EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("Help is on the way.") });
    ASSERT_FALSE(toasts.visibleToasts().empty());
    EXPECT_EQ(toasts.visibleToasts().front()->typeName(), QStringLiteral("success"));

    socket->publish(SocketState::shared<LeaveState>());
    settle();
    EXPECT_EQ(presence.channel(), QString());
}

// Due notices: asked for once the list is loaded, shown one dialog at a time with the cue and
// the spoken summary, and counted as shown.
TEST_F(TalkScreenControllerTest, DueNoticesOpenOneDialogAndAreSpoken)
{
    makeScreen();
    auto notices = std::make_shared<FakeNotices>();
    controller->useNotices(notices.get());
    // The first loaded state is what makes the screen ask for the due notices, so FetchNoticesDue
    // is expected after it and nothing is shown yet.
    notices->publish(NoticesState { NoticesLoaded {} });
    settle();
    EXPECT_EQ(notices->events, QStringList { QStringLiteral("FetchNoticesDue") });

    const auto notice = [](const QString &id, const QString &title) {
        NoticeItemEntity n;
        n.uniqueId = id;
        n.title = title;
        return n;
    };
    notices->publish(NoticesState { NoticesDueLoaded {} });
    settle();
    EXPECT_TRUE(dialogs.isEmpty()) << "nothing due, nothing shown";
    notices->publish(NoticesState { NoticesDueLoaded { { notice("a", "Drill"), notice("b", "Shift"), notice("c", "Radio check") } } });
    settle();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].kind, QStringLiteral("notices"));
    // The first notice gives the title, and the spoken text counts the others: three due, one
    // named, so "There are 2 more". All three ids are reported as shown together, although one
    // dialog carries them.
    EXPECT_EQ(controller->noticesDialog()->title(), QStringLiteral("Drill"));
    EXPECT_EQ(controller->noticesDialog()->count(), 3);
    EXPECT_EQ(notices->events.last(), QStringLiteral("NoticesWereShown:a,b,c"));
    EXPECT_EQ(spoken, QStringList { QStringLiteral("Channel notice. Drill.  There are 2 more unread notices.") });

    // While it is open, a second due list neither opens nor speaks.
    notices->publish(NoticesState { NoticesDueLoaded { { notice("d", "Later") } } });
    settle();
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(spoken.size(), 1);
    controller->answerDialog(dialogs[0].id, true);
    settle();
    // The same list that was ignored while the dialog was open is taken now. With one notice the
    // spoken text ends after the title, since there are no others to count.
    notices->publish(NoticesState { NoticesDueLoaded { { notice("d", "Later") } } });
    settle();
    ASSERT_EQ(dialogs.size(), 2) << "the next due list is handled once the dialog closed";
    EXPECT_EQ(spoken.last(), QStringLiteral("Channel notice. Later."));
}

// With no channel joined the SOS control asks the branch for help in its chat: the question
// first, a second press meanwhile asks nothing more, and "Cancel" ends it with nothing reported.
TEST_F(TalkScreenControllerTest, WithoutAChannelTheSosControlAsksTheBranchForHelp)
{
    QStringList reported;
    GuardedZone::setHandler([&](std::exception_ptr error, const QStringList &, const QString &) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            reported << QString::fromUtf8(e.what());
        }
    });
    makeScreen();
    // This spy hides the fixture's list of the same name, so an entry here is the signal's raw
    // arguments: the id at 0, the kind at 1 and the content at 2.
    QSignalSpy dialogs(controller.get(), &TalkScreenController::dialogOpened);
    controller->openSOS();
    settle();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.at(0).at(1).toString(), QStringLiteral("askForHelp"));
    const QVariantMap question = dialogs.at(0).at(2).toMap();
    EXPECT_EQ(question.value(QStringLiteral("title")).toString(), QStringLiteral("Ask for help?"));
    EXPECT_EQ(question.value(QStringLiteral("lines")).toStringList().value(0),
        QStringLiteral("Everybody in your branch is told at once, and their phones ring even with the app closed."));
    EXPECT_EQ(question.value(QStringLiteral("accept")).toString(), QStringLiteral("Ask for help"));
    // Pressed while the question is still open. It must not open a second one, and the press after
    // the answer shows that the control is free again.
    controller->openSOS();
    settle();
    EXPECT_EQ(dialogs.size(), 1) << "one question at a time";

    controller->answerDialog(dialogs.at(0).at(0).toInt(), false);
    settle();
    // Declining is an ordinary end of the question, so it must not reach the zone's handler as an
    // error. If it does, the texts of the errors are printed with the failure.
    EXPECT_TRUE(reported.isEmpty()) << reported.join(QLatin1Char('\n')).toStdString();
    controller->openSOS();
    settle();
    EXPECT_EQ(dialogs.size(), 2) << "asking again after the answer";
    GuardedZone::setHandler({});
}
