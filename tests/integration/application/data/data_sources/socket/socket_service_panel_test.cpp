// The channel session against the simulated panel: sign in, sync the channel list, ask an
// admission, connect with it, and every way the server or the network can refuse, answer late
// or not at all. The session's own limits run on virtual time; the panel on real time.
#include "application/data/data_sources/local/channels_local_data_source.h"
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "application/data/repositories/channel_list_repository_impl.h"
#include "application/data/repositories/socket_repository_impl.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/database/local_store.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/helper/iso_time.h"
#include "core/network/customer_http_policy.h"
#include "core/network/http_client.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/channel_list_keys.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/rtc_admission_keys.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include "channel_session_fakes.h"
#include "coro_test.h"
#include "panel_fixture.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zelmor {

// Reaches the answer form of a socket request, which hands back the acknowledged body itself. An
// empty optional means the request failed, while an optional holding JSON null means the server
// did answer, with nothing in it. The struct sits in namespace zelmor, outside the anonymous
// namespace, so that its name denotes the same type to the service's own header.
struct SocketServiceTestAccess
{
    static QCoro::Task<std::optional<QJsonValue>> answer(SocketService &service, QString event, QJsonObject payload)
    {
        return service._socketRequestResponseWithTimeout(std::move(event), std::move(payload));
    }
};

} // namespace zelmor

using namespace zelmor;
using zelmor::testing::begin;
using zelmor::testing::PanelFixture;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

const QString kDispatch = QStringLiteral("ch-dispatch");
const QString kSyncState = QStringLiteral("ptt-sync-state");

class ChannelSessionPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelFixture::beginTest();
        const auto &panel = PanelFixture::info();
        // The key store comes from a virtual function, which works because this runs in SetUp;
        // called from the fixture's constructor, it would not reach a derived fixture's override.
        prefs = std::make_unique<SharedPrefsStorageService>(makeSecureStore(), dir.filePath("prefs.ini"), clock);
        runUntilDone(prefs->init());
        // The active server record as saving a verified server leaves it.
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, panel.apiBase));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, panel.signalingUrl));
        // The expiry is counted from the virtual clock, so the largest jump in these tests, 60
        // seconds, stays far inside the 30 days.
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(30))));
        runUntilDone(prefs->setStringList(CustomerTrustedHosts::allowedDomainsKey, { panel.host }));
        runUntilDone(prefs->setSecureStringValue(DeviceIdentityKeys::customerDeviceId, QStringLiteral("device-under-test")));
        remote = std::make_shared<CustomerAuthRemoteDataSourceImpl>(
            HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase)), *prefs, nullptr, restrictions, clock);
        // Signing in needs the server record and the data source set up above, and leaves the
        // tokens and feature configuration in the preferences before the socket service is built
        // on them.
        signIn();
        service = std::make_shared<SocketService>(*prefs, liveFeed, neighbours, clock);
        sockets = std::make_unique<SocketRepositoryImpl>(service, remote, *prefs);
    }
    void TearDown() override
    {
        // The repository was given a shared pointer to the service, so it goes first; resetting
        // only the service pointer could leave the service alive. The panel is reset last, which
        // clears faults a test left queued.
        sockets.reset();
        service.reset();
        runUntilDone(PanelFixture::reset());
    }
    // Derived fixtures override this to run the same setup on a key store with different
    // behaviour.
    virtual std::unique_ptr<SecureKeyStore> makeSecureStore() { return std::make_unique<InMemorySecureKeyStore>(); }

    // Signs in as the seeded operator and caches the server's feature configuration, as the
    // account repository does.
    void signIn()
    {
        const auto device = CustomerDeviceDescriptorModel::forDevice("device-under-test", currentCustomerClientPlatform(), "desktop");
        const auto answer = runUntilDone(remote->login(device, "operator", "operator-pass-1"));
        ASSERT_TRUE(answer.canEnterApp());
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, answer.session->accessToken));
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiRefreshToken, *answer.session->refreshToken));
        // Loaded with the access token just received, then stored as compact JSON together with
        // the virtual time at which it was cached.
        const auto config = runUntilDone(remote->loadBootstrapConfig(answer.session->accessToken));
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::configKey,
            QString::fromUtf8(QJsonDocument::fromVariant(config.toJson()).toJson(QJsonDocument::Compact))));
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc())));
    }

    // The order matters: the admission is stored for one channel and checked on connect against
    // the active channel. Connecting without an admission, or with one for another channel, ends
    // with missing_rtc_admission.
    void admitAndConnect(const QString &channel = kDispatch)
    {
        runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, channel));
        runUntilDone(sockets->requestRtcAdmission(channel));
        runUntilDone(service->connect());
        ASSERT_TRUE(service->isConnected());
    }

    // Runs the task to its end and drops its result. An empty optional means it succeeded, which
    // is why callers assert on the optional before reading the code. Exceptions of other types are
    // not caught.
    template <typename T> static std::optional<AccountRepositoryException> failureOf(QCoro::Task<T> task)
    {
        try {
            runUntilDone(std::move(task));
        } catch (const AccountRepositoryException &error) {
            return error;
        }
        return std::nullopt;
    }

    // Socket events the panel logged: direction ("connect", "in", "ack", …) and event name.
    static int socketEvents(const QString &direction, const QString &event = {})
    {
        // Counts over the whole panel log, so numbers add up across the steps of a test. An empty
        // event name matches every event in the given direction.
        int count = 0;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            if (e.value("transport").toString() == "socket" && e.value("direction").toString() == direction
                && (event.isEmpty() || e.value("event").toString() == event))
                ++count;
        }
        return count;
    }
    // Queues a fault for the acknowledgement of one named event. The tests use the modes withhold,
    // null and delay, and "times" to cover more than one request.
    static void ackFault(const QJsonObject &fault) { runUntilDone(PanelFixture::control("POST", "/signaling/ack-faults", fault)); }
    QJsonObject syncPayload() const { return { { "room", kDispatch }, { "reason", "test" } }; }

    QTemporaryDir dir;
    // Starts at the real time and then moves only when a test advances it. It is declared before
    // the objects built with it, and members are destroyed in reverse order, so it outlives them.
    VirtualClock clock { QDateTime::currentDateTimeUtc() };
    std::unique_ptr<SharedPrefsStorageService> prefs;
    ActiveRestrictionStore restrictions;
    std::shared_ptr<CustomerAuthRemoteDataSourceImpl> remote;
    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::unique_ptr<SocketRepositoryImpl> sockets;
};

} // namespace

