// Recovery, leaving and disposal of the channel session without a server: every wait runs on
// virtual time, and a missing admission makes each reconnect fail at once.
#include "application/data/data_sources/socket/socket_service.h"

#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/rtc_admission_keys.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/services/audio/voice_trace.h"

#include "active_server_fixture.h"
#include "channel_session_fakes.h"
#include "socket_service_test_access.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using Access = zelmor::SocketServiceTestAccess;

namespace {

// Stores a name, a room and an active channel, so a service made here wants a session it cannot
// get. Tests make the service themselves, which lets them change the stored keys first, and then
// move the clock by hand. What the service did is mostly read from the voice trace.
class SocketServiceRecoveryTest : public zelmor::testing::ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        // The trace is shared by the whole process. Without the reset, records of earlier tests
        // would enter the counts.
        VoiceTrace::resetForTests();
        setString(PttSessionKeys::displayName, QStringLiteral("Operator"));
        setString(PttSessionKeys::roomName, QStringLiteral("ch-dispatch"));
        setString(PttSessionKeys::activeChannelId, QStringLiteral("ch-dispatch"));
    }
    std::unique_ptr<SocketService> make(QObject *parent = nullptr)
    {
        return std::make_unique<SocketService>(prefs, liveFeed, neighbours, clock, parent, true);
    }
    // Virtual time in steps, letting the failed connects finish between them.
    void pass(qint64 ms, qint64 stepMs = 100, const std::function<void()> &eachStep = {})
    {
        // Runs whole steps only, so a time that is no multiple of stepMs is rounded up: 250 ms in
        // steps of 100 advances 300.
        for (qint64 done = 0; done < ms; done += stepMs) {
            clock.advance(stepMs);
            // A failed connect finishes through the event loop, and its handling may queue more
            // work; the second call gives that work a turn before the clock moves on.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            if (eachStep)
                eachStep();
        }
    }
    // Returns the total since SetUp and not the change since the last call, so the expected
    // numbers in a test add up.
    static int traced(const QString &what)
    {
        int count = 0;
        for (const auto &record : VoiceTrace::recent())
            for (const auto &field : record)
                if (field.first == QLatin1String("what") && field.second.toString() == what)
                    ++count;
        return count;
    }
    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
};

} // namespace

TEST_F(SocketServiceRecoveryTest, FailedRejoinsBackOffOneTwoFourEightFifteenThenEveryThirtySeconds)
{
    auto service = make();
    const qint64 start = clock.monotonicMs();
    QList<qint64> scheduledAt;
    int lastAttempt = 0;
    runUntilDone(service->ensureChannelSession());
    ASSERT_TRUE(service->rejoinPending());
    lastAttempt = service->rejoinAttempt();
    // The first failure has already scheduled a rejoin, so the series begins at zero.
    scheduledAt << 0;
    pass(65'000, 100, [&] {
        // A changed attempt number means the next rejoin was scheduled. It is sampled every 100
        // ms, which is why the waits are compared in whole seconds.
        if (service->rejoinAttempt() != lastAttempt) {
            lastAttempt = service->rejoinAttempt();
            scheduledAt << clock.monotonicMs() - start;
        }
    });
    // Each rejoin fires, fails on the missing admission and leaves the next one pending; the
    // watchdog's rebuild at the minute starts the series again.
    QList<qint64> waits;
    for (int i = 1; i < scheduledAt.size(); ++i)
        waits << (scheduledAt[i] - scheduledAt[i - 1]) / 1000;
    ASSERT_GE(waits.size(), 6);
    // Changes at 0, 1, 3, 7, 15, 30 and 60 s give these waits. The sixth ends at the minute, just
    // when the watchdog rebuilds, so later waits belong to a new series and are left out.
    EXPECT_EQ(waits.mid(0, 6), (QList<qint64> { 1, 2, 4, 8, 15, 30 }));
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 1);
}

