// Whisper, SOS, channel text, statuses, reactions and positions on the panel's real SFU, with
// the panel's request log as the witness of what was sent and what reached the others.
#include "media_session_fixture.h"

#include "application/presentation/manager/blocs/message/message_bloc.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "application/presentation/screens/chat/chat_screen_controller.h"
#include "application/presentation/screens/ptt/participants_controller.h"
#include "core/account/account_local_data_source.h"
#include "core/account_scope/account_scope_keys.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/chat/group_chats.h"
#include "core/chat/prepared_messages.h"
#include "core/config/server_choice_keys.h"
#include "core/database/local_store.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/network/auth_interceptor.h"
#include "core/network/offline_payload_queue.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/channel_list_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/tts/speech_engine.h"
#include "core/services/tts/tts_service.h"
#include "observability/reporting/client_audit_action_reporter.h"
#include "observability/reporting/coming_and_going.h"
#include "observability/reporting/customer_sos_event_reporter.h"
#include "recorded_account_neighbours.h"
#include "recording_socket_holder.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"
#include "security/cli_009/cli_009_channel_audio_ducker.h"

#include <QCryptographicHash>
#include <QScopeGuard>

#include <coroutine>
#include <set>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

// Speech that goes on until the test ends it.
class EndlessSpeech final : public SpeechEngine
{
public:
    // Awaiting this always suspends, as await_ready answers false. await_suspend then files the
    // handle with the engine and returns void, so control goes back to whoever started or last
    // resumed the coroutine.
    struct Hold
    {
        EndlessSpeech *engine;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { engine->held.push_back(h); }
        void await_resume() const noexcept { }
    };
    // The calls around speak finish on their first step, so speak is the single place where a
    // caller can be held up.
    QCoro::Task<> awaitSpeakCompletion(bool) override { co_return; }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> setPitch(double) override { co_return; }
    QCoro::Task<> setLanguage(QString) override { co_return; }
    // The text is noted before the coroutine parks itself, so a test can see that reading has
    // begun while the task is still unfinished. The task completes only when endAll resumes the
    // parked handle.
    QCoro::Task<> speak(QString text) override
    {
        spoken << text;
        Hold hold { this };
        co_await hold;
    }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<QVariant> getVoices() override { co_return QVariant(); }
    QCoro::Task<QVariant> getLanguages() override { co_return QVariant(); }
    QCoro::Task<QVariant> isLanguageInstalled(QString) override { co_return QVariant(); }
    QCoro::Task<QVariant> isLanguageAvailable(QString) override { co_return QVariant(); }
    QCoro::Task<QVariant> areLanguagesInstalled(QStringList) override { co_return QVariant(); }
    // The list is swapped out before anything is resumed. A resumed coroutine may run straight on
    // into another speak, which would push onto held and invalidate the loop's iterators; with the
    // swap, that new handle lands in a fresh list and waits for the next endAll.
    void endAll()
    {
        auto handles = std::exchange(held, {});
        for (auto h : handles)
            h.resume();
    }
    QStringList spoken;
    // Plain handles, which do not own their coroutine frames. Each may be resumed once per
    // suspension, and only while its frame still exists; endAll keeps to the first rule by
    // emptying the list.
    std::vector<std::coroutine_handle<>> held;
};

// Runs the action as it is and changes no volume, so a test of reading aloud needs no channel
// renderers. The task ends when the action ends, and an exception from the action passes through
// the co_await.
class NoDucking final : public Cli009ChannelAudioDucker
{
public:
    QCoro::Task<> runWhileDucked(Action action) override { co_await action(); }
};

// Another member of the channel on a session of its own.
struct Member
{
    // The fields stand in order of dependency. C++ destroys them in reverse, so the repository
    // goes before the service, the service before the prefs it was built on, and the directory
    // that holds prefs.ini goes last.
    QTemporaryDir dir;
    std::unique_ptr<SharedPrefsStorageService> prefs;
    std::shared_ptr<CustomerAuthRemoteDataSourceImpl> remote;
    std::shared_ptr<RecordingLiveFeed> liveFeed = std::make_shared<RecordingLiveFeed>();
    std::shared_ptr<RecordingSocketNeighbours> neighbours = std::make_shared<RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::unique_ptr<SocketRepositoryImpl> sockets;
};

// The fixture adds three things to the media session: reporters registered in the service locator,
// lists that record what the service emits, and an optional second member with a session of its
// own. Its static helpers read the panel's log or make the panel act, so a test can compare what
// the client believes with what the server saw.
class ChannelExtrasTest : public MediaSessionPanelTest
{
protected:
    // The base set-up comes first, because the store, the clock and the service used below belong
    // to it.
    void SetUp() override
    {
        MediaSessionPanelTest::SetUp();
        runUntilDone(prefs->setStringValue(AccountScopeKeys::activeAccountId, QStringLiteral("acct-operator")));
        // One client serves both reporters. Its interceptor works on the fixture's own prefs, the
        // same store the session under test uses.
        auto http = HttpClient::create(CustomerHttpPolicy::baseOptions(PanelFixture::info().apiBase));
        http->addInterceptor(std::make_shared<AuthInterceptor>(*prefs));
        sosReporter = std::make_shared<CustomerSosEventReporter>(http, *prefs, clock);
        // The locator is shared by the whole process, so these registrations would carry over into
        // the next test if TearDown did not forget them.
        sl().registerSingleton<CustomerSosEventReporter>(sosReporter);
        sl().registerSingleton<ClientAuditActionReporter>(std::make_shared<ClientAuditActionReporter>(http, *prefs, clock));
        // The three recorders append in the order of emission. Tests clear a list just before the
        // step they care about, and can then read first() as the first effect of that step.
        QObject::connect(service.get(), &SocketService::guardrailNotice, [this](const ClientGuardrailNotice &n) { notices << n.message; });
        QObject::connect(service.get(), &SocketService::sosSubmission, [this](const SosEventSubmissionState &s) { submissions << s; });
        QObject::connect(service.get(), &SocketService::floorControl, [this](const PttFloorControlState &s) { floors << s; });
    }
    // The second member is taken down before the base fixture, repository first and service
    // second, because the repository was built on the service. Its prefs stay alive with the
    // Member object until after that.
    void TearDown() override
    {
        if (member) {
            member->sockets.reset();
            member->service.reset();
        }
        sl().forget<CustomerSosEventReporter>();
        sl().forget<ClientAuditActionReporter>();
        // One test alone registers a TtsService. Forgetting it here covers that test on every way
        // out, including an early return from a failed ASSERT.
        sl().forget<TtsService>();
        // Takes back the platform that the position test installs. The setting is static, so a
        // granted location permission would otherwise leak into later tests.
        PlatformPermissions::setPlatform(nullptr);
        MediaSessionPanelTest::TearDown();
    }