TEST_F(ChannelSessionPanelTest, SignedInTheListIsSyncedAndAnAdmittedSessionConnectsAndHearsLiveEvents)
{
    auto store = std::make_shared<LocalStore>();
    ChannelListRepositoryImpl channels(std::make_shared<ChannelsLocalDataSource>(store, *prefs, clock), remote, *prefs);
    const auto listed = runUntilDone(channels.getAllChannels());
    ASSERT_TRUE(listed.isRight()) << listed.leftValue().message().toStdString();
    QStringList ids;
    for (const auto &c : listed.rightValue())
        ids << c.pttChannelId().value_or("-");
    // The comparison covers order as well as content, so a channel that is missing, added or moved
    // fails here.
    EXPECT_EQ(ids, QStringList({ "ch-dispatch", "ch-field", "ch-lobby" }));
    auto db = runUntilDone(store->database());
    const auto rows = runUntilDone(db->query("SELECT remote_channel_id, account_scope_id FROM channels ORDER BY id"));
    ASSERT_EQ(rows.size(), 3);
    // Rows are tied to the signed-in account: the scope stored with the channel must equal the one
    // derived from the current preferences.
    EXPECT_EQ(rows.first().value("account_scope_id").toString(), CustomerAccountScope::databaseScopeId(*prefs));
    EXPECT_TRUE(prefs->getStringValue(ChannelListKeys::customerChannelCache)->contains("ch-lobby"));

    admitAndConnect();
    // The admission is kept as separate secure values, and the signalling address among them must
    // be the panel's own.
    EXPECT_EQ(runUntilDone(prefs->getSecureStringValue(RtcAdmissionKeys::channelId)), kDispatch);
    EXPECT_EQ(runUntilDone(prefs->getSecureStringValue(RtcAdmissionKeys::signalingUrl)), PanelFixture::info().signalingUrl);
    // A successful connect calls its neighbours in exactly this order, once each; a repeated or
    // extra call would also fail the comparison.
    EXPECT_EQ(neighbours->calls, QStringList({ "audio", "flushSos", "yield" }));
    EXPECT_EQ(sockets->getSocketId(), service->socketId());
    EXPECT_FALSE(sockets->getSocketId().value_or(QString()).isEmpty());

    runUntilDone(PanelFixture::control(
        "POST", "/live", { { "login", "operator" }, { "event", "live:resync-required" }, { "data", QJsonObject() } }));
    // The event arrives over the socket some time after the control call has returned, so the test
    // polls for it before reading the first entry.
    ASSERT_TRUE(waitUntil([&] { return !liveFeed->events.isEmpty(); }));
    EXPECT_EQ(liveFeed->events.first().first, QStringLiteral("live:resync-required"));

    EXPECT_TRUE(runUntilDone(service->socketRequestWithTimeout(kSyncState, syncPayload())));
    // The socket id is taken before the second connect because a new connection would bring a new
    // id. Together with the single "audio" call below, it shows that no second attempt was
    // started.
    const auto id = service->socketId();
    runUntilDone(service->connect());
    EXPECT_EQ(service->socketId(), id) << "connecting a connected session does nothing";
    EXPECT_EQ(neighbours->calls.count("audio"), 1);
}

