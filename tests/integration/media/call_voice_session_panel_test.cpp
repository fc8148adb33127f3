// A call's own voice session against the panel and its real SFU: the call is placed over HTTP,
// a call bot answers, and the session admits, connects and joins the call's room beside the
// channel socket, which stays as it was.
#include "application/data/data_sources/socket/call_media_session.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/customer_call_service.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/channel_audio_renderers.h"

#include "media_session_fixture.h"
#include "recording_socket_holder.h"

using namespace zelmor;
using namespace zelmor::testing;

namespace {

using Access = SocketServiceTestAccess;

class CallVoicePanelTest : public MediaSessionPanelTest
{
protected:
    void SetUp() override
    {
        MediaSessionPanelTest::SetUp();
        CustomerApiClient::instance().reset();
        AudioRouteController::instance().attachRenderers(std::make_shared<UnbuiltChannelAudioRenderers>());
        voice = std::make_unique<CallVoiceSession>(
            std::make_shared<ProductionCallVoiceNeighbours>(*prefs, remote, liveFeed, neighbours), *prefs, clock);
        calls = std::make_unique<CustomerCallService>(*prefs);
        runUntilDone(PanelFixture::control("POST", "/calls/bots", { { "login", "crew.one" }, { "answer", "auto" } }));
    }
    void TearDown() override
    {
        if (voice)
            runUntilDone(voice->stop());
        voice.reset();
        CustomerApiClient::instance().reset();
        MediaSessionPanelTest::TearDown();
    }

    static qint64 userIdOf(const QString &login)
    {
        for (const QJsonValue &account : runUntilDone(PanelFixture::state()).value("accounts").toArray())
            if (account.toObject().value("login").toString() == login)
                return account.toObject().value("user_id").toInteger();
        return 0;
    }
    // The panel's record of one call: members, status and its bots.
    static QJsonObject callRecord(const QString &callId)
    {
        for (const QJsonValue &call : runUntilDone(PanelFixture::control("GET", "/calls")).toObject().value("calls").toArray())
            if (call.toObject().value("call_id").toString() == callId)
                return call.toObject();
        return {};
    }
    static QString botOf(const QJsonObject &record, const QString &kind)
    {
        for (const QJsonValue &bot : record.value("bots").toArray())
            if (bot.toObject().value("kind").toString() == kind)
                return bot.toObject().value("id").toString();
        return {};
    }
    static QJsonObject botInfo(const QString &id) { return runUntilDone(PanelFixture::control("GET", "/bots/" + id)).toObject(); }
    static int admissionsFor(const QString &room)
    {
        int n = 0;
        for (const QJsonValue &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            n += e.value("path").toString().endsWith("/rtc/admission")
                    && e.value("body").toObject().value("requested_scope").toObject().value("channel_id").toString() == room
                ? 1
                : 0;
        }
        return n;
    }
    static QStringList socketRooms()
    {
        QStringList rooms;
        for (const QJsonValue &s : runUntilDone(PanelFixture::control("GET", "/signaling/sockets")).toObject().value("sockets").toArray())
            rooms << s.toObject().value("channel_id").toString();
        return rooms;
    }
    // Places a call to the call bot and waits for its answer.
    CallState placeAnsweredCall()
    {
        const CallStartResult placed = runUntilDone(calls->start(userIdOf("crew.one")));
        EXPECT_TRUE(placed.call) << placed.error.value_or("").toStdString();
        if (!placed.call)
            return {};
        std::optional<CallState> state;
        EXPECT_TRUE(waitUntil([&] {
            state = runUntilDone(calls->state(placed.call->callId));
            return state && state->isAnswered();
        }));
        return state.value_or(CallState {});
    }
    SocketService &callSocket() { return static_cast<SocketServiceCallSocket *>(voice->socket())->service(); }

    std::unique_ptr<CallVoiceSession> voice;
    std::unique_ptr<CustomerCallService> calls;
};

TEST_F(CallVoicePanelTest, AStartedCallIsHeardBothWaysBesideTheUnchangedChannelSocket)
{
    connect();
    const auto channelSocket = service->socketId();
    const CallState call = placeAnsweredCall();
    ASSERT_FALSE(call.rtcRoom.isEmpty());

    // Two starts at once share one admission and one socket.
    auto first = begin(voice->start(call.rtcRoom));
    auto second = begin(voice->start(call.rtcRoom));
    ASSERT_TRUE(runUntilDone(first, 30000));
    ASSERT_TRUE(runUntilDone(second, 30000));
    EXPECT_EQ(admissionsFor(call.rtcRoom), 1);
    ASSERT_TRUE(pump([&] { return voice->link().state == CallLinkState::connected; }));
    EXPECT_EQ(socketRooms().count(call.rtcRoom), 1);

    // The callee bot's tone reaches the user at its level.
    QJsonObject record;
    ASSERT_TRUE(waitUntil([&] {
        record = callRecord(call.callId);
        return !botOf(record, "talking").isEmpty() && !botOf(record, "listening").isEmpty();
    }));
    const QString botProducer = botInfo(botOf(record, "talking")).value("producer_id").toString();
    ASSERT_TRUE(pump([&] { return Access::consumer(callSocket(), botProducer) != nullptr; }));
    sfu::Consumer *consumer = Access::consumer(callSocket(), botProducer);
    waitUntil([] { return false; }, 1000);
    const auto before = runUntilDone(consumer->getStats());
    waitUntil([] { return false; }, 2000);
    const auto after = runUntilDone(consumer->getStats());
    EXPECT_NEAR(decodedDb(before, after), -13.5, 3.0);

    // The user's microphone is on the air: the listening bot decodes it.
    sfu::Producer *mine = Access::producer(callSocket());
    ASSERT_TRUE(pump([&] { return Access::producer(callSocket()) != nullptr && !Access::producer(callSocket())->paused(); }));
    mine = Access::producer(callSocket());
    const QString ear = botOf(record, "listening");
    ASSERT_TRUE(pump([&] { return packets(ear, mine->id()) > 50; }));

    // The channel socket is the one it was, still connected.
    EXPECT_EQ(service->socketId(), channelSocket);
    EXPECT_TRUE(service->isConnected());
    EXPECT_TRUE(socketRooms().contains(kDispatch));

    runUntilDone(voice->stop());
    EXPECT_TRUE(waitUntil([&] { return !socketRooms().contains(call.rtcRoom); }));
    EXPECT_EQ(service->socketId(), channelSocket);
    runUntilDone(calls->end(call.callId));
}

TEST_F(CallVoicePanelTest, AStopDuringTheAdmissionInstallsNothingAndStrangersAreRefused)
{
    const CallState call = placeAnsweredCall();
    ASSERT_FALSE(call.rtcRoom.isEmpty());
    auto started = begin(voice->start(call.rtcRoom));
    runUntilDone(voice->stop());
    EXPECT_FALSE(runUntilDone(started, 30000));
    EXPECT_FALSE(voice->socket());
    waitUntil([] { return false; }, 500);
    EXPECT_FALSE(socketRooms().contains(call.rtcRoom));

    // Once the call is over its room is closed to the user too.
    runUntilDone(calls->end(call.callId));
    EXPECT_FALSE(runUntilDone(voice->start(call.rtcRoom), 30000));
    EXPECT_FALSE(socketRooms().contains(call.rtcRoom));
}

} // namespace