    // Signed in, admitted to the channel and connected, but in no room.
    void connectMember(const QString &login, const QString &password)
    {
        // Assigning a new Member destroys an earlier one, so the fixture holds at most one extra
        // session at a time.
        member = std::make_unique<Member>();
        const auto &panel = PanelFixture::info();
        // An ini file in the member's own directory and an in-memory key store keep this session's
        // tokens and channel keys apart from the operator's, though both run in one process.
        member->prefs = std::make_unique<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), member->dir.filePath("prefs.ini"), clock);
        auto &p = *member->prefs;
        runUntilDone(p.init());
        // The server choice and the cached feature policy are copied from the operator, so both
        // sessions point at the same panel under the same policy. A key the operator lacks is
        // written as an empty string, not left out.
        for (const QString &key :
            { ServerChoiceKeys::activeBaseUrl, ServerChoiceKeys::activeSocketUrl, ServerChoiceKeys::activeBootstrapTrustExpiresAt,
                CustomerFeaturePolicySnapshot::configKey, CustomerFeaturePolicySnapshot::cachedAtKey })
            runUntilDone(p.setStringValue(key, prefs->getStringValue(key).value_or(QString())));
        runUntilDone(p.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(p.setStringList(CustomerTrustedHosts::allowedDomainsKey, { panel.host }));
        // The device id is made from the login, for example device-of-crew.one, and the same id
        // goes into the descriptor used to sign in below. The two have to agree, or the session
        // would sign in as one device and store another.
        runUntilDone(p.setSecureStringValue(DeviceIdentityKeys::customerDeviceId, QStringLiteral("device-of-") + login));
        member->remote = std::make_shared<CustomerAuthRemoteDataSourceImpl>(
            HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase)), p, nullptr, restrictions, clock);
        const auto device = CustomerDeviceDescriptorModel::forDevice("device-of-" + login, currentCustomerClientPlatform(), "desktop");
        const auto answer = runUntilDone(member->remote->login(device, login, password));
        // A failed ASSERT returns from this helper only, which is also why the helper has to
        // return void. The calling test records the failure and continues with its next statement.
        ASSERT_TRUE(answer.canEnterApp());
        // The token goes into the store before the service is created and connected, so the
        // session has its credentials from the start.
        runUntilDone(p.setSecureStringValue(SessionKeys::apiToken, answer.session->accessToken));
        member->service = std::make_shared<SocketService>(p, member->liveFeed, member->neighbours, sessionClock);
        member->sockets = std::make_unique<SocketRepositoryImpl>(member->service, member->remote, p);
        // The active channel is stored and the admission obtained before the connect. No joinRoom
        // follows, and that is what leaves the member connected but outside the room.
        runUntilDone(p.setStringValue(PttSessionKeys::activeChannelId, kDispatch));
        runUntilDone(member->sockets->requestRtcAdmission(kDispatch));
        runUntilDone(member->service->connect());
        ASSERT_TRUE(member->service->isConnected());
    }

    // Each call fetches the panel's whole log again and keeps its order, so index 0 is the
    // earliest matching post. Only the end of the path is compared, which spares callers the API
    // prefix.
    static QList<QJsonObject> posted(const QString &pathEnd)
    {
        QList<QJsonObject> out;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            // An entry without a transport field also passes, since a missing JSON value reads as
            // an empty string and that differs from "socket".
            if (e.value("transport").toString() != "socket" && e.value("method").toString() == "POST"
                && e.value("path").toString().endsWith(pathEnd))
                out << e;
        }
        return out;
    }
    // Comparing sets makes the check exact in both directions: a missing key fails the test, and
    // so does an extra one, whatever order the keys were sent in.
    static std::set<QString> keysOf(const QJsonObject &object)
    {
        std::set<QString> keys;
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.insert(it.key());
        return keys;
    }
    // Waits for the panel's answer to the control request, not for the event to arrive at the
    // client. Callers therefore pump until they see an effect of the event.
    static void emitTo(const QString &socketId, const QString &event, const QJsonObject &data)
    {
        runUntilDone(PanelFixture::control("POST", "/signaling/emit", { { "socket_id", socketId }, { "event", event }, { "data", data } }));
    }
    static QJsonObject rooms() { return runUntilDone(PanelFixture::control("GET", "/rooms")).toObject(); }
    // Read anew at each use because a reconnect changes the id. Without a socket it is an empty
    // string.
    QString mySocket() const { return service->socketId().value_or(QString()); }
    // Changes one flag in the cached configuration and leaves the rest as it was. QJsonObject is a
    // value type, so the edited flags must be put back into the config before it is written. The
    // configuration has to be present already, because the optional is dereferenced unchecked.
    void setFeature(const QString &flag, bool on)
    {
        QJsonObject config = QJsonDocument::fromJson(prefs->getStringValue(CustomerFeaturePolicySnapshot::configKey)->toUtf8()).object();
        QJsonObject flags = config.value("feature_flags").toObject();
        flags.insert(flag, on);
        config.insert("feature_flags", flags);
        runUntilDone(prefs->setStringValue(
            CustomerFeaturePolicySnapshot::configKey, QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))));
    }
    // The consumer has to exist, as the pointer is used without a test. Callers first pump until
    // Access::consumer returns one for the producer.
    bool pausedFor(const QString &producerId) { return Access::consumer(*service, producerId)->paused(); }

    // Kept beside the locator's copy so that a test can call flushPending on the very reporter the
    // session uses.
    std::shared_ptr<CustomerSosEventReporter> sosReporter;
    std::unique_ptr<Member> member;
    QStringList notices;
    QList<SosEventSubmissionState> submissions;
    QList<PttFloorControlState> floors;
};

} // namespace

