// The account's live events against the simulated panel: on the account link while no channel
// socket is up, on the channel socket while it is, through the gate either way.
#include "signed_in_panel.h"

#include "core/account_scope/session_keys.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/ptt/ptt_session_keys.h"

namespace zelmor {
namespace {

using testing::PanelFixture;
using testing::runUntilDone;
using testing::waitUntil;

const QString kDispatch = QStringLiteral("ch-dispatch");

class AccountLiveLinkPanelTest : public testing::SignedInPanel
{
protected:
    void startLink()
    {
        link.start([this]() -> QCoro::Task<bool> { co_return (co_await prefs->getSecureStringValue(SessionKeys::apiToken)).has_value(); });
        ASSERT_TRUE(waitUntil([&] { return link.isConnected() && refillsFor("account-line-opened") == 1; }));
        ASSERT_EQ(operatorSockets(), QStringList { "presence" });
    }
    void connectChannel(SocketService &service)
    {
        runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, kDispatch));
        runUntilDone(sl().get<SocketRepository>()->requestRtcAdmission(kDispatch));
        runUntilDone(service.connect());
        ASSERT_TRUE(service.isConnected());
    }
    static QJsonObject channelUpdated(const QString &eventId = {})
    {
        QJsonObject o { { "event", "live:channel-changed" },
            { "data", QJsonObject { { "operation", "updated" }, { "channel_id", "ch-dispatch" } } } };
        if (!eventId.isEmpty())
            o.insert("event_id", eventId);
        return o;
    }
    int count(LiveStateAction action) const { return int(actions().count(action)); }
};

TEST_F(AccountLiveLinkPanelTest, LiveEventsPassTheGateOnTheAccountLink)
{
    startLink();
    sendLive(channelUpdated());
    ASSERT_TRUE(waitUntil([&] { return count(LiveStateAction::channelUpdated) == 1; }));

    // A repeat of the same envelope, then an older sequence: neither is applied.
    QJsonObject repeat = channelUpdated();
    repeat.insert("duplicate", true);
    sendLive(repeat);
    QJsonObject stale = channelUpdated();
    stale.insert("sequence", "stale");
    sendLive(stale);
    // A skipped sequence: listeners are told to reload instead.
    QJsonObject skip = channelUpdated();
    skip.insert("sequence", "skip");
    sendLive(skip);
    ASSERT_TRUE(waitUntil([&] { return count(LiveStateAction::refillNeeded) == 2; }));
    sendLive(channelUpdated());
    ASSERT_TRUE(waitUntil([&] { return count(LiveStateAction::channelUpdated) == 3; }));
    EXPECT_EQ(count(LiveStateAction::channelUpdated), 3) << "the repeat and the stale event were dropped";
    EXPECT_EQ(heard.last().channelId, kDispatch);
}

TEST_F(AccountLiveLinkPanelTest, LinkStepsAsideForTheChannelSocketAndComesBackWhenItDrops)
{
    startLink();
    auto service = sl().get<SocketService>();
    connectChannel(*service);
    ASSERT_TRUE(waitUntil([&] { return !link.hasSocket() && operatorSockets() == QStringList { kDispatch }; }));
    EXPECT_TRUE(link.isYielded());

    // The channel socket carries the live events now.
    sendLive(channelUpdated());
    ASSERT_TRUE(waitUntil([&] { return count(LiveStateAction::channelUpdated) == 1; }));

    // The channel socket drops: the link is back at once and asks listeners to reload.
    runUntilDone(
        PanelFixture::control("POST", "/signaling/drop", { { "login", "operator" }, { "channel_id", kDispatch }, { "mode", "kick" } }));
    ASSERT_TRUE(waitUntil([&] { return link.isConnected() && refillsFor("account-line-opened") == 2; }, 5000));
    sendLive(channelUpdated());
    ASSERT_TRUE(waitUntil([&] { return count(LiveStateAction::channelUpdated) == 2; }));
}