TEST_F(ChannelSessionPanelTest, EveryRefusalEndsWithItsCodeAndSentence)
{
    // No admission at all.
    auto missing = failureOf(service->connect());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), "missing_rtc_admission");
    EXPECT_EQ(missing->message(), CustomerErrorClassification::fromRtcAdmissionDenial(QStringLiteral("missing_rtc_admission")).message);

    // The server refuses the admission itself.
    runUntilDone(PanelFixture::control("POST", "/admission/refusals", { { "code", "channel_denied" }, { "channel_id", kDispatch } }));
    auto denied = failureOf(sockets->requestRtcAdmission(kDispatch));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->code(), "channel_denied");
    EXPECT_FALSE(runUntilDone(prefs->getSecureStringValue(RtcAdmissionKeys::token))) << "a refused admission leaves none behind";
    // A channel id made only of blanks is refused with the same code as a channel the server
    // denies.
    EXPECT_EQ(failureOf(sockets->requestRtcAdmission("   "))->code(), "channel_denied");

    // A stored admission that has run out, or points elsewhere.
    runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, kDispatch));
    struct Case
    {
        QString key, value, code;
    };
    // Each case spoils one value of an otherwise valid admission: an expiry one second in the
    // past, a signalling address on another host, and a channel other than the active one. The
    // last counts as a missing admission, since there is none for ch-dispatch.
    const Case cases[] = {
        { RtcAdmissionKeys::expiresAt, toIsoUtc(clock.nowUtc().addSecs(-1)), "expired_rtc_admission" },
        { RtcAdmissionKeys::signalingUrl, "wss://elsewhere.example.net/rtc/signaling", "invalid_rtc_admission" },
        { RtcAdmissionKeys::channelId, "ch-field", "missing_rtc_admission" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // A fresh admission is needed in every round because the failed connect of the round
        // before cleared the stored one. Without it, the later cases would fail for lack of a
        // token and not for the spoiled value.
        runUntilDone(sockets->requestRtcAdmission(kDispatch));
        runUntilDone(prefs->setSecureStringValue(c.key, c.value));
        auto failure = failureOf(service->connect());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), c.code);
        EXPECT_FALSE(runUntilDone(prefs->getSecureStringValue(RtcAdmissionKeys::token))) << "the admission was cleared";
    }
    // The sum covers both accepted and refused attempts, so zero means the checks on the stored
    // admission ran before anything was sent.
    EXPECT_EQ(socketEvents("connect") + socketEvents("refused"), 0) << "none of these reached the signalling server";
}

