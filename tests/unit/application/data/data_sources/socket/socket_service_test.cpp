/*
 * Checks which admission a SocketService resolves to, what stops it from connecting, when it shows
 * notices and how its requests fail, all without a real socket. The tests store preferences and
 * secure keys through the fixture, build a service over them and call it directly or through
 * SocketServiceTestAccess. Resolving an admission ends in one string, token@url or error:code.
 * Storage and clock outlive a single call, so what one call clears is seen by the next.
 */
#include "application/data/data_sources/socket/socket_service.h"

#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/rtc_admission_keys.h"

#include "active_server_fixture.h"
#include "channel_session_fakes.h"
#include "socket_service_test_access.h"

#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using Access = zelmor::SocketServiceTestAccess;

namespace {

class SocketServiceTest : public zelmor::testing::ActiveServerFixture
{
protected:
    // With the flag false, plain ws to the local machine is refused as invalid_rtc_admission; with
    // true the same address resolves.
    std::unique_ptr<SocketService> make(bool plainLoopback = true)
    {
        return std::make_unique<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, plainLoopback);
    }
    // Overwrites the four stored admission keys, so a case does not inherit them from the one
    // before. A missing expiry is removed rather than skipped, since an older expiresAt would
    // otherwise stay and be judged in its place.
    void admit(const QString &token, const QString &channel, const std::optional<QDateTime> &expires, const QString &url)
    {
        setSecure(RtcAdmissionKeys::token, token);
        setSecure(RtcAdmissionKeys::channelId, channel);
        if (expires)
            setSecure(RtcAdmissionKeys::expiresAt, toIsoUtc(*expires));
        else
            runUntilDone(prefs.removeSecureKey(RtcAdmissionKeys::expiresAt));
        setSecure(RtcAdmissionKeys::signalingUrl, url);
    }
    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
};

} // namespace

TEST_F(SocketServiceTest, TheStoredAdmissionResolvesToItsTokenAndUrlOrToTheRefusalsCode)
{
    const QDateTime later = clock.nowUtc().addSecs(600);
    struct Case
    {
        const char *what;
        QString token, admittedChannel;
        std::optional<QDateTime> expires;
        QString url;
        QString activeChannel;
        QString expected;
        bool cleared; // the token is gone afterwards
    };
    // An admission with an empty channel fits whichever channel is active, as the c9 case shows.
    // The expiry bound is exclusive: a time equal to the clock's counts as expired. A blank token
    // reports missing and stays stored, while a wrong channel, a missing or reached expiry or a
    // bad url also removes the token.
    const Case cases[] = {
        { "valid, trailing slash dropped", " tok ", "c1", later, signalingUrl + "/", "c1", "tok@" + signalingUrl, false },
        { "no stored url: the trusted one", "tok", "", later, "", "c9", "tok@" + signalingUrl, false },
        { "no token", "  ", "c1", later, signalingUrl, "c1", "error:missing_rtc_admission", false },
        { "for another channel", "tok", "a", later, signalingUrl, "b", "error:missing_rtc_admission", true },
        { "expiring exactly now", "tok", "c1", clock.nowUtc(), signalingUrl, "c1", "error:expired_rtc_admission", true },
        { "no expiry", "tok", "c1", std::nullopt, signalingUrl, "c1", "error:expired_rtc_admission", true },
        { "another path", "tok", "c1", later, "wss://ops.example.com/socket.io", "c1", "error:invalid_rtc_admission", true },
        { "plain ws to another host", "tok", "c1", later, "ws://ops.example.com/rtc/signaling", "c1", "error:invalid_rtc_admission", true },
        { "an untrusted host", "tok", "c1", later, "wss://elsewhere.example.net/rtc/signaling", "c1", "error:invalid_rtc_admission", true },
    };
    auto service = make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        admit(c.token, c.admittedChannel, c.expires, c.url);
        setString(PttSessionKeys::activeChannelId, c.activeChannel);
        EXPECT_EQ(runUntilDone(Access::resolve(*service)), c.expected);
        EXPECT_EQ(secure(RtcAdmissionKeys::token).has_value(), !c.cleared);
        EXPECT_TRUE(secure(RtcAdmissionKeys::channelId).has_value()) << "the channel id stays";
    }
}

TEST_F(SocketServiceTest, PlainWsToTheLocalMachineIsForDevelopmentBuildsOnly)
{
    const QDateTime later = clock.nowUtc().addSecs(600);
    // The verified document names the local machine among its hosts.
    runUntilDone(
        prefs.setStringList(CustomerTrustedHosts::allowedDomainsKey, { QStringLiteral("localhost"), QStringLiteral("127.0.0.1") }));
    // Both hosts are on the trusted list, so the host check cannot be what refuses them and the
    // two results differ by the constructor flag alone.
    for (const QString &url : { QStringLiteral("ws://localhost/rtc/signaling"), QStringLiteral("ws://127.0.0.1:8080/rtc/signaling") }) {
        SCOPED_TRACE(url.toStdString());
        admit(QStringLiteral("tok"), QString(), later, url);
        EXPECT_EQ(runUntilDone(Access::resolve(*make(false))), QStringLiteral("error:invalid_rtc_admission")) << "a release build";
        // The refusal above cleared the stored token, so without a second admit this resolve would
        // report missing_rtc_admission.
        admit(QStringLiteral("tok"), QString(), later, url);
        EXPECT_EQ(runUntilDone(Access::resolve(*make(true))), QStringLiteral("tok@") + url) << "a development build";
    }
}

