/*
 * Drives the channel page through its controller with a recording socket, a scripted channel list
 * and a hand-moved clock. A test publishes a list or a session state, lets pending work run with
 * settle(), then reads the controller's properties, the commands the socket recorded, the stored
 * keys, the toasts and the requested routes. A join goes through checks of name, channel, feature
 * and microphone, then connects, joins once connected and leads to the talk screen. The page also
 * reacts to session states it did not cause, so several tests publish states without pressing
 * Join.
 */
#include "application/presentation/screens/ptt/channel_selection_controller.h"

#include "application/presentation/screens/sos/sos_keys.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/permissions/platform_permissions.h"
#include "core/ptt/ptt_session_keys.h"

#include "../../../../core/calling/call_fakes.h"
#include "active_server_fixture.h"
#include "core/services/bg_service/background_service_keys.h"
#include "recording_socket_holder.h"

#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

// Stands in for the platform's microphone check with a fixed answer, so a refusal can be tested
// without a device.
class Microphone final : public PermissionPlatform
{
public:
    explicit Microphone(bool opens)
        : opens(opens)
    { }
    bool captureDeviceOpens() override { return opens; }
    bool opens;
};

// canSpeak is true throughout; the tests make a channel unjoinable with listen set to false or
// with a blank id.
ChannelEntity channel(const QString &name, const QString &id, bool listen = true)
{
    ChannelEntity c;
    c.name = name;
    c.serverChannelId = id;
    c.canListen = listen;
    c.canSpeak = true;
    return c;
}

const QString timedOut = QStringLiteral("Joining channel timed out. Please try again.");
const QString joinFailed = QStringLiteral("Could not join channel. Please try again.");

class ChannelSelectionControllerTest : public zelmor::testing::ActiveServerFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first: the session built below takes its prefs.
        ActiveServerFixture::SetUp();
        PlatformPermissions::setPlatform(std::make_unique<Microphone>(true));
        session = std::make_shared<TalkChannelSession>(socket, prefs);
    }
    void TearDown() override
    {
        controller.reset();
        PlatformPermissions::setPlatform(nullptr);
    }

    // Opens a page as the app would: the controller starts on the list, and the channels arrive
    // only after that. Calling it again replaces the previous controller.
    void makePage(QList<ChannelEntity> channels = { channel("Ops", "c-ops"), channel("Field", "c-field") })
    {
        ChannelSelectionController::Dependencies deps;
        deps.session = session;
        // prefs belongs to the fixture, so the shared pointer gets a deleter that does nothing;
        // the default one would delete an object it does not own.
        deps.prefs = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {});
        deps.notifications = &toasts;
        deps.clock = &clock;
        controller = std::make_unique<ChannelSelectionController>(deps);
        // The controller is sender and context at once, so the connection ends with it and a
        // second page does not record routes twice.
        QObject::connect(controller.get(), &ChannelSelectionController::routeRequested, controller.get(),
            [this](const QString &location) { routes << location; });
        controller->start(&list);
        settle();
        list.publish(ChannelLoaded { std::move(channels) });
        settle();
    }
    void settle()
    {
        // The condition is never true, so the wait runs to its limit of 20 and gives queued
        // signals and coroutines time to finish.
        waitUntil([] { return false; }, 20);
    }
    QStringList toastTexts() const { return zelmor::testing::toastTexts(toasts); }
    void startJoin()
    {
        // The spaces are deliberate: the stored name and the join command must carry "Dana".
        controller->setName(QStringLiteral(" Dana "));
        controller->join();
        settle();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(controller->joining());
    }

    std::shared_ptr<zelmor::testing::RecordingSocketHolder> socket = std::make_shared<zelmor::testing::RecordingSocketHolder>();
    std::shared_ptr<TalkChannelSession> session;
    zelmor::testing::ScriptedChannelBloc list;
    AppNotifications toasts { std::make_unique<zelmor::testing::PresentToastOverlay>(), clock, nullptr };
    std::unique_ptr<ChannelSelectionController> controller;
    QStringList routes;
};

} // namespace