// Two talking bots give the user two incoming streams, so that the target's stream can be told
// from the rest. The first whisper is ended by the user and the second by the server's refusal,
// and both must lead back to the same state: both bots heard and the user's own stream paused or
// released.
TEST_F(ChannelExtrasTest, AWhisperSilencesEveryoneButTheTargetAndARefusalSaysWhyAndEndsIt)
{
    const QJsonObject a = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Bot A" }, { "talking", true } });
    const QJsonObject b = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Bot B" }, { "talking", true } });
    const QString aProducer = a.value("producer_id").toString();
    const QString bProducer = b.value("producer_id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, aProducer) && Access::consumer(*service, bProducer); }));
    QList<std::optional<QString>> targets;
    QObject::connect(service.get(), &SocketService::whisperingTo, [&](const std::optional<QString> &t) { targets << t; });

    // The pauses are checked straight after the call, without pumping, so silencing the others
    // must happen inside the call. The whisperingTo signal is allowed to come later, which is why
    // it is pumped for.
    service->pttWhispering(a.value("socket_id").toString());
    EXPECT_TRUE(pausedFor(bProducer));
    EXPECT_FALSE(pausedFor(aProducer));
    ASSERT_TRUE(pump([&] { return !targets.isEmpty(); }));
    EXPECT_EQ(targets.last(), a.value("socket_id").toString());
    const auto sent = logged("in", "ptt-whispering", mySocket());
    ASSERT_EQ(sent.size(), 1);
    // The exact set of keys is the contract with the server. The producer_id in it names the
    // user's own stream, not the target's.
    EXPECT_EQ(keysOf(sent.first()), (std::set<QString> { "room", "name", "socket_id", "target", "target_socket_id", "producer_id" }));
    EXPECT_EQ(sent.first().value("producer_id").toString(), Access::producer(*service)->id());
    EXPECT_EQ(logged("out", "ptt-whispering", a.value("socket_id").toString()).size(), 1) << "the target is told";
    EXPECT_FALSE(Access::producer(*service)->paused()) << "a whisper is on the air without the floor";

    // Ending is awaited, and when the task is done the other bot must be audible again, the user's
    // stream paused and the last published target empty.
    runUntilDone(service->endPttWhispering());
    EXPECT_FALSE(pausedFor(bProducer));
    EXPECT_TRUE(Access::producer(*service)->paused());
    EXPECT_FALSE(targets.last().has_value());
    EXPECT_EQ(logged("in", "ptt-end-whispering", mySocket()).size(), 1);

    // Nobody of that id is on the channel: the server's reason is traced and the whisper ends.
    service->pttWhispering(QStringLiteral("nobody-here"));
    // The whisper is taken back by the answer from the server, so the test waits for the state to
    // drop and not for a call of its own.
    ASSERT_TRUE(pump([&] { return !service->isWhispering(); }));
    const auto answered = records("whisper.answered");
    ASSERT_FALSE(answered.isEmpty());
    EXPECT_EQ(field(answered.last(), "reason").toString(), "target_not_in_channel");
    EXPECT_TRUE(field(answered.last(), "refused").toBool());
    EXPECT_TRUE(notices.contains("That person cannot be whispered to right now."));
    EXPECT_FALSE(pausedFor(aProducer));
    EXPECT_FALSE(pausedFor(bProducer));
    // Two in total: one from the explicit end above and one that the client sent by itself after
    // the refusal.
    EXPECT_EQ(logged("in", "ptt-end-whispering", mySocket()).size(), 2);
}

// A whisper that needs a new stream of the user (after the microphone was reopened, or as the first
// press of a join, while its set-up still runs) stays off the air until the server has routed it:
// nobody but the target hears a packet.
TEST_F(ChannelExtrasTest, AWhisperThatStartsTheUsersStreamIsHeardByItsTargetAlone)
{
    const QString target = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Target" } }).value("id").toString();
    const QString other = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Other" } }).value("id").toString();
    connect();
    // The first round joins, closes the producer and leaves at the end of the loop body, so the
    // second round can start a fresh join on the same connection. Resetting the trace in each
    // round makes the join.room_recorded count speak for that round's join alone.
    for (const bool duringTheJoin : { false, true }) {
        SCOPED_TRACE(duringTheJoin ? "the first press of a join" : "after the microphone was reopened");
        VoiceTrace::resetForTests();
        if (duringTheJoin) {
            // Detached, so the test can press while the join is still running. The trace marks a
            // point at which the room is recorded but no producer exists yet, and the assertion
            // after it makes sure the press really falls into that gap.
            startDetached(service->joinRoom(kDispatch, QStringLiteral("Operator")));
            ASSERT_TRUE(pump([&] { return traced("join.room_recorded") > 0; }, 30000));
            ASSERT_FALSE(Access::producer(*service)) << "the whisper starts before the join made a stream";
        } else {
            ASSERT_TRUE(joinAndSettle());
            Access::closeProducer(*service);
            ASSERT_FALSE(Access::producer(*service));
        }

        service->pttWhispering(target);
        // Both conditions are needed: the stream may exist before the whisper has been routed, and
        // the target is set only once it counts as whispering.
        ASSERT_TRUE(pump([&] { return Access::producer(*service) && service->whisperingToTarget() == target; }, 30000));
        const QString mine = Access::producer(*service)->id();
        // More than 20 packets show a steady stream, not a stray packet. The other bot's count is
        // read after that, when a leak would have had as much time to show.
        ASSERT_TRUE(pump([&] { return packets(target, mine) > 20; }, 10000)) << "the target hears the whisper";
        // Exactly zero can be demanded because this producer was created for the whisper, so there
        // are no earlier packets of it to allow for.
        EXPECT_EQ(packets(other, mine), 0) << "nobody else hears a packet of it";
        if (duringTheJoin) {
            // Once routed, a state of the server that no longer holds it does end it.
            ackFault({ { "event", "ptt-sync-state" }, { "mode", "replace" }, { "login", "operator" },
                { "body", QJsonObject { { "ok", true }, { "room", kDispatch }, { "producers", QJsonArray {} } } } });
            // Moves the test clock on by the service's own spacing between syncs, so the sync
            // asked for next is not held back as coming too soon.
            clock.advance(SocketService::syncSpacingMs);
            // The trace is compared with its earlier count, since the join may have applied syncs
            // of its own. Exactly one more shows that the replaced answer, with its empty list of
            // producers, is the one that was applied.
            const int synced = traced("sync.applied");
            runUntilDone(service->syncChannelState(QStringLiteral("test")));
            ASSERT_EQ(traced("sync.applied"), synced + 1);
            EXPECT_FALSE(service->whisperingToTarget());
            EXPECT_TRUE(Access::producer(*service)->paused());
        }
        // In the second round the sync has already ended the whisper, so this call also covers
        // ending when there is none. Leaving then clears the channel for the next round.
        runUntilDone(service->endPttWhispering());
        service->leaveChannel();
    }
}

// My SOS outlives dropped connections: each new one raises it again under its request id, so the
// server and the others know of it, until I end it.
TEST_F(ChannelExtrasTest, MySosIsRaisedAgainOnEachNewConnectionUntilEnded)
{
    // The socket id is kept here because the log is searched by socket. Other tests keep the bot's
    // id, which the panel's bot routes and the packet counts take.
    const QString ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("socket_id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    runUntilDone(service->sosStart());
    ASSERT_EQ(service->sosState().status(), SosPriorityStatus::granted);
    const QString first = mySocket();
    // Taken before the first drop, to prove later that the SOS raised again is the same one and
    // not a new one.
    const QString requestId = service->activeSos().first().requestId;
    // Asks the panel which sockets hold an SOS in the channel, so the test does not rely on the
    // client's own list. The result is empty both when nobody holds one and when the room is gone.
    const auto roomSos = [&] {
        QStringList holders;
        for (const QJsonValue &room : rooms().value("rooms").toArray())
            if (room.toObject().value("room").toString() == kDispatch)
                for (const QJsonValue &sos : room.toObject().value("sos").toArray())
                    holders << sos.toObject().value("socket_id").toString();
        return holders;
    };
    ASSERT_EQ(roomSos(), QStringList { first });

    // Raised again on each new connection, not only on the first one after the SOS.
    QString previous = first;
    // In round 1 the new socket must differ from the first one; previous then moves on to it, so
    // in round 2 a third id is needed. A client that raised its SOS only after the first reconnect
    // would fail in round 2.
    for (int drop = 1; drop <= 2; ++drop) {
        SCOPED_TRACE(drop);
        // The log keeps growing, so the count before the drop is the baseline: if the ear was told
        // once so far, it must have been told at least twice after this reconnect.
        const auto toldEar = logged("out", "ptt-start-sos", ear).size();
        runUntilDone(PanelFixture::control("POST", "/signaling/drop", { { "login", "operator" }, { "mode", "close" } }));
        // isConnected alone could still be true from the old connection, before the client notices
        // the drop. Requiring an id that is not empty and not the previous one makes sure the new
        // socket is in use.
        ASSERT_TRUE(pump([&] { return service->isConnected() && !mySocket().isEmpty() && mySocket() != previous; }, 30000));
        ASSERT_TRUE(pump([&] { return roomSos() == QStringList { mySocket() }; }, 30000)) << "the server holds my SOS again";
        const auto raised = logged("in", "ptt-start-sos", mySocket());
        ASSERT_FALSE(raised.isEmpty());
        EXPECT_EQ(raised.last().value("request_id").toString(), requestId);
        EXPECT_GT(logged("out", "ptt-start-sos", ear).size(), toldEar) << "the listening bot is told again";
        // The entry has to move to the new socket id. Had it been added beside the old one, the
        // list would hold two.
        ASSERT_EQ(service->activeSos().size(), 1) << "one SOS of mine, on its new connection";
        EXPECT_EQ(service->activeSos().first().socketId, mySocket());
        previous = mySocket();
    }

    runUntilDone(service->sosEnd());
    EXPECT_TRUE(service->activeSos().isEmpty());
    // The client's list is already empty when sosEnd is done, while the panel's view is asked over
    // HTTP and may take a moment, so it is pumped for.
    EXPECT_TRUE(pump([&] { return roomSos().isEmpty(); }));
}

// Leaving the channel lets go of its SOS calls, the others' and mine.
TEST_F(ChannelExtrasTest, LeavingTheChannelEmptiesItsSosList)
{
    // The bot's id is part of the control path that makes it raise an SOS.
    const QString bot = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Caller" } }).value("id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    runUntilDone(PanelFixture::control("POST", "/bots/" + bot + "/sos", { { "on", true } }));
    ASSERT_TRUE(pump([&] { return service->activeSos().size() == 1; }));
    QList<QList<SosModel>> ended;
    // Connected only after the SOS is listed, so the recorder holds nothing but what leaving the
    // channel publishes.
    QObject::connect(service.get(), &SocketService::sosEnded, [&](const QList<SosModel> &l) { ended << l; });
    // No pumping follows, so the list must be emptied and the empty list published before
    // leaveChannel returns.
    service->leaveChannel();
    EXPECT_TRUE(service->activeSos().isEmpty());
    ASSERT_FALSE(ended.isEmpty());
    EXPECT_TRUE(ended.last().isEmpty());
    EXPECT_EQ(service->sosState().status(), SosPriorityStatus::idle);
}

// The join's audit records reach the customer server through the audit reporter, each with its
// category, outcome, reason and key.
TEST_F(ChannelExtrasTest, JoinAuditRecordsAreFiledWithTheServer)
{
    auto http = HttpClient::create(CustomerHttpPolicy::baseOptions(PanelFixture::info().apiBase));
    http->addInterceptor(std::make_shared<AuthInterceptor>(*prefs));
    sl().registerSingleton<HttpClient>(http, QStringLiteral("updateHttpClient"));
    // The named client is not among those TearDown forgets. The guard removes it on every way out
    // of the test, including a failed ASSERT.
    const auto forget = qScopeGuard([] { sl().forget<HttpClient>(QStringLiteral("updateHttpClient")); });
    // Fetches the log on each call, so the same lambda can serve as the condition of a pump and
    // then give the final list.
    const auto audits = [] {
        QList<QJsonObject> out;
        for (const QJsonObject &post : posted("/reports/audit-events"))
            out << post;
        return out;
    };

    // Switched off by the customer's policy, the join is refused and audited as such.
    setFeature("webrtc_ptt", false);
    // This join runs while the flag is off, and its refusal is the first record filed. The flag is
    // set back before the second join, which gives filed[0] as the denial and filed[1] as the
    // success.
    runUntilDone(service->joinRoom(kDispatch, QStringLiteral("Operator")));
    setFeature("webrtc_ptt", true);
    connect();
    ASSERT_TRUE(joinAndSettle());
    // The records are posted in the background, so the end of the join does not mean that they
    // have arrived.
    ASSERT_TRUE(pump([&] { return audits().size() >= 2; }, 10000));
    const auto filed = audits();
    const QJsonObject denied = filed[0].value("body").toObject();
    EXPECT_EQ(denied.value("action_category").toString(), "ptt_denied");
    EXPECT_EQ(denied.value("action_outcome").toString(), "denied");
    EXPECT_EQ(denied.value("reason_code").toString(), "feature_policy_denied");
    const QJsonObject joined = filed[1].value("body").toObject();
    EXPECT_EQ(joined.value("action_category").toString(), "ptt_join");
    EXPECT_EQ(joined.value("action_outcome").toString(), "succeeded");
    EXPECT_TRUE(joined.value("channel_scope_present").toBool());
    const QString key = filed[1].value("headers").toObject().value("idempotency-key").toString();
    EXPECT_FALSE(key.isEmpty());
    // Two separate events must not share an idempotency key, or the server could take the second
    // for a repeat of the first.
    EXPECT_NE(key, filed[0].value("headers").toObject().value("idempotency-key").toString());
    EXPECT_EQ(traced("audit.ptt"), 0) << "the records go to the server, not only to the trace";
}

// The rights a press obeys follow the account: after a switch, the channel list the other account
// synced no longer decides, on the real session. Both local accounts sign in to the panel as the
// operator, so only their cached lists differ.
TEST_F(ChannelExtrasTest, AfterAnAccountSwitchAPressObeysTheNewAccountsOwnChannelList)
{
    const QString ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("id").toString();
    // Built on the same prefs as the running session, so that switching the account here changes
    // what the session reads at its next press.
    AccountLocalDataSourceImpl accounts(*prefs, std::make_shared<RecordedAccountNeighbours>(), std::make_shared<LocalStore>());
    const auto token = runUntilDone(prefs->getSecureStringValue(SessionKeys::apiToken));
    ASSERT_TRUE(token.has_value());
    // The profile id joins server and user, as in "<server id>:listener". Both profiles carry the
    // same token, so the panel sees one operator, and a difference in outcome can only come from
    // what is stored locally.
    const auto account = [&](const QString &user) {
        AccountProfileEntity p;
        p.serverId = CustomerAccountScope::activeServerId(*prefs);
        p.id = p.serverId + u':' + user;
        p.userId = user;
        p.displayName = QStringLiteral("Operator");
        p.status = AccountStatus::approved;
        p.token = token;
        return p;
    };
    // Only can_speak varies between the two lists. The other rights stay the same, so a refused
    // press can be put down to this one value.
    const auto listWhere = [](bool canSpeak) {
        return QStringLiteral(R"({"channels": [{"channel_id": "ch-dispatch", "name": "Dispatch", "permissions": {"can_listen": true,
            "can_speak": %1, "can_send_sos": true, "can_view_map": true, "can_whisper": true, "recording_allowed": false}}],
            "policy_revision": 1})")
            .arg(canSpeak ? QStringLiteral("true") : QStringLiteral("false"));
    };
    // What a sign-in loads: the customer's configuration.
    const QString config = prefs->getStringValue(CustomerFeaturePolicySnapshot::configKey).value_or(QString());
    // Both values are taken before the first switch, because pressOnce has to be able to put them
    // back if a switch removes them from the store.
    const QString cachedAt = prefs->getStringValue(CustomerFeaturePolicySnapshot::cachedAtKey).value_or(QString());
    // Joins, presses for a moment and leaves; the packets the bot got of the press.
    const auto pressOnce = [&]() -> int {
        // Restored only when missing, so that a configuration which came back with its account is
        // left alone.
        if (!prefs->containsKey(CustomerFeaturePolicySnapshot::configKey)) {
            runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::configKey, config));
            runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, cachedAt));
        }
        VoiceTrace::resetForTests();
        // Drops the floor states of the previous press. Otherwise the listener's first refusal
        // would also make the later check come true.
        floors.clear();
        connect();
        // The value -1 marks a press that never took place. It fails both kinds of check below,
        // the exact 0 and the more than 20, so a broken join cannot pass as a refusal.
        if (!joinAndSettle() || !Access::producer(*service))
            return -1;
        const QString mine = Access::producer(*service)->id();
        // Packets of this producer may have left before it was paused after the join, so only the
        // increase from here counts. With 3 before and 30 after, the press is worth 27.
        const int before = packets(ear, mine);
        runUntilDone(service->push(kDispatch, QStringLiteral("Operator")));
        // The result is ignored on purpose. A granted press leaves the pump as soon as enough
        // packets have come; a refused one waits the full 3 seconds, which gives unwanted packets
        // time to be counted.
        pump([&] { return packets(ear, mine) > before + 20; }, 3000);
        const int heard = packets(ear, mine) - before;
        runUntilDone(service->release(kDispatch, QStringLiteral("Operator")));
        service->leaveChannel();
        return heard;
    };

    // The listener synced a list where it may only listen on Dispatch.
    runUntilDone(accounts.setActiveAccount(account(QStringLiteral("listener"))));
    // Written after the switch, so the list belongs to the listener. Written before it, the list
    // would have been stored under the account that was active until then.
    runUntilDone(prefs->setStringValue(ChannelListKeys::customerChannelCache, listWhere(false)));
    // Looks for the denial with its exact reason, because zero packets alone could also come from
    // a fault in the connection.
    const auto refusedByTheList = [&] {
        return std::any_of(floors.cbegin(), floors.cend(), [](const PttFloorControlState &f) {
            return f.status() == PttFloorStatus::denied && f.reasonCode() == QStringLiteral("webrtc_ptt_permission_denied");
        });
    };
    EXPECT_EQ(pressOnce(), 0) << "refused by the listener's own list";
    EXPECT_TRUE(refusedByTheList());

    // The talker has no list yet: the server decides, and grants.
    runUntilDone(accounts.setActiveAccount(account(QStringLiteral("talker"))));
    // The listener's list must be gone from the active key after the switch. Without this check, a
    // later grant could not be told apart from a list that happened to allow speaking.
    EXPECT_FALSE(prefs->containsKey(ChannelListKeys::customerChannelCache));
    EXPECT_GT(pressOnce(), 20) << "the listener's list does not follow the switch";

    // Back to the listener: its list comes back with it.
    runUntilDone(accounts.setActiveAccount(account(QStringLiteral("listener"))));
    // Nothing is written to the list here: the refusal depends on the listener's stored copy
    // returning with the account.
    EXPECT_EQ(pressOnce(), 0);
    EXPECT_TRUE(refusedByTheList());
}