// A channel switch closes one channel socket and opens the next at once: the account link stays
// aside meanwhile, with no admission or socket of its own; a switch given up hands it back.
TEST_F(AccountLiveLinkPanelTest, AChannelSwitchKeepsTheLinkAsideAndAGivenUpOneHandsItBack)
{
    const auto presenceAdmissions = [] {
        int count = 0;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            count += e.value("path").toString().endsWith("/rtc/admission")
                && e.value("body").toObject().value("operation").toString() == "presence";
        }
        return count;
    };
    startLink();
    auto service = sl().get<SocketService>();
    connectChannel(*service);
    ASSERT_TRUE(waitUntil([&] { return link.isYielded() && !link.hasSocket(); }));
    const int before = presenceAdmissions();

    service->closeSocketForSwitch();
    connectChannel(*service);
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(presenceAdmissions(), before) << "the link asked no admission during the switch";
    EXPECT_TRUE(link.isYielded());
    EXPECT_FALSE(link.hasSocket());
    EXPECT_EQ(operatorSockets(), QStringList { kDispatch });

    service->closeSocketForSwitch();
    ASSERT_TRUE(waitUntil([&] { return link.isConnected(); }, 15000)) << "no next socket came: the link takes over";
    EXPECT_FALSE(link.isYielded());
}

// Closing the channel session on purpose hands the live events back too; a call's session never
// moves the link at all.
TEST_F(AccountLiveLinkPanelTest, OnlyTheChannelSessionMovesTheLinkAndAnExplicitCloseHandsBack)
{
    startLink();
    const auto admission = runUntilDone(remote->requestRtcAdmission(kDispatch));
    ASSERT_TRUE(admission.rtcAdmissionToken && admission.signalingUrl);
    SocketService call(*prefs, live, sl().get<ChannelSocketNeighbours>());
    call.useCallAdmission(*admission.rtcAdmissionToken, *admission.signalingUrl);
    runUntilDone(call.connect());
    ASSERT_TRUE(call.isConnected());
    QCoreApplication::processEvents();
    EXPECT_FALSE(link.isYielded());
    EXPECT_TRUE(link.isConnected()) << "a call's socket leaves the account link open";
    call.dispose();

    auto channel = sl().get<SocketService>();
    connectChannel(*channel);
    ASSERT_TRUE(waitUntil([&] { return link.isYielded() && !link.hasSocket(); }));
    channel->dispose();
    ASSERT_TRUE(waitUntil([&] { return link.isConnected(); }, 5000)) << "closing the channel session hands the live events back";
    EXPECT_FALSE(link.isYielded());
}

} // namespace
} // namespace zelmor

namespace zelmor {
namespace {

// The account link's admission names its signalling address: plain "ws", even to this machine,
// is taken only where the channel socket would take it (development builds), never with a release
// build's rule.
TEST_F(AccountLiveLinkPanelTest, ThePresenceAdmissionsAddressPassesTheChannelSocketsRule)
{
    // A trusted loopback host, as a server's own configuration may name it.
    QUrl plain(PanelFixture::info().signalingUrl);
    plain.setScheme(QStringLiteral("ws"));
    plain.setHost(QStringLiteral("localhost"));
    runUntilDone(prefs->setStringList(CustomerTrustedHosts::allowedDomainsKey, { PanelFixture::info().host, QStringLiteral("localhost") }));
    const QJsonObject answer { { "data",
        QJsonObject { { "decision", "granted" }, { "rtc_admission_token", "zadm_test" },
            { "expires_at", QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate) }, { "signaling_url", plain.toString() },
            { "policy_revision", 7 } } } };
    const auto answerWithPlainAddress = [&] {
        runUntilDone(PanelFixture::control("POST", "/next",
            { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/rtc/admission" } } }, { "body", answer } }));
    };

    answerWithPlainAddress();
    CustomerLiveLinkAdmissions release(remote, false);
    EXPECT_THROW(runUntilDone(release.admit()), AccountRepositoryException) << "a release build sends no token over plain ws";

    answerWithPlainAddress();
    CustomerLiveLinkAdmissions development(remote, true);
    EXPECT_EQ(runUntilDone(development.admit()).signalingUrl, plain.toString());

    CustomerLiveLinkAdmissions real(remote, false);
    EXPECT_TRUE(runUntilDone(real.admit()).signalingUrl.startsWith(QStringLiteral("wss://"))) << "the panel's own wss address passes";
}

} // namespace
} // namespace zelmor