TEST_F(ChannelSessionPanelTest, AConnectRefusedWithAReasonCodeClearsTheAdmissionAndDeniesTheFloor)
{
    runUntilDone(
        PanelFixture::control("POST", "/signaling/connect-failures", { { "code", "channel_denied" }, { "message", "Not yours." } }));
    runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, kDispatch));
    runUntilDone(sockets->requestRtcAdmission(kDispatch));
    // Both spies are attached before connecting, because a signal emitted during the failing
    // connect would otherwise be missed.
    QSignalSpy floor(service.get(), &SocketService::floorControl);
    QSignalSpy notices(service.get(), &SocketService::guardrailNotice);
    auto failure = failureOf(service->connect());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), "channel_denied");
    ASSERT_EQ(floor.size(), 1);
    // The denial reaches listeners as a floor state marked local, carrying the same reason code as
    // the exception, and the notice below repeats the exception's message word for word.
    const auto state = floor.first().first().value<PttFloorControlState>();
    EXPECT_EQ(state.status(), PttFloorStatus::denied);
    EXPECT_EQ(state.reasonCode(), QStringLiteral("channel_denied"));
    EXPECT_TRUE(state.local());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().first().value<ClientGuardrailNotice>().message, failure->message());
    // The removal from the key store may finish after connect has already failed, so the test
    // polls until the token is gone.
    ASSERT_TRUE(waitUntil([&] { return !runUntilDone(prefs->getSecureStringValue(RtcAdmissionKeys::token)); }));
    EXPECT_FALSE(service->isConnected());
}