// Opens the page twice, once with a joined session and once without. The first must leave and drop
// the session keys, the second must send nothing and leave those keys in place. Keys that hold the
// user's own settings survive both.
TEST_F(ChannelSelectionControllerTest, OpeningEndsOnlyAHeldChannelSessionAndKeepsTheUsersSettings)
{
    for (const bool joined : { true, false }) {
        controller.reset();
        // Both rounds share one fixture, so what the first recorded is removed before the second
        // is judged.
        socket->events.clear();
        toasts.clear();
        for (const QString &key : { PttSessionKeys::whisper, SosKeys::sosTimer, BackgroundServiceKeys::enabled })
            setString(key, QStringLiteral("kept"));
        setString(PttSessionKeys::roomName, QStringLiteral("c-ops"));
        // With the room name this is the trace of a held session. The display name is stored too,
        // but it must outlive the leave, since the page fills its name field from it.
        setString(PttSessionKeys::socketId, QStringLiteral("s-1"));
        setString(PttSessionKeys::displayName, QStringLiteral("Dana"));
        session->setJoinedFlag(joined);

        makePage();
        // The session answers the leave as SocketBloc does; the page asked for it, so it is no failed join.
        if (joined)
            socket->publish(SocketState::shared<LeaveState>());
        settle();

        EXPECT_EQ(socket->events, joined ? QStringList { QStringLiteral("Leave") } : QStringList {}) << joined;
        // Joined means the key is gone, not joined means it is still there, hence the negation.
        EXPECT_EQ(string(PttSessionKeys::roomName).has_value(), !joined) << joined;
        EXPECT_EQ(string(PttSessionKeys::socketId).has_value(), !joined) << joined;
        for (const QString &key : { PttSessionKeys::whisper, SosKeys::sosTimer, BackgroundServiceKeys::enabled })
            EXPECT_EQ(string(key), QStringLiteral("kept")) << key.toStdString() << joined;
        EXPECT_FALSE(session->joinedFlag());
        EXPECT_EQ(controller->name(), QStringLiteral("Dana"));
        EXPECT_TRUE(toastTexts().isEmpty()) << toastTexts().join(QLatin1Char('|')).toStdString();
        // Moves the socket on from the LeaveState of the first round, so the next page does not
        // open on it.
        socket->publish(SocketState::shared<SocketConnecting>());
    }
    // One load for each of the two pages; the leave causes no extra one.
    EXPECT_EQ(list.loads, 2);
}

// Each row breaks a single condition and meets the others, so the toast can be traced to that
// condition. checkAndNavigate is called directly to pass a channel of the test's choosing instead
// of the picker's.
TEST_F(ChannelSelectionControllerTest, EachRefusedJoinSaysWhyAndSendsNothing)
{
    const struct
    {
        const char *name;
        const char *channelId; // none: no channel chosen; "": a channel that may not be joined
        bool feature;
        bool microphone;
        QString toast;
    } cases[] = {
        { "   ", "c-ops", true, true, QStringLiteral("You must choose a name.") },
        { "Dana", nullptr, true, true, QStringLiteral("You must choose a channel.") },
        { "Dana", "", true, true, ChannelSelectionController::notApprovedSentence },
        { "Dana", "c-ops", false, true, QStringLiteral("This feature is unavailable for this account or policy.") },
        { "Dana", "c-ops", true, false, QStringLiteral("Microphone permission is required to proceed.") },
    };
    makePage();
    for (const auto &c : cases) {
        toasts.clear();
        socket->events.clear();
        // One page serves all rows, so the policy and the microphone are set anew for each; a
        // refusal from the row before would otherwise carry over.
        setFeatures(c.feature ? QStringLiteral(R"({"webrtc_ptt": true})") : QStringLiteral(R"({"webrtc_ptt": false})"));
        PlatformPermissions::setPlatform(std::make_unique<Microphone>(c.microphone));
        controller->setName(QString::fromLatin1(c.name));
        // A new spy per row starts counting at zero.
        QSignalSpy focus(controller.get(), &ChannelSelectionController::focusName);
        std::optional<ChannelEntity> chosen;
        // A null id leaves the optional empty, which means nothing was chosen. An empty id still
        // makes a channel, one that is refused as not approved.
        if (c.channelId)
            chosen = channel(QStringLiteral("X"), QString::fromLatin1(c.channelId));
        runUntilDone(controller->checkAndNavigate(chosen));
        EXPECT_EQ(toastTexts(), QStringList { c.toast }) << c.toast.toStdString();
        // The cursor goes to the name field only when the name is what is missing: "   " trims to
        // nothing and expects 1, "Dana" expects 0.
        EXPECT_EQ(focus.count(), QString::fromLatin1(c.name).trimmed().isEmpty() ? 1 : 0);
        EXPECT_FALSE(controller->joining());
        EXPECT_TRUE(socket->events.isEmpty());
    }
}

