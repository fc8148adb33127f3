// A call's own voice session against the panel and its real SFU: the call is placed over HTTP,
// a call bot answers, and the session admits, connects and joins the call's room beside the
// channel socket, which stays as it was.
#include "call_voice_fixture.h"

using namespace zelmor;
using namespace zelmor::testing;

namespace {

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

TEST_F(CallVoicePanelTest, WhileItRingsTheRoomIsJoinedButNothingIsHeardOrSentUntilTheAnswer)
{
    // The call bot rings the user; its tone is in the room from the start.
    const QJsonObject rung
        = runUntilDone(PanelFixture::control("POST", "/calls/ring", { { "from", "crew.one" }, { "to", "operator" } })).toObject();
    const QString callId = rung.value("call_id").toString();
    const QString room = rung.value("room").toString();
    ASSERT_FALSE(room.isEmpty());
    QJsonObject record;
    ASSERT_TRUE(waitUntil([&] {
        record = callRecord(callId);
        return !botOf(record, "talking").isEmpty() && !botOf(record, "listening").isEmpty();
    }));
    const QString botProducer = botInfo(botOf(record, "talking")).value("producer_id").toString();
    const QString ear = botOf(record, "listening");

    ASSERT_TRUE(runUntilDone(voice->prepare(room), 30000));
    ASSERT_TRUE(pump([&] { return voice->link().state == CallLinkState::connected; }));
    EXPECT_TRUE(socketRooms().contains(room));
    ASSERT_TRUE(pump([&] { return Access::consumer(callSocket(), botProducer) != nullptr; }));
    ASSERT_TRUE(pump([&] { return Access::producer(callSocket()) != nullptr; })) << "the answer finds its producer made";
    const QString mine = Access::producer(callSocket())->id();
    waitUntil([] { return false; }, 2000);
    EXPECT_FALSE(Access::consumerHeard(callSocket(), botProducer)) << "the caller is not heard before the answer";
    const QJsonObject received = runUntilDone(PanelFixture::control("POST", "/sfu/received", { { "socket_id", *callSocket().socketId() } }))
                                     .toObject()
                                     .value("peers")
                                     .toArray()
                                     .first()
                                     .toObject();
    EXPECT_EQ(received.value("producer_packets").toInt(-1), 0) << "nothing is sent before the answer";
    EXPECT_EQ(received.value("transport_rtp_bytes").toInt(-1), 0);
    EXPECT_EQ(packets(ear, mine), 0);
    EXPECT_EQ(callRecord(callId).value("status").toString(), "ringing");

    // The answer opens both ways on the socket that rang: no second admission.
    ASSERT_TRUE(runUntilDone(calls->answer(callId)));
    ASSERT_TRUE(runUntilDone(voice->start(room), 30000));
    EXPECT_TRUE(Access::consumerHeard(callSocket(), botProducer));
    EXPECT_EQ(Access::producer(callSocket())->id(), mine);
    EXPECT_TRUE(pump([&] { return packets(ear, mine) > 50; }));
    sfu::Consumer *consumer = Access::consumer(callSocket(), botProducer);
    const auto before = runUntilDone(consumer->getStats());
    waitUntil([] { return false; }, 1000);
    EXPECT_NEAR(decodedDb(before, runUntilDone(consumer->getStats())), -13.5, 3.0);
    EXPECT_EQ(admissionsFor(room), 1);

    runUntilDone(calls->end(callId));
    runUntilDone(voice->stop());
    EXPECT_TRUE(waitUntil([&] { return !socketRooms().contains(room); }));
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