TEST_F(SocketServiceRecoveryTest, TheWatchdogRebuildsAfterAMinuteWithoutASessionAndAgainAMinuteLater)
{
    auto service = make();
    runUntilDone(service->ensureChannelSession());
    EXPECT_TRUE(service->recoveryWatchdogRunning());
    // The steps close in on both deadlines: 59.9 s and then 60.1 s for the first rebuild, 119.8 s
    // and then 120.2 s for the second.
    pass(59'900);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 0);
    pass(200);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 1);
    EXPECT_FALSE(secure(RtcAdmissionKeys::token)) << "the rebuild asks for a new admission";
    pass(59'700);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 1);
    pass(400);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 2);
}

TEST_F(SocketServiceRecoveryTest, WithoutADisplayNameNothingRecovers)
{
    // Only spaces count as no name, so neither a rejoin nor the watchdog may start.
    setString(PttSessionKeys::displayName, QStringLiteral("  "));
    auto service = make();
    runUntilDone(service->ensureChannelSession());
    EXPECT_FALSE(service->rejoinPending());
    EXPECT_FALSE(service->recoveryWatchdogRunning());
    // With a name stored, this state leads to a rebuild within 100 ms; here it may only be
    // counted.
    Access::transportState(*service, "failed");
    pass(1'000);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 0);
    EXPECT_EQ(service->callQuality().snapshot({}).iceFailures, 1) << "the ICE failure is counted all the same";
}

TEST_F(SocketServiceRecoveryTest, TransportTroubleRebuildsOncePerTwentySecondsAndADisconnectThatRecoversIsForgiven)
{
    auto service = make();
    Access::transportState(*service, "disconnected");
    pass(3'000);
    Access::transportState(*service, "connected");
    // Takes the clock to 8 s after the disconnect, well past the point where the grace would have
    // run out.
    pass(5'000);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 0) << "connected again within the 6 s grace";

    Access::transportState(*service, "failed");
    pass(100);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 1);
    // The next failure comes about 10 s after the rebuild, inside the twenty seconds in which no
    // second one is made.
    pass(10'000);
    Access::transportState(*service, "failed");
    pass(100);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 1) << "a second failure 10 s later rebuilds nothing";
    // The forgiven disconnect counts as well: one disconnect and two failures make three, although
    // only one rebuild followed.
    EXPECT_EQ(service->callQuality().snapshot({}).iceFailures, 3);
}

TEST_F(SocketServiceRecoveryTest, ATransportFailureTheServerAlsoReportsIsLeftToTheMediaLossRejoin)
{
    auto service = make();
    // The engine says "failed" a moment before the server's own word on the same loss.
    Access::transportState(*service, "failed");
    // Sent with no time in between, before the rebuild for "failed" has run, so the rejoin has to
    // take its place.
    Access::pttError(*service, QJsonObject { { "code", "transport_closed" }, { "rejoin_required", true } });
    // Long enough for a rebuild after a plain failure, so a count of zero means it was called off
    // and not merely late.
    pass(100);
    EXPECT_EQ(traced("rejoin.after_media_loss"), 1);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 0) << "the media were rebuilt already";
    pass(1'000);
    // Comes only 1.1 s after the first failure and still rebuilds: a failure that was left to the
    // rejoin does not use up the twenty-second allowance.
    Access::transportState(*service, "failed");
    pass(100);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 1) << "the next transports' failure counts afresh";
}

TEST_F(SocketServiceRecoveryTest, ConnectivityChangesWarnOfflineRefillOnReturnAndForceRecoveryOnlyOnATransition)
{
    auto service = make();
    Access::connectivity(*service, { ConnectivityResult::wifi });
    EXPECT_EQ(traced("signaling.dropped"), 0) << "the first list after start knows no earlier one";
    Access::connectivity(*service, { ConnectivityResult::none });
    EXPECT_EQ(traced("signaling.dropped"), 0) << "going offline leaves recovery to the socket";
    Access::connectivity(*service, { ConnectivityResult::wifi });
    // The first wifi list and the return from none each ask for a refill; going offline asks for
    // none.
    EXPECT_EQ(liveFeed->refills, (QStringList { "connection-returned", "connection-returned" }));
    ASSERT_EQ(traced("signaling.dropped"), 1);
    // Gives the recovery started by the return time to finish, so that the next change is not
    // taken as part of it.
    pass(1'100);
    // From wifi straight to ethernet, without an offline list between, is enough to count as a
    // transition.
    Access::connectivity(*service, { ConnectivityResult::ethernet });
    EXPECT_EQ(traced("signaling.dropped"), 2) << "a new transport is a new recovery once the last one connected";
}

TEST_F(SocketServiceRecoveryTest, PttErrorsRebuildThePermitOrRejoinAtMostOncePerFiveSeconds)
{
    auto service = make();
    Access::pttError(*service, QJsonObject { { "code", "transport_closed" }, { "rejoin_required", true } });
    // The clock has not moved since the first error, so this one is recorded but starts no second
    // rejoin.
    Access::pttError(*service, QJsonObject { { "code", "transport_closed" }, { "rejoin_required", true } });
    EXPECT_EQ(traced("rejoin.after_media_loss"), 1);
    // Exactly five seconds are enough; the limit does not have to be exceeded.
    pass(5'000);
    Access::pttError(*service, QJsonObject { { "code", "media_unavailable" }, { "rejoin_required", true } });
    EXPECT_EQ(traced("rejoin.after_media_loss"), 2);
    Access::pttError(*service, QJsonObject { { "code", "whatever" } });
    // A payload that is not an object must be survived and still recorded.
    Access::pttError(*service, QJsonValue(QStringLiteral("text")));
    // Every error is recorded, also the one held back by the limit: three about media, one unknown
    // code and one plain text.
    EXPECT_EQ(traced("service.refused"), 5);
    EXPECT_EQ(traced("rejoin.after_media_loss"), 2);

    setSecure(RtcAdmissionKeys::token, QStringLiteral("old"));
    // Follows the last media rejoin without any delay, so the five-second limit does not hold back
    // the dropping of the permit.
    Access::pttError(*service, QJsonObject { { "code", "channel_mismatch" }, { "asked_room", "ch-field" } });
    pass(100);
    EXPECT_FALSE(secure(RtcAdmissionKeys::token)) << "the permit for the wrong channel is dropped";
}

TEST_F(SocketServiceRecoveryTest, PeerReportsUpdateTheirParticipantAndAPeerLeavingIsPublishedOnce)
{
    auto service = make();
    Participant s1;
    s1.socketId = "s1";
    Participant s2;
    s2.socketId = "s2";
    Access::setParticipants(*service, { s1, s2 });
    QSignalSpy published(service.get(), &SocketService::handleParticipants);
    // This report spells the key socketId, while the departures below use socket_id.
    Access::peerLink(*service, QJsonObject { { "socketId", "s1" }, { "quality", "bad" }, { "protocol", "relay" } });
    // Nobody listed has the id s9, so nothing changes and nothing is published.
    Access::peerLink(*service, QJsonObject { { "socket_id", "s9" }, { "quality", "bad" } });
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(service->participants().at(0).linkQuality, "bad");
    EXPECT_EQ(service->participants().at(0).linkProtocol, "relay");
    EXPECT_EQ(service->participants().at(1).linkQuality, "");

    Access::peerGone(*service, QJsonObject { { "socket_id", "s1" } });
    Access::peerGone(*service, QJsonObject { { "socket_id", "s7" } });
    // One signal from the link report and one from each departure, including that of the unknown
    // s7.
    EXPECT_EQ(published.size(), 3) << "published also when nobody was listed";
    ASSERT_EQ(service->participants().size(), 1);
    EXPECT_EQ(service->participants().at(0).socketId, "s2");
}

TEST_F(SocketServiceRecoveryTest, LeavingWithoutASocketStillLetsGoOfEverythingLocal)
{
    auto service = make();
    // Leaves a rejoin pending and the watchdog running, so that leaving has something to stop.
    runUntilDone(service->ensureChannelSession());
    // Both spies start after the failed join, so they hold only what leaving itself emits.
    QSignalSpy floor(service.get(), &SocketService::floorControl);
    QSignalSpy gone(service.get(), &SocketService::disconnected);
    service->leaveChannel();
    EXPECT_FALSE(service->rejoinPending());
    EXPECT_FALSE(service->recoveryWatchdogRunning());
    ASSERT_EQ(floor.size(), 1);
    EXPECT_EQ(floor.at(0).at(0).value<PttFloorControlState>().status(), PttFloorStatus::idle);
    EXPECT_TRUE(neighbours->calls.contains("leaveAudio"));
    // Leaving a channel is not a lost connection, so listeners of disconnected hear nothing.
    EXPECT_EQ(gone.size(), 0);
}

TEST_F(SocketServiceRecoveryTest, SwitchingIsQuietButDisconnectingSaysConnectionClosed)
{
    auto service = make();
    QSignalSpy notices(service.get(), &SocketService::guardrailNotice);
    QSignalSpy gone(service.get(), &SocketService::disconnected);
    service->closeSocketForSwitch();
    EXPECT_EQ(notices.size(), 0);
    EXPECT_EQ(gone.size(), 0);
    // There never was a socket, yet disconnecting still reports both the notice and the signal.
    service->disconnect();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0).at(0).value<ClientGuardrailNotice>().message, "Connection closed.");
    EXPECT_EQ(gone.size(), 1);

    // Changed on a live service, so the setting must be looked up at each disconnect. It silences
    // the notice only; the signal still goes out.
    setBool(PttSessionKeys::connectionWarnings, false);
    service->disconnect();
    EXPECT_EQ(notices.size(), 1) << "connection warnings switched off";
    EXPECT_EQ(gone.size(), 2);
}

// Calls create and dispose one instance each: nothing of them may outlive them, and none may
// touch the channel's own stored session.
TEST_F(SocketServiceRecoveryTest, TwoHundredCallInstancesCreatedAndDisposedLeaveNoTimerNoObjectAndTheChannelKeysAlone)
{
    // With no name stored for the channel, recovery in the loop can only come from the name given
    // to joinRoom.
    setString(PttSessionKeys::displayName, QString());
    setString(PttSessionKeys::roomName, QStringLiteral("ch-dispatch"));
    setString(PttSessionKeys::socketId, QStringLiteral("channel-socket"));
    setSecure(RtcAdmissionKeys::token, QStringLiteral("channel-token"));
    // The baseline is taken before the first instance, so a timer left by any of the 200 shows in
    // the final count.
    const int timersBefore = clock.pendingTimers();
    QObject holder;
    for (int i = 0; i < 200; ++i) {
        // The instance has a parent as well as a unique_ptr. Deleting it through the pointer also
        // takes it off the parent's list, so a child found at the end was left behind.
        auto call = make(&holder);
        // An address the session refuses: its reconnects fail before any network is touched.
        call->useCallAdmission(QStringLiteral("call-token"), QStringLiteral("wss://elsewhere.invalid/rtc/signaling"));
        runUntilDone(call->joinRoom(QStringLiteral("call-%1").arg(i), QStringLiteral("Caller")));
        // The call wants its own session although the channel has no display name stored.
        ASSERT_TRUE(call->rejoinPending()) << i;
        ASSERT_TRUE(call->recoveryWatchdogRunning()) << i;
        call->startRecord();
        // Starts the grace period as well, so disposal meets a rejoin, the watchdog and this wait
        // all at once.
        Access::transportState(*call, "disconnected");
        // Instances 0, 50, 100 and 150 live for 61 s, long enough for the grace to end and the
        // watchdog to act. The other 196 are disposed with their waits still open.
        if (i % 50 == 0)
            pass(61'000, 1'000);
        call->dispose();
        call.reset();
    }
    // Objects given to deleteLater are not reliably removed by processEvents outside a running
    // event loop, so their deletion is asked for explicitly before the children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.pendingTimers(), timersBefore);
    EXPECT_TRUE(holder.children().isEmpty());
    EXPECT_EQ(string(PttSessionKeys::roomName), "ch-dispatch");
    EXPECT_EQ(string(PttSessionKeys::socketId), "channel-socket");
    EXPECT_EQ(string(PttSessionKeys::displayName), "");
    // A rebuild of the channel's session drops this token, but a call brings its own admission, so
    // even the long-lived calls must leave it in place.
    EXPECT_EQ(secure(RtcAdmissionKeys::token), "channel-token");
}