TEST_F(ChannelSessionPanelTest, AConnectThatNeverAnswersTimesOutAfterTenSecondsAndASecondCallerSharesIt)
{
    runUntilDone(PanelFixture::control("POST", "/signaling/connect-failures", { { "hang", true } }));
    runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, kDispatch));
    runUntilDone(sockets->requestRtcAdmission(kDispatch));
    auto first = begin(service->connect());
    // Begun while the first connect is still open. Both callers must end with the same time-out,
    // yet the guardrails may record only one.
    auto second = begin(service->connect());
    // The "audio" call shows that the attempt is under way. Moving the clock earlier could leave a
    // limit that is set only afterwards with its full time still to run.
    ASSERT_TRUE(waitUntil([&] { return neighbours->calls.contains("audio"); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    // Stops one millisecond short of the limit, where the attempt must still be open; the single
    // millisecond added next has to end it. This pins the limit exactly and would expose one that
    // is too short or too long.
    clock.advance(SocketService::connectLimitMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(first.isDone());
    clock.advance(1);
    for (const auto *flight : { &first, &second }) {
        try {
            runUntilDone(*flight);
            ADD_FAILURE() << "connected";
        } catch (const AccountRepositoryException &error) {
            EXPECT_EQ(error.code(), "timeout");
            EXPECT_EQ(error.state(), CustomerErrorState::timeout);
        }
    }
    EXPECT_EQ(service->guardrails().snapshot().socketRequestTimeouts, 1) << "one attempt, one recorded time-out";
    EXPECT_TRUE(runUntilDone(prefs->getSecureStringValue(RtcAdmissionKeys::token))) << "a time-out keeps the admission";
}

TEST_F(ChannelSessionPanelTest, AcknowledgementsThatNeverComeOrComeEmptyAreTimeOutsAndALateOneChangesNothing)
{
    admitAndConnect();
    QSignalSpy loading(service.get(), &SocketService::loading);

    // Withheld: fails at 10 s of the session's time.
    ackFault({ { "event", kSyncState }, { "mode", "withhold" } });
    auto withheld = begin(service->socketRequestWithTimeout(kSyncState, syncPayload()));
    // The panel's log proves that the request left the client, so the time-out that follows comes
    // from the withheld answer and not from a request that was never sent.
    ASSERT_TRUE(waitUntil([&] { return socketEvents("in", kSyncState) == 1; }));
    clock.advance(SocketService::requestLimitMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(withheld.isDone());
    clock.advance(1);
    EXPECT_FALSE(runUntilDone(withheld));
    EXPECT_EQ(service->guardrails().snapshot().socketRequestTimeouts, 1);

    // A null body: a time-out for the yes/no form, an answer for the answer form.
    ackFault({ { "event", kSyncState }, { "mode", "null" }, { "times", 2 } });
    EXPECT_FALSE(runUntilDone(service->socketRequestWithTimeout(kSyncState, syncPayload())));
    EXPECT_EQ(service->guardrails().snapshot().socketRequestTimeouts, 2);
    const auto nullAnswer = runUntilDone(SocketServiceTestAccess::answer(*service, kSyncState, syncPayload()));
    ASSERT_TRUE(nullAnswer);
    EXPECT_TRUE(nullAnswer->isNull());

    // Delayed past the limit: the request has failed; the late acknowledgement runs nothing.
    ackFault({ { "event", kSyncState }, { "mode", "delay" }, { "delay_ms", 400 } });
    bool callbackRan = false;
    auto late = begin(service->socketRequestWithTimeout(kSyncState, syncPayload(), [&](const QJsonValue &) { callbackRan = true; }));
    // The log counts from the start of the test: one withheld request, two with null bodies and
    // this delayed one make four.
    ASSERT_TRUE(waitUntil([&] { return socketEvents("in", kSyncState) == 4; }));
    // The whole limit passes at once on the virtual clock, while the panel's 400 ms run on real
    // time, so the request fails before its acknowledgement is sent.
    clock.advance(SocketService::requestLimitMs);
    EXPECT_FALSE(runUntilDone(late));
    // Taken after the request has failed, so its own time-out is already included and any later
    // change could only come from the late acknowledgement.
    const auto before = service->guardrails().snapshot();
    const int loadingBefore = loading.size();
    // Waits until the panel has logged the delayed acknowledgement; checking earlier would pass
    // without the late case having happened at all.
    ASSERT_TRUE(waitUntil([&] { return socketEvents("ack", kSyncState) >= 4; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_FALSE(callbackRan);
    EXPECT_EQ(service->guardrails().snapshot().socketRequestTimeouts, before.socketRequestTimeouts);
    EXPECT_EQ(service->guardrails().snapshot().socketRequestFailures, before.socketRequestFailures);
    EXPECT_EQ(loading.size(), loadingBefore);
    const auto trace = VoiceTrace::recent();
    // The late acknowledgement is not silent: it leaves a trace record whose "what" field is
    // socket.late_ack, and that is its only expected effect here.
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const VoiceTrace::Record &r) {
        return std::any_of(r.begin(), r.end(), [](const auto &f) { return f.first == "what" && f.second == "socket.late_ack"; });
    }));

    // An answer in time runs the callback with its body.
    QJsonValue seen;
    // No fault is queued any more, so the panel answers normally. The callback has run by the time
    // the task is done, which lets the captured body be checked directly afterwards.
    EXPECT_TRUE(runUntilDone(service->socketRequestWithTimeout(kSyncState, syncPayload(), [&](const QJsonValue &body) { seen = body; })));
    EXPECT_TRUE(seen.isObject());
}

TEST_F(ChannelSessionPanelTest, RequestsAfterTheServerDroppedTheSocketFailAtOnce)
{
    admitAndConnect();
    runUntilDone(PanelFixture::control("POST", "/signaling/drop", { { "login", "operator" }, { "mode", "kick" } }));
    ASSERT_TRUE(waitUntil([&] { return !service->isConnected(); }));
    EXPECT_TRUE(neighbours->calls.contains("takeOver"));
    // Other timers may be running at this point, so the test compares counts instead of expecting
    // zero. An unchanged count shows that neither request set up a time limit for an answer that
    // cannot come.
    const int pending = clock.pendingTimers();
    EXPECT_FALSE(runUntilDone(service->socketRequestWithTimeout(kSyncState, syncPayload())));
    EXPECT_FALSE(runUntilDone(SocketServiceTestAccess::answer(*service, kSyncState, syncPayload())));
    EXPECT_EQ(clock.pendingTimers(), pending) << "nothing waits";
}

TEST_F(ChannelSessionPanelTest, DisposingInTheMiddleOfAConnectLeavesNothingToRunOnTheDestroyedSession)
{
    runUntilDone(PanelFixture::control("POST", "/signaling/connect-failures", { { "hang", true } }));
    runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, kDispatch));
    runUntilDone(sockets->requestRtcAdmission(kDispatch));
    auto connecting = begin(service->connect());
    // Makes sure the attempt has really begun, so that the service is destroyed in the middle of
    // it and not before it starts.
    ASSERT_TRUE(waitUntil([&] { return neighbours->calls.contains("audio"); }));
    sockets.reset();
    service.reset();
    // Checks only that the task ends, whether with a result or an error. The virtual clock has not
    // moved yet, so the end must come from the disposal and not from the connect limit.
    ASSERT_TRUE(waitUntil([&] { return connecting.isDone(); }));
    // Sixty virtual seconds go well past the ten-second limits, so a timer left behind by the
    // destroyed service would fire here.
    clock.advance(60'000);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ChannelSessionPanelTest, DisposingInTheMiddleOfARequestLeavesNothingToRunOnTheDestroyedSession)
{
    admitAndConnect();
    // The delay keeps the request unanswered long enough for the service to be destroyed while it
    // waits.
    ackFault({ { "event", kSyncState }, { "mode", "delay" }, { "delay_ms", 300 } });
    bool callbackRan = false;
    auto request = begin(service->socketRequestWithTimeout(kSyncState, syncPayload(), [&](const QJsonValue &) { callbackRan = true; }));
    ASSERT_TRUE(waitUntil([&] { return socketEvents("in", kSyncState) == 1; }));
    sockets.reset();
    service.reset();
    // A caller still waiting gets a plain false when the service goes away, instead of hanging or
    // receiving an exception.
    EXPECT_FALSE(runUntilDone(request));
    clock.advance(60'000);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 600);
    EXPECT_FALSE(callbackRan);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

namespace {

// A keyring that takes a moment for every change, as the desktop's does.
class SlowKeyring final : public SecureKeyStore
{
public:
    // Reads are not slowed, so a reader can get in between while a write or removal is still
    // waiting.
    QCoro::Task<std::optional<QString>> read(QString key) override { co_return co_await _inner.read(key); }
    // Key and value are taken by value so that they live in the coroutine's frame; references to a
    // caller's temporaries could dangle once the sleep suspends it.
    QCoro::Task<> write(QString key, QString value) override
    {
        // The pause comes before the change, so for 15 ms of real time the old value stays
        // readable while the event loop serves others.
        co_await QCoro::sleepFor(std::chrono::milliseconds(15));
        co_await _inner.write(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(15));
        co_await _inner.remove(key);
    }
    // Reports itself as persistent although the values live in memory, so the preferences treat it
    // as they would a lasting keyring.
    bool persistent() const override { return true; }

private:
    InMemorySecureKeyStore _inner;
};

// Replaces only the key store, so the whole setup, including signing in, already runs on the slow
// one.
class SlowKeyringPanelTest : public ChannelSessionPanelTest
{
protected:
    std::unique_ptr<SecureKeyStore> makeSecureStore() override { return std::make_unique<SlowKeyring>(); }
};

// The channel first: a value stored after the token, read before it, shows a set written one
// value at a time.
QCoro::Task<QPair<QString, QString>> readTokenAndChannel(SharedPrefsStorageService &prefs)
{
    const auto channel = co_await prefs.getSecureStringValue(RtcAdmissionKeys::channelId);
    const auto token = co_await prefs.getSecureStringValue(RtcAdmissionKeys::token);
    // The pair holds the token first and the channel second, the reverse of the order in which
    // they were read.
    co_return QPair<QString, QString>(token.value_or(QString()), channel.value_or(QString()));
}

} // namespace

// A connect that reads the admission while a new one is being stored sees the old set or the new
// one, never a new token with the old channel.
TEST_F(SlowKeyringPanelTest, TheAdmissionValuesChangeTogetherForAReaderInBetween)
{
    runUntilDone(sockets->requestRtcAdmission(kDispatch));
    const auto before = runUntilDone(readTokenAndChannel(*prefs));
    ASSERT_EQ(before.second, kDispatch);
    // Begun but not awaited, so the loop below can read while the new admission is still being
    // stored.
    auto storing = zelmor::testing::begin(sockets->requestRtcAdmission(QStringLiteral("ch-lobby")));
    QList<QPair<QString, QString>> seen;
    while (!storing.isDone()) {
        // Running this read also drives the event loop, which lets the storing task move on
        // between samples. Every pass adds one pair, whatever state it happens to catch.
        seen << runUntilDone(readTokenAndChannel(*prefs));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The loop ends on failure as well as on success, so an error has to be ruled out before the
    // final values mean anything.
    ASSERT_FALSE(storing.hasError());
    const auto after = runUntilDone(readTokenAndChannel(*prefs));
    ASSERT_EQ(after.second, QStringLiteral("ch-lobby"));
    // The two tokens must differ; with equal ones, the comparison below could not tell whose token
    // a sample holds.
    ASSERT_NE(after.first, before.first);
    // Both halves must match the same set. The new token paired with ch-dispatch, for example,
    // equals neither the old pair nor the new one and fails. The message prints only the first
    // eight characters of the token.
    for (const auto &pair : seen)
        EXPECT_TRUE(pair == before || pair == after) << pair.first.left(8).toStdString() << " with " << pair.second.toStdString();
}