TEST_F(ChannelSelectionControllerTest, AJoinStoresTheTrimmedNameConnectsJoinsOnConnectedAndGoesToTheTalkScreen)
{
    // A room name left by an earlier session; starting a join has to remove it, as checked below.
    setString(PttSessionKeys::roomName, QStringLiteral("old"));
    makePage();
    startJoin();
    EXPECT_FALSE(controller->canJoin());
    EXPECT_EQ(string(PttSessionKeys::displayName), QStringLiteral("Dana"));
    EXPECT_EQ(string(PttSessionKeys::activeChannelId), QStringLiteral("c-ops"));
    EXPECT_EQ(string(PttSessionKeys::activeChannelName), QStringLiteral("Ops"));
    EXPECT_FALSE(string(PttSessionKeys::roomName).has_value());
    // The channel is not joined yet. That command has to wait for SocketConnected, because before
    // it there is no connection to send it on.
    EXPECT_EQ(socket->events, QStringList { QStringLiteral("ConnectSocket") });

    // A second press while joining does nothing.
    controller->join();
    settle();
    EXPECT_EQ(socket->events.size(), 1);

    socket->publish(SocketState::shared<SocketConnected>());
    settle();
    // The recorded command carries the channel id and the trimmed name, not the channel's label
    // "Ops".
    EXPECT_EQ(socket->events.last(), QStringLiteral("JoinChannel:c-ops:Dana"));
    socket->publish(SocketState::fresh<SocketJoinedRoom>());
    settle();
    EXPECT_EQ(routes, QStringList { QStringLiteral("/ptt") });
    EXPECT_TRUE(session->joinedFlag());
    // The limit was cancelled: nothing happens 12 s later.
    clock.advance(ChannelSelectionController::joinLimitMs);
    settle();
    EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(ChannelSelectionControllerTest, TheJoinLimitLeavesTheHalfOpenSessionAndALateConnectJoinsNothing)
{
    makePage();
    startJoin();
    // Imitates a connection that got its id but never finished joining; the leave at the limit
    // must remove this key too.
    setString(PttSessionKeys::socketId, QStringLiteral("s-half"));
    // Stops one millisecond short, so the next advance of 1 pins the limit exactly.
    clock.advance(ChannelSelectionController::joinLimitMs - 1);
    settle();
    EXPECT_TRUE(controller->joining());
    clock.advance(1);
    settle();
    EXPECT_FALSE(controller->joining());
    EXPECT_EQ(socket->events, (QStringList { QStringLiteral("ConnectSocket"), QStringLiteral("Leave") }));
    EXPECT_FALSE(string(PttSessionKeys::socketId).has_value());
    // The session's answer to that leave is not a second failure.
    socket->publish(SocketState::shared<LeaveState>());
    socket->publish(SocketState::shared<SocketConnected>());
    settle();
    EXPECT_EQ(toastTexts(), QStringList { timedOut });
    // Still just the connect and the leave: the late SocketConnected did not send a JoinChannel.
    EXPECT_EQ(socket->events.size(), 2);
}

TEST_F(ChannelSelectionControllerTest, SessionStatesEndAJoinEvenOneThePageDidNotStart)
{
    makePage();
    // A leave and a reconnect carry no reason and get the general sentence, while an error shows
    // its own text.
    const struct
    {
        SocketState state;
        QString toast;
    } cases[] = {
        { SocketState::shared<LeaveState>(), joinFailed },
        { SocketState::shared<SocketReconnecting>(), joinFailed },
        { SocketState::fresh(SocketError { QStringLiteral("Channel denied.") }), QStringLiteral("Channel denied.") },
    };
    for (const auto &c : cases) {
        toasts.clear();
        // A join somebody else started makes the page busy and restarts its limit.
        socket->publish(SocketState::fresh(SocketJoining { QStringLiteral("Dana") }));
        settle();
        EXPECT_TRUE(controller->joining());
        socket->publish(c.state);
        settle();
        EXPECT_FALSE(controller->joining()) << c.toast.toStdString();
        EXPECT_EQ(toastTexts(), QStringList { c.toast });
        socket->publish(SocketState::shared<SocketConnecting>());
    }
    // A joined room the page did not ask for still leads to the talk screen.
    socket->publish(SocketState::fresh<SocketJoinedRoom>());
    settle();
    // One route in total, so none of the three failed joins above navigated.
    EXPECT_EQ(routes, QStringList { QStringLiteral("/ptt") });
}

TEST_F(ChannelSelectionControllerTest, ThePickerChoosesTheFirstJoinableChannelAgainAfterEveryLoad)
{
    // None may be joined: the first is shown and the Join button stays off.
    makePage({ channel("Ops", "c-ops", false), channel("Field", " ") });
    EXPECT_EQ(controller->pickerTitle(), QStringLiteral("Ops"));
    EXPECT_FALSE(controller->canJoin());
    // This channel may be listened to, but its id is a blank, which counts as no id.
    controller->pickChannel(QStringLiteral("Field"));
    EXPECT_EQ(toastTexts(), QStringList { ChannelSelectionController::notApprovedSentence });

    // Two of one name: the name means the first, which may not be joined.
    toasts.clear();
    list.publish(ChannelLoaded { { channel("Dup", "c-1", false), channel("Dup", "c-2"), channel("Radio", "c-radio") } });
    settle();
    // The automatic choice skips c-1 and takes c-2. Picking by name looks up the first "Dup"
    // instead, meets c-1, is refused and leaves c-2 selected.
    EXPECT_EQ(controller->selected()->serverChannelId, QStringLiteral("c-2"));
    controller->pickChannel(QStringLiteral("Dup"));
    EXPECT_EQ(toastTexts(), QStringList { ChannelSelectionController::notApprovedSentence });
    EXPECT_EQ(controller->selected()->serverChannelId, QStringLiteral("c-2"));

    controller->pickChannel(QStringLiteral("Radio"));
    EXPECT_EQ(controller->pickerTitle(), QStringLiteral("Radio"));
    EXPECT_TRUE(controller->canJoin());
    // A live reload brings new channels: the first joinable is chosen again.
    list.publish(
        ChannelLoaded { { channel("Dup", "c-1", false), channel("Dup", "c-2"), channel("Radio", "c-radio"), channel("New", "c-new") } });
    settle();
    // The choice of "Radio" is dropped although that channel is still in the new list.
    EXPECT_EQ(controller->selected()->serverChannelId, QStringLiteral("c-2"));
    EXPECT_EQ(controller->channelNames(),
        (QStringList { QStringLiteral("Dup"), QStringLiteral("Dup"), QStringLiteral("Radio"), QStringLiteral("New") }));

    list.publish(ChannelError { QStringLiteral("No connection.") });
    settle();
    EXPECT_EQ(controller->listState(), QStringLiteral("error"));
    EXPECT_EQ(controller->errorMessage(), QStringLiteral("No connection."));
    controller->retry();
    settle();
    // One load came from opening the page and one from retry().
    EXPECT_EQ(list.loads, 2);
}

// A join during a call needs a confirmation. The test refuses once, then accepts, and checks that
// the offer to return to the earlier channel lasts until a join really starts.
TEST_F(ChannelSelectionControllerTest, DuringACallAJoinAsksOneAtATimeFirst)
{
    const auto store = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {});
    CallVoiceSession::attach(std::make_shared<zelmor::testing::FakeCallNeighbours>(), store);
    OngoingCall::attach(store);
    // A channel was left for the call; joining another one means it is not offered back.
    OneVoicePath::instance().registerChannel([] { return true; }, [] { return QStringLiteral("Dispatch"); },
        [] { return QStringLiteral("ch-7"); }, [] { return finishedTask(); });
    // Taking the voice for a call makes OneVoicePath remember the registered channel as the one
    // left. That memory stays after the unregistering below, and lastLeft() reads it.
    ASSERT_TRUE(runUntilDone(OneVoicePath::instance().takeTheVoiceForACall()));
    OneVoicePath::instance().unregisterChannel();
    ActiveCallGuard::instance().connected(QStringLiteral("c-1"));

    makePage();
    QList<std::pair<int, QVariantMap>> asked;
    QObject::connect(controller.get(), &ChannelSelectionController::dialogOpened, controller.get(),
        [&](int id, const QString &, const QVariantMap &content) {
            asked.append({ id, content });
        });
    controller->setName(QStringLiteral("Dana"));
    controller->join();
    settle();
    // Stops the test here on a mismatch, since the lines below index into the list.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].second.value("title").toString(), QStringLiteral("One at a time"));
    EXPECT_EQ(asked[0].second.value("text").toString(), QStringLiteral("You are on a call. Joining Ops will end it."));
    EXPECT_EQ(asked[0].second.value("reject").toString(), QStringLiteral("Stay on the call"));
    EXPECT_EQ(asked[0].second.value("accept").toString(), QStringLiteral("Join the channel"));
    EXPECT_FALSE(controller->joining());

    controller->answerDialog(asked[0].first, false);
    settle();
    EXPECT_FALSE(controller->joining());
    EXPECT_FALSE(socket->events.contains(QStringLiteral("ConnectSocket")));
    EXPECT_TRUE(OneVoicePath::instance().lastLeft());

    controller->join();
    settle();
    ASSERT_EQ(asked.size(), 2);
    // The first dialog was already answered, so its id is stale. Accepting by that id must not
    // start the join that the second dialog is asking about.
    controller->answerDialog(asked[0].first, true);
    EXPECT_FALSE(controller->joining()) << "an old dialog's answer counts for nothing";
    controller->answerDialog(asked[1].first, true);
    settle();
    EXPECT_TRUE(controller->joining());
    EXPECT_TRUE(socket->events.contains(QStringLiteral("ConnectSocket")));
    EXPECT_FALSE(OneVoicePath::instance().lastLeft());

    // The call guard, the ongoing call and the voice session are process-wide, so they are put
    // back for the tests that follow.
    ActiveCallGuard::instance().reset();
    OngoingCall::detach();
    CallVoiceSession::detach();
}