TEST_F(SocketServiceTest, CallModeTakesTheCallsAdmissionAndNeverClearsTheStoredOne)
{
    auto service = make();
    admit(QStringLiteral("channel-token"), QString(), clock.nowUtc().addSecs(600), signalingUrl);
    service->useCallAdmission(QStringLiteral(" call-token "), signalingUrl + QStringLiteral("/"));
    EXPECT_TRUE(service->isCallMode());
    EXPECT_EQ(runUntilDone(Access::resolve(*service)), QStringLiteral("call-token@") + signalingUrl);
    // A bad url in call mode is refused outright; there is no fallback to the stored channel
    // admission, though that one is valid here.
    service->useCallAdmission(QStringLiteral("call-token"), QStringLiteral("wss://elsewhere.example.net/rtc/signaling"));
    EXPECT_EQ(runUntilDone(Access::resolve(*service)), QStringLiteral("error:invalid_rtc_admission"));
    EXPECT_EQ(secure(RtcAdmissionKeys::token), QStringLiteral("channel-token"));
    service->clearCallAdmission();
    EXPECT_EQ(runUntilDone(Access::resolve(*service)), QStringLiteral("channel-token@") + signalingUrl);
}

TEST_F(SocketServiceTest, ConnectRefusedByTheFeatureGateFailsWithChannelDeniedAndANotice)
{
    setFeatures(QStringLiteral(R"({"webrtc_ptt": false})"));
    auto service = make();
    QSignalSpy notices(service.get(), &SocketService::guardrailNotice);
    try {
        runUntilDone(service->connect());
        // FAIL returns from the test function, so the notice checks below are reached only through
        // the catch.
        FAIL() << "connect went on";
    } catch (const AccountRepositoryException &error) {
        EXPECT_EQ(error.code(), QStringLiteral("channel_denied"));
    }
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().first().value<ClientGuardrailNotice>().message, SocketService::featureDisabledMessage);
    EXPECT_TRUE(neighbours->calls.isEmpty()) << "no socket was made";
}

TEST_F(SocketServiceTest, NoticesAreThrottledByMessageOrCodeAndConnectionNoticesNeedLowConnectivity)
{
    auto service = make();
    QSignalSpy notices(service.get(), &SocketService::guardrailNotice);
    // The first flag marks a connection notice; the optional last one, when false, turns
    // throttling off.
    Access::notice(*service, "socket_request_timeout", SocketService::lowConnectivityMessage, true);
    EXPECT_EQ(notices.size(), 0) << "online: a connection notice is never shown";

    // Three recorded failures are enough to take the quality away from online, which lets
    // connection notices through.
    for (int i = 0; i < 3; ++i)
        service->guardrails().recordSocketRequestFailed(true);
    ASSERT_NE(service->guardrails().quality(), ClientConnectivityQuality::online);
    Access::notice(*service, "socket_request_timeout", SocketService::lowConnectivityMessage, true);
    // The code is new but the message repeats, so this one is held back and the count stays at
    // one.
    Access::notice(*service, "socket_request_failed", SocketService::lowConnectivityMessage, true);
    EXPECT_EQ(notices.size(), 1) << "same message within 300 s";

    Access::notice(*service, "some_reason", "Refused.", false);
    clock.advance(119'000);
    // The text differs but the code repeats after 119 s, so this notice is dropped. Two more
    // seconds make 121 s, past the limit of 120, and it passes. The unthrottled one follows at
    // once and passes too, taking the count from 2 to 4.
    Access::notice(*service, "some_reason", "Refused again.", false);
    EXPECT_EQ(notices.size(), 2) << "same code within 120 s";
    clock.advance(2'000);
    Access::notice(*service, "some_reason", "Refused again.", false);
    Access::notice(*service, "some_reason", "Unthrottled.", false, false);
    EXPECT_EQ(notices.size(), 4);

    setBool(PttSessionKeys::connectionWarnings, false);
    // Neither throttled nor a connection notice, so the preference alone is what silences it.
    Access::notice(*service, "other", "Quiet.", false, false);
    EXPECT_EQ(notices.size(), 4) << "connection warnings are off";
}

TEST_F(SocketServiceTest, RequestsWithoutASocketFailAtOnceAndRecordNothingExceptTheUnacknowledgedSend)
{
    auto service = make();
    QSignalSpy loading(service.get(), &SocketService::loading);
    EXPECT_FALSE(runUntilDone(service->socketRequestWithTimeout(QStringLiteral("ptt-message"), {})));
    EXPECT_FALSE(runUntilDone(Access::answer(*service)).has_value());
    EXPECT_EQ(loading.size(), 4);
    EXPECT_EQ(clock.pendingTimers(), 0) << "nothing waits for an acknowledgement";
    EXPECT_EQ(service->guardrails().snapshot().socketRequestFailures, 0);
    // Unlike the two requests above, this send counts as a failed request and takes the counter
    // from 0 to 1.
    service->socketEmitNoAck(QJsonObject { { QStringLiteral("message"), QStringLiteral("hi") } });
    EXPECT_EQ(service->guardrails().snapshot().socketRequestFailures, 1);
}

TEST_F(SocketServiceTest, ADisposedSessionSendsNothingAndPublishesNothing)
{
    auto service = make();
    QSignalSpy loading(service.get(), &SocketService::loading);
    QSignalSpy notices(service.get(), &SocketService::guardrailNotice);
    service->dispose();
    EXPECT_FALSE(runUntilDone(service->socketRequestWithTimeout(QStringLiteral("ptt-message"), {})));
    // Neither throttled nor a connection notice, so disposal is the one thing that can hold it
    // back.
    Access::notice(*service, "x", "Never.", false, false);
    EXPECT_THROW(runUntilDone(service->connect()), StateError);
    EXPECT_EQ(loading.size(), 0);
    EXPECT_EQ(notices.size(), 0);
}