// The panel is made to send the whisper events itself, so the three cases differ only in the
// user's switch and block list. Two talking bots are needed, since being heard alone means that
// the other one is paused.
TEST_F(ChannelExtrasTest, AWhisperToMeIsHeardAloneOnlyWithMySwitchOpenAndFromSomeoneNotBlocked)
{
    const QJsonObject a = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Bot A" }, { "talking", true } });
    const QJsonObject b = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Bot B" }, { "talking", true } });
    const QString aSocket = a.value("socket_id").toString();
    const QString aProducer = a.value("producer_id").toString();
    const QString bProducer = b.value("producer_id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, aProducer) && Access::consumer(*service, bProducer); }));
    int whispersToMe = 0;
    QObject::connect(service.get(), &SocketService::whispering, [&](const WhisperModel &) { ++whispersToMe; });
    // Bot A's account, as the server tells it.
    emitTo(mySocket(), "new-participant-joined", { { "socket_id", aSocket }, { "name", "Bot A" }, { "user_id", 4242 } });
    // Blocking goes by account number while the whisper names a socket. The roster must therefore
    // know that Bot A's socket belongs to account 4242 before the blocked case can take effect.
    ASSERT_TRUE(pump([&] {
        return std::any_of(
            service->participants().cbegin(), service->participants().cend(), [](const Participant &p) { return p.accountId == 4242; });
    }));

    struct Case
    {
        const char *what;
        bool switchOpen;
        bool blocked;
        bool heardAlone;
    };
    // The whisper is heard alone only when the switch is open and the sender is not blocked. Each
    // of the two refusing cases breaks one of these conditions and keeps the other.
    const Case cases[] = {
        { "open, not blocked", true, false, true },
        { "switch closed", false, false, false },
        { "blocked sender", true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The switch and the block list are both set before the event is sent, as they are judged
        // when it arrives.
        runUntilDone(service->whisper(c.switchOpen));
        neighbours->blocked = c.blocked ? QSet<qint64> { 4242 } : QSet<qint64> {};
        const int before = whispersToMe;
        emitTo(mySocket(), "ptt-whispering",
            { { "room", kDispatch }, { "name", "Bot A" }, { "socket_id", aSocket }, { "target", mySocket() },
                { "target_socket_id", mySocket() }, { "producer_id", aProducer } });
        ASSERT_TRUE(pump([&] { return traced("whisper.received") > 0 && whispersToMe >= before; }, 5000));
        // The result is ignored: this wait gives a signal that should not come up to 1.5 seconds
        // to show itself. Without it, the refusing cases could pass just by looking too early.
        pump([&] { return whispersToMe > before; }, 1500);
        EXPECT_EQ(whispersToMe > before, c.heardAlone);
        EXPECT_EQ(pausedFor(bProducer), c.heardAlone);
        EXPECT_FALSE(pausedFor(aProducer));

        int ends = 0;
        // The connection refers to a counter that lives for one round of the loop, so it is cut
        // below, before the counter goes out of scope.
        const auto link = QObject::connect(service.get(), &SocketService::endWhisper, [&] { ++ends; });
        emitTo(mySocket(), "ptt-end-whispering", { { "room", kDispatch }, { "socket_id", aSocket } });
        ASSERT_TRUE(pump([&] { return ends > 0; }, 5000));
        QObject::disconnect(link);
        EXPECT_FALSE(pausedFor(bProducer));
        // Clears the whisper.received count, so that the next case waits for its own event and not
        // for this one's trace.
        VoiceTrace::resetForTests();
    }
    // My switch went to the others each time (and once more to the newcomer while it was closed).
    QList<bool> switches;
    for (const QJsonObject &status : logged("in", "ptt-whisper-status", mySocket())) {
        EXPECT_EQ(keysOf(status), (std::set<QString> { "room", "socket_id", "status" }));
        switches << status.value("status").toBool();
    }
    // The three cases set the switch open, closed and open again, which gives at least three
    // messages. The bound is not exact because newcomers may be told too, but the last value has
    // to be the open one of the final case.
    EXPECT_GE(switches.size(), 3);
    EXPECT_TRUE(switches.contains(false));
    EXPECT_TRUE(switches.last());
}

// The scene has three parties: a bot that holds the floor, the user who raises the SOS, and a
// member who is connected but not in the room. The test follows the SOS from the local floor
// through the server to the outsider, then its end the same way back, and last the two reports
// filed over HTTP.
TEST_F(ChannelExtrasTest, SosInterruptsTheFloorReachesMembersOutsideTheRoomAndItsEndClearsIt)
{
    const QJsonObject holder
        = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Holder" }, { "talking", true }, { "hold_floor", true } });
    connect();
    ASSERT_TRUE(joinAndSettle());
    // A cached channel list could refuse the SOS locally and hide what the server does, so its
    // absence is a precondition here.
    ASSERT_FALSE(prefs->containsKey(ChannelListKeys::customerChannelCache)) << "no local channel policy: the server decides";
    connectMember("crew.one", "crew-pass-1");
    // Both signals feed one list, so its last entry is the state the outsider was left with,
    // whichever signal brought it.
    QList<QList<SosModel>> seenOutside;
    QObject::connect(member->service.get(), &SocketService::sosStarted, [&](const QList<SosModel> &l) { seenOutside << l; });
    QObject::connect(member->service.get(), &SocketService::sosEnded, [&](const QList<SosModel> &l) { seenOutside << l; });
    // I was talking when the emergency came.
    Access::publishFloor(*service,
        PttFloorControlState::fromPressAck(
            QVariantMap { { "status", "granted" } }, QStringLiteral("Operator"), QStringLiteral("floor-1"), kDispatch));
    // Clears the grant published just above, so that floors.first() is the first thing the SOS
    // itself causes.
    floors.clear();

    runUntilDone(service->sosStart());
    ASSERT_FALSE(floors.isEmpty());
    // The user's own press is released before anything else is published. The reason code tells it
    // from an ordinary release, and local() marks it as decided by this client.
    EXPECT_EQ(floors.first().status(), PttFloorStatus::released);
    EXPECT_EQ(floors.first().reasonCode(), "sos_priority_interrupted_ptt");
    EXPECT_TRUE(floors.first().local());
    EXPECT_EQ(service->sosState().status(), SosPriorityStatus::granted);
    ASSERT_EQ(service->activeSos().size(), 1);
    EXPECT_EQ(service->activeSos().first().socketId, mySocket());
    // The stream is resumed some time after the grant, hence the pump. Being unpaused here needs
    // no floor press.
    ASSERT_TRUE(pump([&] { return !Access::producer(*service)->paused(); }, 5000)) << "on the air under SOS";

    const auto start = logged("in", "ptt-start-sos", mySocket());
    ASSERT_EQ(start.size(), 1);
    EXPECT_EQ(
        keysOf(start.first()), (std::set<QString> { "room", "name", "socket_id", "request_id", "priority", "interrupt_floor", "action" }));
    EXPECT_TRUE(start.first().value("interrupt_floor").toBool());
    const QString requestId = start.first().value("request_id").toString();
    EXPECT_TRUE(requestId.startsWith("sos-"));
    EXPECT_EQ(logged("out", "ptt-floor-taken", holder.value("socket_id").toString()).size(), 1) << "the holder lost the floor";

    // Beyond the room: the other member's session lists my SOS and its floor is busy.
    ASSERT_TRUE(pump([&] { return !member->service->activeSos().isEmpty(); }));
    EXPECT_EQ(member->service->activeSos().first().socketId, mySocket());
    // The outsider has pressed nothing, yet its floor reads busy. This is how an SOS from
    // elsewhere in the channel blocks its talk button.
    EXPECT_EQ(member->service->currentFloorState().status(), PttFloorStatus::busy);
    EXPECT_EQ(member->service->currentFloorState().reasonCode(), "sos_priority_active");

    runUntilDone(service->sosEnd());
    EXPECT_TRUE(service->activeSos().isEmpty());
    EXPECT_EQ(service->sosState().status(), SosPriorityStatus::idle);
    EXPECT_TRUE(Access::producer(*service)->paused());
    ASSERT_TRUE(pump([&] { return member->service->activeSos().isEmpty(); }));
    EXPECT_EQ(member->service->currentFloorState().status(), PttFloorStatus::idle);
    EXPECT_TRUE(seenOutside.last().isEmpty());

    // Both were filed with the server, each with its envelope and its key.
    ASSERT_TRUE(pump([&] {
        // Each report passes through several states, and only the acknowledged ones are counted.
        // The total has to be two, one for the start and one for the end.
        return std::count_if(submissions.cbegin(), submissions.cend(), [](const SosEventSubmissionState &s) {
            return s.status == SosEventSubmissionStatus::acknowledged;
        }) == 2;
    }));
    const auto filed = posted("/reports/sos-events");
    ASSERT_EQ(filed.size(), 2);
    // Both keys begin with the same request id and differ in the suffix. A repeated send of one
    // report can thus be recognised, while start and end are never mistaken for each other.
    EXPECT_EQ(filed[0].value("headers").toObject().value("idempotency-key").toString(), requestId + ":sos_start");
    EXPECT_EQ(filed[1].value("headers").toObject().value("idempotency-key").toString(), requestId + ":sos_end");
    const QJsonObject body = filed[0].value("body").toObject();
    EXPECT_EQ(body.value("event_type").toString(), "sos_start");
    EXPECT_EQ(body.value("signaling_status").toString(), "granted");
    EXPECT_EQ(body.value("channel_id").toString(), kDispatch);
    EXPECT_EQ(body.value("session_token").toString(), "***") << "present, and masked by the log";
    // The test computes the hash itself from the device id. The report must carry "sha256:" and
    // the hex digest, not the id as it is stored.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash("device-under-test", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(body.value("device").toObject().value("device_fingerprint_hash").toString(), "sha256:" + hash);
    EXPECT_EQ(filed[1].value("body").toObject().value("signaling_status").toString(), "ended");
}

// Follows one SOS through an outage on both of its ways out. The report fails over HTTP, is
// queued, and is replayed on connect; the signal waits for the socket and then for the join. The
// request id ties the two together at the end.
TEST_F(ChannelExtrasTest, AnSosRaisedWithoutASocketIsFiledQueuedReplayedOnConnectAndSignalledOnceJoined)
{
    // The last join left these behind; the socket is gone.
    runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, kDispatch));
    runUntilDone(prefs->setStringValue(PttSessionKeys::socketId, QStringLiteral("old-socket")));
    // Makes the panel answer the next matching POST with 503. It holds for one request only: the
    // replay further down gets its 202.
    runUntilDone(PanelFixture::control("POST", "/next",
        { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/reports/sos-events" } } }, { "status", 503 } }));
    // Joins the session's flush request to the fixture's reporter, as the recording neighbours
    // would otherwise leave the queue alone. It runs detached, so the connect does not wait for
    // the replay.
    neighbours->onFlushSos = [this] { startDetached(sosReporter->flushPending()); };

    runUntilDone(service->sosStart());
    EXPECT_TRUE(service->sosAwaitsSignalling());
    EXPECT_EQ(floors.last().status(), PttFloorStatus::reconnecting);
    EXPECT_EQ(floors.last().reasonCode(), "sos_socket_not_connected");
    EXPECT_TRUE(notices.contains("SOS requires a live Customer Panel admitted signaling session."));
    // Refused by the server's outage: kept offline, without credentials.
    ASSERT_TRUE(pump([&] { return submissions.size() >= 2; }));
    EXPECT_EQ(submissions[0].status, SosEventSubmissionStatus::pending);
    EXPECT_EQ(submissions[1].status, SosEventSubmissionStatus::pending);
    EXPECT_EQ(submissions[1].message, "SOS event is pending Customer Panel acknowledgement.");
    // A new queue object over the same prefs can only show what was really stored, not what
    // another queue holds in memory.
    const auto queued = OfflinePayloadQueue(*prefs, std::make_shared<Cli001OfflinePayloadGuard>()).readAll();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first().kind, OfflinePayloadKind::sosEvent);
    // The token and the device block are left out of the stored record and must be added when it
    // is sent again, as the check on the replay shows.
    EXPECT_FALSE(queued.first().payload.contains("session_token"));
    EXPECT_FALSE(queued.first().payload.contains("device"));
    EXPECT_EQ(queued.first().payload.value("signaling_status").toString(), "not_connected");

    // Back: the connect replays the record with a fresh envelope, the join lets the signal go.
    connect();
    // An empty queue is the sign that the replay was accepted, so the log can be read right after
    // it.
    ASSERT_TRUE(pump([&] { return OfflinePayloadQueue(*prefs, std::make_shared<Cli001OfflinePayloadGuard>()).readAll().isEmpty(); }));
    const auto filed = posted("/reports/sos-events");
    // The two posts are the one refused with 503 and its replay, in that order.
    ASSERT_EQ(filed.size(), 2);
    EXPECT_EQ(filed[1].value("status").toInt(), 202);
    EXPECT_EQ(filed[1].value("body").toObject().value("session_token").toString(), "***");
    EXPECT_TRUE(filed[1].value("body").toObject().contains("device"));
    // The replay must use the key that was stored with the record. With a new key, the server
    // could count the same SOS twice.
    EXPECT_EQ(filed[1].value("headers").toObject().value("idempotency-key").toString(), queued.first().idempotencyKey);
    EXPECT_TRUE(logged("in", "ptt-start-sos").isEmpty()) << "not before the socket joined the room";

    ASSERT_TRUE(joinAndSettle());
    ASSERT_TRUE(pump([&] { return !service->activeSos().isEmpty(); }, 15000));
    EXPECT_FALSE(service->sosAwaitsSignalling());
    const auto start = logged("in", "ptt-start-sos", mySocket());
    ASSERT_EQ(start.size(), 1);
    // The signal carries the request id alone, while the queued key is that id followed by
    // ":sos_start". Appending the suffix makes the two comparable and shows that no second SOS was
    // created.
    EXPECT_EQ(start.first().value("request_id").toString() + ":sos_start", queued.first().idempotencyKey) << "the same SOS";
    EXPECT_EQ(rooms().value("rooms").toArray().isEmpty(), false);

    // The audit trail tells both halves: asked for without a socket, then signalled.
    QList<QJsonObject> sosAudits;
    // The list is emptied on each attempt, because posted returns the whole log every time.
    // Without that, a single record found twice would already satisfy the count of two.
    ASSERT_TRUE(pump([&] {
        sosAudits.clear();
        for (const QJsonObject &post : posted("/reports/audit-events"))
            if (post.value("body").toObject().value("action_category").toString() == "sos")
                sosAudits << post.value("body").toObject();
        return sosAudits.size() >= 2;
    }));
    EXPECT_EQ(sosAudits[0].value("action_outcome").toString(), "requested");
    EXPECT_EQ(sosAudits[0].value("reason_code").toString(), "sos_socket_not_connected");
    EXPECT_TRUE(sosAudits[0].value("channel_scope_present").toBool());
    EXPECT_EQ(sosAudits[1].value("action_outcome").toString(), "succeeded");
    EXPECT_EQ(sosAudits[1].value("trigger").toString(), "sos_start");
}

// Starting and ending an SOS obey different rules, and this test holds them apart: the
// switched-off feature refuses a new start, but a running SOS must still be ended on the server.
TEST_F(ChannelExtrasTest, AnSosEndsAfterTheFeatureIsSwitchedOffAndItsRefusalsShowWithWarningsOff)
{
    connect();
    ASSERT_TRUE(joinAndSettle());
    runUntilDone(service->sosStart());
    ASSERT_EQ(service->activeSos().size(), 1);

    setFeature("sos", false);
    runUntilDone(prefs->setBoolValue(PttSessionKeys::connectionWarnings, false));
    notices.clear();
    // Called twice in a row without moving the clock, so a notice held back for being a repeat, or
    // hidden by the warnings switch, would leave fewer than two.
    runUntilDone(service->sosStart());
    runUntilDone(service->sosStart());
    EXPECT_EQ(notices.size(), 2) << "every SOS refusal is shown, at once";

    // The feature is still off at this point. If the end were refused as well, the server would go
    // on holding the SOS and the user would stay on the air.
    runUntilDone(service->sosEnd());
    const auto ended = logged("in", "ptt-end-sos", mySocket());
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(
        keysOf(ended.first()), (std::set<QString> { "room", "name", "socket_id", "request_id", "priority", "interrupt_floor", "action" }));
    EXPECT_EQ(ended.first().value("action").toString(), "end");
    EXPECT_TRUE(service->activeSos().isEmpty());
    EXPECT_TRUE(Access::producer(*service)->paused());
    EXPECT_EQ(logged("ack", "ptt-end-sos", mySocket()).first().value("status").toString(), "ended");
}

// First each kind of message is sent once and followed to the other side; then the position is
// sent without and with the location permission. The SOS serves as a second witness, because it
// carries the last position only if one was kept.
TEST_F(ChannelExtrasTest, TextStatusesReactionsAndPositionsReachTheOthersWithTheirKeys)
{
    const QJsonObject listener = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString ear = listener.value("socket_id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    const QString me = mySocket();

    // One row of the table: the event name, the call that should send it and the exact keys it
    // must carry. The calls capture the test's locals by reference, so the table must not outlive
    // the test body.
    struct Case
    {
        QString event;
        std::function<void()> send;
        std::set<QString> keys;
    };
    const std::vector<Case> cases {
        { "ptt-message", [&] { runUntilDone(service->message({}, {}, me, QStringLiteral("Gate 4 is open"))); },
            { "room", "name", "socket_id", "message" } },
        { "ptt-private-message", [&] { service->privateMessage(QStringLiteral("Just you"), ear); },
            { "room", "name", "socket_id", "message", "receiver" } },
        { "ptt-hand-status", [&] { runUntilDone(service->handleStatus(kDispatch, QStringLiteral("Operator"), me, true)); },
            { "room", "name", "socket_id", "status" } },
        { "ptt-speaker-status", [&] { runUntilDone(service->sendMicStatus(true)); }, { "room", "socket_id", "status" } },
        { "ptt-listen-status", [&] { runUntilDone(service->sendListenStatus(true, false)); },
            { "room", "socket_id", "audio_muted", "whisper_closed" } },
        { "ptt-reaction", [&] { runUntilDone(service->sendReaction(QStringLiteral("clap"))); },
            { "room", "socket_id", "name", "reaction" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event.toStdString());
        c.send();
        // Waiting for the copy that goes out to the bot also ensures that the panel has logged the
        // incoming one, which is then checked for its count and keys.
        ASSERT_TRUE(pump([&] { return !logged("out", c.event, ear).isEmpty(); }, 5000));
        const auto sent = logged("in", c.event, me);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(keysOf(sent.first()), c.keys);
    }
    EXPECT_EQ(logged("out", "ptt-message", ear).first().value("message").toString(), "Gate 4 is open");
    EXPECT_EQ(logged("out", "ptt-private-message", ear).first().value("message").toString(), "Just you");
    EXPECT_EQ(logged("out", "ptt-reaction", ear).first().value("reaction").toString(), "clap");
    EXPECT_TRUE(logged("out", "ptt-listen-status", ear).first().value("audio_muted").toBool());

    // The desktop gives no location permission: the position is neither sent nor kept.
    ASSERT_TRUE(AppPermissions::of(*prefs).shareLocation());
    service->sendLocation(DevicePosition { 59.33, 18.06, 0 });
    ASSERT_TRUE(pump([&] { return notices.contains("Location sharing is disabled by Customer policy or device permission."); }, 5000));
    EXPECT_FALSE(service->lastPosition());
    EXPECT_FALSE(ComingAndGoing::lastKnownPlace(*prefs).latitude);
    runUntilDone(service->sosStart());
    ASSERT_EQ(logged("in", "ptt-start-sos", me).size(), 1);
    // A refused position must not slip out by another way: the SOS goes out without the field, not
    // with an empty one.
    EXPECT_FALSE(logged("in", "ptt-start-sos", me).first().contains("location"));
    runUntilDone(service->sosEnd());
    EXPECT_TRUE(logged("in", "send-my-location", me).isEmpty());

    // With the permission: sent, kept, and carried by the next SOS.
    PlatformPermissions::setPlatform(std::make_unique<LocationGranted>());
    service->sendLocation(DevicePosition { 59.33, 18.06, 0 });
    ASSERT_TRUE(pump([&] { return !logged("out", "user-location", ear).isEmpty(); }, 5000));
    // The list was empty before the permission was given, so the single entry is the position just
    // sent.
    const auto located = logged("in", "send-my-location", me);
    ASSERT_EQ(located.size(), 1);
    EXPECT_EQ(keysOf(located.first()), (std::set<QString> { "room", "name", "location" }));
    EXPECT_EQ(keysOf(located.first().value("location").toObject()), (std::set<QString> { "latitude", "longitude", "source" }));
    EXPECT_EQ(located.first().value("location").toObject().value("source").toString(), "geolocation");
    ASSERT_TRUE(service->lastPosition());
    // The stored place is written some time after the send, so it is pumped for, while the
    // service's own copy can be read at once.
    ASSERT_TRUE(pump([&] { return ComingAndGoing::lastKnownPlace(*prefs).latitude.has_value(); }, 5000));
    clock.advance(1000);
    runUntilDone(service->sosStart());
    const auto start = logged("in", "ptt-start-sos", me);
    // The log still holds the SOS raised without a position, so there are two now and last() is
    // the one that must carry the latitude.
    ASSERT_EQ(start.size(), 2);
    EXPECT_DOUBLE_EQ(start.last().value("location").toObject().value("latitude").toDouble(), 59.33);
    runUntilDone(service->sosEnd());
}

// Feeds the session with events from an invented peer and checks what it publishes. The speech
// engine never finishes by itself, which shows whether the text is held back by its reading aloud.
TEST_F(ChannelExtrasTest, WhatTheOthersSendIsPublishedAndTextDoesNotWaitForItsReadingAloud)
{
    auto engineOwned = std::make_unique<EndlessSpeech>();
    // Ownership moves on to the TtsService below, and this pointer stays usable for as long as
    // that service lives. The locator holds it until TearDown, after the last use here.
    EndlessSpeech *engine = engineOwned.get();
    // Reading channel messages aloud has to be on, or the engine would never be called and the
    // test would prove nothing about waiting.
    runUntilDone(prefs->setBoolValue(TtsService::autoplayChannelKey, true));
    sl().registerSingleton<TtsService>(std::make_shared<TtsService>(*prefs, std::move(engineOwned), std::make_shared<NoDucking>(), clock));
    connect();
    ASSERT_TRUE(joinAndSettle());
    const QString me = mySocket();
    const QString peer = QStringLiteral("peer-1");
    emitTo(me, "new-participant-joined", { { "socket_id", peer }, { "name", "Pia Peer" }, { "user_id", 77 } });

    QList<PttMessage> texts;
    QList<PrivatePttMessage> privateTexts;
    QList<HandStatusEvent> hands;
    QList<MicStatusEvent> mics;
    QList<PttReactionEvent> reactions;
    QList<QList<ReceiveUsersLocations>> places;
    QList<QList<Participant>> rosters;
    QObject::connect(service.get(), &SocketService::messageReceived, [&](const PttMessage &m) { texts << m; });
    QObject::connect(service.get(), &SocketService::privateMessageReceived, [&](const PrivatePttMessage &m) { privateTexts << m; });
    QObject::connect(service.get(), &SocketService::handStatus, [&](const HandStatusEvent &e) { hands << e; });
    QObject::connect(service.get(), &SocketService::micStatus, [&](const MicStatusEvent &e) { mics << e; });
    QObject::connect(service.get(), &SocketService::reactions, [&](const PttReactionEvent &e) { reactions << e; });
    QObject::connect(service.get(), &SocketService::userLocation, [&](const QList<ReceiveUsersLocations> &l) { places << l; });
    QObject::connect(service.get(), &SocketService::handleParticipants, [&](const QList<Participant> &p) { rosters << p; });

    emitTo(me, "ptt-message", { { "room", kDispatch }, { "name", "Pia Peer" }, { "socket_id", peer }, { "message", "Copy that" } });
    // The parked reading can only be ended by endAll at the bottom. If publishing waited for it,
    // the text would never come and this pump would run out.
    ASSERT_TRUE(pump([&] { return !texts.isEmpty(); }, 5000)) << "published while it is still being read aloud";
    EXPECT_EQ(texts.first().message, "Copy that");
    ASSERT_TRUE(pump([&] { return !engine->spoken.isEmpty(); }, 5000));
    EXPECT_EQ(engine->spoken.first(), "Copy that");

    emitTo(me, "ptt-private-message",
        { { "room", kDispatch }, { "name", "Pia Peer" }, { "socket_id", peer }, { "message", "psst" }, { "receiver", me } });
    emitTo(me, "ptt-hand-status", { { "room", kDispatch }, { "name", "Pia Peer" }, { "socket_id", peer }, { "status", true } });
    emitTo(me, "ptt-speaker-status", { { "room", kDispatch }, { "socket_id", peer }, { "status", true } });
    // This event carries no name, so the name expected below can only come from the participant
    // announced earlier.
    emitTo(me, "ptt-reaction", { { "room", kDispatch }, { "socket_id", peer }, { "reaction", "wow" } });
    emitTo(me, "ptt-reaction", { { "room", kDispatch }, { "socket_id", peer }, { "reaction", "  " } });
    emitTo(
        me, "ptt-listen-status", { { "room", kDispatch }, { "socket_id", peer }, { "audio_muted", "true" }, { "whisper_closed", true } });
    emitTo(me, "user-location",
        { { "room", kDispatch }, { "name", "Pia Peer" }, { "socket_id", peer },
            { "location", QJsonObject { { "latitude", 1.5 }, { "longitude", 2.5 }, { "source", "geolocation" } } } });
    emitTo(me, "user-location",
        { { "room", kDispatch }, { "name", "Pia Peer" }, { "socket_id", peer },
            { "location", QJsonObject { { "latitude", 3.5 }, { "longitude", 4.5 }, { "source", "geolocation" } } } });
    // The positions were sent last on the same socket, which keeps its order. Once both have been
    // published, the earlier events have been handled too and their lists can be checked without
    // further waiting.
    ASSERT_TRUE(pump([&] { return places.size() == 2; }, 5000));

    ASSERT_EQ(privateTexts.size(), 1);
    EXPECT_EQ(privateTexts.first().receiver, me);
    ASSERT_EQ(hands.size(), 1);
    EXPECT_TRUE(hands.first().status.status);
    ASSERT_EQ(mics.size(), 1);
    EXPECT_TRUE(mics.first().status.status);
    ASSERT_EQ(reactions.size(), 1) << "a blank reaction is dropped";
    EXPECT_EQ(reactions.first().reaction, "wow");
    EXPECT_EQ(reactions.first().name, "Pia Peer") << "named from the roster";
    const auto pia = std::find_if(rosters.last().cbegin(), rosters.last().cend(), [&](const Participant &p) { return p.socketId == peer; });
    ASSERT_NE(pia, rosters.last().cend());
    EXPECT_FALSE(pia->audioMuted) << "the text true is not true";
    EXPECT_TRUE(pia->whisperClosed);
    // The same peer sent 1.5 and then 3.5 as latitude. The second replaces the first, so one entry
    // is left and it holds 3.5.
    ASSERT_EQ(places.last().size(), 1) << "one entry per person";
    EXPECT_DOUBLE_EQ(places.last().first().location.latitude, 3.5);

    // Lets the parked reading run to its end while the service and this test's locals still exist.
    // Pumping the event loop once more gives whatever was waiting for it a chance to finish.
    engine->endAll();
    QCoreApplication::processEvents();
}

// The participants page: holding Ear A's picture sends the user's voice to Ear A alone, through
// the app-wide roster holder and the session's whisper; letting go ends it.
TEST_F(ChannelExtrasTest, HoldingAPictureOnTheParticipantsPageIsHeardByThatPersonAlone)
{
    // The roster holder plays the coming-and-going cue, whose switch the sound service reads.
    AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(prefs.get(), [](SharedPrefsStorageService *) {}));
    // The store is handed over with a deleter that does nothing, so the helper does not keep the
    // prefs alive. It has to be detached before the fixture destroys them, also when an ASSERT
    // ends the test early.
    const auto detach = qScopeGuard([] { AudioPlayerHelper::attachStore(nullptr); });
    runUntilDone(prefs->setBoolValue(AudioPlayerHelper::soundsKey, false));
    // The fixture keeps ownership of the repository: the empty deleter only meets the
    // constructor's type. The bloc and the page must therefore go before the repository does,
    // which their place as locals of the test ensures.
    auto bloc = std::make_shared<ParticipantsBloc>(std::shared_ptr<SocketRepository>(sockets.get(), [](SocketRepository *) {}));
    ParticipantsController page(
        { bloc, std::shared_ptr<SharedPrefsStorageService>(prefs.get(), [](SharedPrefsStorageService *) {}), &AppRouter::instance() });
    const QString a = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear A" } }).value("id").toString();
    const QString b = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear B" } }).value("id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    // Packets can flow only over a connected transport. Waiting for it here keeps the set-up time
    // out of the packet counts.
    ASSERT_TRUE(pump([&] { return Access::sendTransport(*service)->connectionState() == "connected"; }));
    const QString mine = Access::producer(*service)->id();
    const auto listed = [&](const QString &socketId) {
        for (const QVariant &row : page.rows())
            if (row.toMap().value("socketId").toString() == socketId)
                return true;
        return false;
    };
    ASSERT_TRUE(pump([&] { return listed(a) && listed(b); }));

    // The first packets may leave between the producer's creation and its pause on arrival (and
    // reach the bots' counts late in a slow, sanitized build).
    waitUntil([] { return false; }, 1500);
    // Baselines for both ears. If Ear A had counted 3 packets by now, the whisper must bring it
    // above 23, while Ear B may gain at most 2 late ones.
    const int quietA = packets(a, mine);
    const int quietB = packets(b, mine);

    // The page must show the whisper at once, while the voice takes its way through the server and
    // is waited for.
    page.pressAvatar(a);
    ASSERT_TRUE(page.whispering());
    ASSERT_TRUE(waitUntil([&] { return packets(a, mine) > quietA + 20; }, 5000)) << "Ear A hears the whisper";
    EXPECT_LE(packets(b, mine), quietB + 2) << "Ear B hears nothing of it";
    const auto sent = logged("in", "ptt-whispering", mySocket());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("target").toString(), a);
    EXPECT_EQ(logged("out", "ptt-whispering", a).size(), 1);
    EXPECT_TRUE(logged("out", "ptt-whispering", b).isEmpty());

    page.releaseAvatar();
    EXPECT_FALSE(page.whispering());
    ASSERT_TRUE(pump([&] { return logged("in", "ptt-end-whispering", mySocket()).size() == 1; }));
    EXPECT_TRUE(Access::producer(*service)->paused());
    // Packets already on their way are given 300 ms to land before the new baseline is taken. The
    // 800 ms after it would then show a stream that is still running.
    waitUntil([] { return false; }, 300);
    const int after = packets(a, mine);
    waitUntil([] { return false; }, 800);
    EXPECT_LE(packets(a, mine), after + 2) << "letting go ends the voice";
    // Compared with the baseline from before the press, so it covers the whole whisper and its
    // end.
    EXPECT_LE(packets(b, mine), quietB + 2);
}

// The chat screen's send to the moment the panel hands the message to the bot, over 20 private
// sends on loopback (the panel's own clock stamps the delivery; reported, never asserted).
class ChannelChatBench : public ChannelExtrasTest
{
};

// The real chat controller and message bloc run without a QML scene, and each message is timed by
// itself: the next one is sent only after the bot has got the last. Failures to send or deliver
// fail the test; slow times are only printed and recorded.
TEST_F(ChannelChatBench, SendToTheBotReceivingIt)
{
    const QJsonObject listener = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString ear = listener.value("socket_id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    auto shared = std::shared_ptr<SharedPrefsStorageService>(prefs.get(), [](auto *) {});
    // The registration is replaced by the non-owning alias, so the code behind the chat screen
    // that asks the locator finds the same prefs as the session.
    sl().forget<SharedPrefsStorageService>();
    sl().registerSingleton<SharedPrefsStorageService>(shared);
    // The holder plays the sent cue, whose switch the sound service reads.
    AudioPlayerHelper::attachStore(shared);
    runUntilDone(prefs->setBoolValue(AudioPlayerHelper::soundsKey, false));
    const auto unregister = qScopeGuard([] {
        AudioPlayerHelper::attachStore(nullptr);
        sl().forget<SharedPrefsStorageService>();
    });
    auto messages = std::make_shared<MessageBloc>(std::shared_ptr<SocketRepository>(sockets.get(), [](auto *) {}));
    AppNotifications toasts(std::make_unique<PresentToastOverlay>(), clock, nullptr);
    PreparedMessagesSettings settings;
    OperatorPreparedMessages operatorTexts(clock);
    GlobalPreparedMessages mine;
    GroupChats groups(clock);
    ChatScreenController chat(
        ChatScreenController::Dependencies { messages, shared, &clock, &toasts, &settings, &operatorTexts, &mine, &groups });
    Participant bot;
    bot.socketId = ear;
    bot.name = QStringLiteral("Ear");
    chat.setReceiver(QVariant::fromValue(bot));
    // Called by hand in place of the QML engine, and only after the receiver is set, so the screen
    // completes with its private partner known.
    chat.componentComplete();

    // When the panel took each message from the user, and when it handed it to the bot.
    const QString me = mySocket();
    // Gives the panel's times for the private messages in one direction on one socket, in log
    // order and as milliseconds since the epoch. That is the same scale as the client's clock
    // reading below.
    const auto stamps = [&](const QString &direction, const QString &socketId) {
        QList<qint64> at;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            if (e.value("transport").toString() == "socket" && e.value("direction").toString() == direction
                && e.value("event").toString() == "ptt-private-message" && e.value("socket_id").toString() == socketId)
                at << QDateTime::fromString(e.value("at").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
        }
        return at;
    };
    const auto deliveries = [&] { return stamps(QStringLiteral("out"), ear); };
    constexpr int sends = 20;
    std::vector<qint64> took;
    std::vector<qint64> toPanel;
    std::vector<qint64> inSend;
    for (int i = 0; i < sends; ++i) {
        // Past the private pause on the screen's clock.
        clock.advance(Cli008ChatWorkflowGuard::privatePause.count());
        // The wall clock is used and not an elapsed timer, because the value is subtracted from
        // times stamped by the panel, another process. The two agree as long as both run on one
        // machine.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(chat.sendText(QStringLiteral("Message %1").arg(i)));
        // Taken before any pumping, so it covers only the time sendText itself keeps the caller
        // busy.
        inSend.push_back(QDateTime::currentMSecsSinceEpoch() - before);
        QList<qint64> at;
        ASSERT_TRUE(pump(
            [&] {
                // The deliveries pile up in the log, so message i has arrived when there are i + 1
                // of them. As no other send is under way, the last stamp belongs to this message.
                at = deliveries();
                return at.size() == i + 1;
            },
            5000));
        took.push_back(at.last() - before);
        // The panel must have received the message before it handed it on, so the incoming stamp
        // is sure to be there by now.
        toPanel.push_back(stamps(QStringLiteral("in"), me).last() - before);
    }
    std::sort(toPanel.begin(), toPanel.end());
    std::sort(took.begin(), took.end());
    // With 20 values this is index 10, the upper of the two middle ones.
    const qint64 median = took[took.size() / 2];
    // The nearest-rank percentile: 0.95 of 20 is rank 19, which is index 18 and so the second
    // largest value. The maximum is printed beside it.
    const qint64 p95 = took[std::size_t(std::ceil(0.95 * double(took.size()))) - 1];
    std::printf("channel chat send -> bot received, %d private sends: median %lld ms, p95 %lld ms, max %lld ms (goal p95 <= 50 ms)\n",
        sends, static_cast<long long>(median), static_cast<long long>(p95), static_cast<long long>(took.back()));
    std::sort(inSend.begin(), inSend.end());
    {
        QElapsedTimer reading;
        reading.start();
        // Ten readings are timed as one. Dividing the nanoseconds by 1e7 takes the average and
        // turns it into milliseconds in one step: 20,000,000 ns in all gives 2.0 ms a time.
        for (int i = 0; i < 10; ++i)
            (void)CustomerFeaturePolicySnapshot::fromPrefs(*prefs);
        std::printf("  reading the server's feature policy: %.1f ms a time\n", double(reading.nsecsElapsed()) / 1e7);
    }
    std::printf("  the screen's send itself (guard, holder, socket write): median %lld ms, max %lld ms\n",
        static_cast<long long>(inSend[inSend.size() / 2]), static_cast<long long>(inSend.back()));
    std::printf("  of which the client to the panel: median %lld ms, p95 %lld ms\n", static_cast<long long>(toPanel[toPanel.size() / 2]),
        static_cast<long long>(toPanel[std::size_t(std::ceil(0.95 * double(toPanel.size()))) - 1]));
    // GoogleTest writes these properties into its XML report, so the figures can be followed from
    // run to run without reading the printed lines.
    RecordProperty("median_ms", int(median));
    RecordProperty("p95_ms", int(p95));
}
