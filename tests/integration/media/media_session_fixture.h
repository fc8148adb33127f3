#pragma once

// The channel session against the simulated panel with its real SFU and bots: signed in,
// admitted and connected to "ch-dispatch". The session's own waits run on virtual time that
// the tests move along with real time (`pump`), so 8 s and 15 s limits pass in moments.
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "application/data/repositories/socket_repository_impl.h"
#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/helper/iso_time.h"
#include "core/network/customer_http_policy.h"
#include "core/network/http_client.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/voice/voice_lifecycle.h"
#include "sfu/audio_renderer.h"
#include "sfu/consumer.h"
#include "sfu/producer.h"
#include "sfu/transport.h"
#include "socketio/socket.h"

#include "channel_session_fakes.h"
#include "coro_test.h"
#include "panel_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace zelmor {

struct SocketServiceTestAccess
{
    static sfu::Consumer *consumer(SocketService &s, const QString &producerId) { return s._consumers.value(producerId); }
    static sfu::Producer *producer(SocketService &s) { return s._producer; }
    static sfu::Transport *sendTransport(SocketService &s) { return s._sendTransport; }
    static sfu::Transport *recvTransport(SocketService &s) { return s._recvTransport; }
    static socketio::Socket *socket(SocketService &s) { return s._socket; }
    static bool rendererPlaying(SocketService &s, const QString &producerId)
    {
        auto *renderer = s._remoteRenderers.value(producerId).data();
        return renderer && renderer->playing();
    }
    // Whether the consumer of that producer passes its sound on (false: the channel's audio is cut).
    static bool consumerHeard(SocketService &s, const QString &producerId)
    {
        auto *consumer = s._consumers.value(producerId).data();
        return consumer && consumer->track() && consumer->track()->enabled();
    }
    static bool isPending(SocketService &s, const QString &producerId) { return s._pendingConsumerByProducer.contains(producerId); }
    static QStringList consumedProducers(SocketService &s) { return s._consumers.keys(); }
    // What a consumer attaching after its run gave up looks like: stored nowhere, id not pending.
    static void redeliver(SocketService &s, sfu::Consumer *consumer)
    {
        s._consumers.remove(consumer->producerId());
        s._consumerCallback(consumer);
    }
    static void newAttempt(SocketService &s) { s._voice->beginAttempt(QStringLiteral("test"), QStringLiteral("joining again")); }
    static void replaceTrack(SocketService &s, bool active) { s._replaceLocalProducerTrack(s._producer, active, QStringLiteral("test")); }
    // What a reopened microphone leaves: no producer until the next one is made.
    static void closeProducer(SocketService &s)
    {
        s._closeProducer();
        s._stopMicrophone();
    }
    // The floor as floor control would publish it.
    static void publishFloor(SocketService &s, const PttFloorControlState &state) { s._publishFloorState(state); }
};

} // namespace zelmor

namespace zelmor::testing {

// A platform that gives the microphone and the position.
class LocationGranted final : public PermissionPlatform
{
public:
    bool captureDeviceOpens() override { return true; }
    PermissionStatus locationPermission() override { return PermissionStatus::granted; }
};

inline const QString kDispatch = QStringLiteral("ch-dispatch");

// Virtual time for the session, except the socket's heartbeat limit (the server's ping interval
// plus its timeout), which waits on real time like the server's pings: moving virtual time fast
// must not look like a silent server.
class SessionClock final : public Clock
{
public:
    static constexpr qint64 heartbeatMs = 25'000 + 20'000;
    explicit SessionClock(VirtualClock &virtualClock)
        : _virtual(virtualClock)
    { }
    QDateTime now() const override { return _virtual.now(); }
    qint64 monotonicUs() const override { return _virtual.monotonicUs(); }
    TimerId schedule(qint64 ms, QObject *context, std::function<void()> callback) override
    {
        if (ms != heartbeatMs)
            return _virtual.schedule(ms, context, std::move(callback));
        const TimerId id = kRealBit | ++_nextReal;
        _real.insert(id, _system.schedule(ms, context, std::move(callback)));
        return id;
    }
    void cancel(TimerId id) override
    {
        if (id & kRealBit)
            _system.cancel(_real.take(id));
        else
            _virtual.cancel(id);
    }

private:
    static constexpr TimerId kRealBit = TimerId(1) << 62;
    VirtualClock &_virtual;
    SystemClock _system;
    QHash<TimerId, TimerId> _real;
    TimerId _nextReal = 0;
};

class MediaSessionPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelFixture::beginTest();
        // The adversarial run: the panel answers late, out of order and now and then twice.
        if (adversarialPanel()) {
            const int seed = qEnvironmentVariableIntValue("ZELMOR_PANEL_ADVERSARY_SEED");
            runUntilDone(PanelFixture::control("POST", "/signaling/adversary", { { "seed", seed } }));
            std::printf("adversarial panel, seed %d (ZELMOR_PANEL_ADVERSARY_SEED)\n", seed);
        }
        VoiceTrace::resetForTests();
        const auto &panel = PanelFixture::info();
        prefs = std::make_unique<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath("prefs.ini"), clock);
        runUntilDone(prefs->init());
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, panel.apiBase));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, panel.signalingUrl));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(30))));
        runUntilDone(prefs->setStringList(CustomerTrustedHosts::allowedDomainsKey, { panel.host }));
        runUntilDone(prefs->setSecureStringValue(DeviceIdentityKeys::customerDeviceId, QStringLiteral("device-under-test")));
        runUntilDone(prefs->setStringValue(PttSessionKeys::displayName, QStringLiteral("Operator")));
        remote = std::make_shared<CustomerAuthRemoteDataSourceImpl>(
            HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase)), *prefs, nullptr, restrictions, clock);
        const auto device = CustomerDeviceDescriptorModel::forDevice("device-under-test", currentCustomerClientPlatform(), "desktop");
        const auto answer = runUntilDone(remote->login(device, "operator", "operator-pass-1"));
        ASSERT_TRUE(answer.canEnterApp());
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, answer.session->accessToken));
        const auto config = runUntilDone(remote->loadBootstrapConfig(answer.session->accessToken));
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::configKey,
            QString::fromUtf8(QJsonDocument::fromVariant(config.toJson()).toJson(QJsonDocument::Compact))));
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc())));
        service = std::make_shared<SocketService>(*prefs, sessionFeed ? sessionFeed : liveFeed, neighbours, sessionClock);
        sockets = std::make_unique<SocketRepositoryImpl>(service, remote, *prefs);
    }
    void TearDown() override
    {
        sockets.reset();
        service.reset();
        QCoreApplication::processEvents();
        // The preferences stay until the program ends: work the test left under way (a report on
        // its way, a retry's next send) may still read them while the program settles.
        static std::vector<std::unique_ptr<SharedPrefsStorageService>> finished;
        finished.push_back(std::move(prefs));
        runUntilDone(PanelFixture::reset());
    }

    static bool adversarialPanel() { return qEnvironmentVariableIsSet("ZELMOR_PANEL_ADVERSARY_SEED"); }

    void connect()
    {
        runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, kDispatch));
        runUntilDone(sockets->requestRtcAdmission(kDispatch));
        runUntilDone(service->connect());
        ASSERT_TRUE(service->isConnected());
    }

    // Real time passes and virtual time with it, `stepMs` per turn of the event loop but never more
    // than `pace` times the real time gone: the panel answers in real time, and a slow build (the
    // sanitizers) must not see an 8 s limit pass while an answer is still on its way. A `pace` of 0
    // drops that bound, for tests whose answers never come.
    bool pump(const std::function<bool()> &done, int realMs = 30000, qint64 stepMs = 50, qint64 pace = 4)
    {
        QDeadlineTimer deadline(realMs);
        QElapsedTimer real;
        real.start();
        qint64 moved = 0;
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
            const qint64 step = pace > 0 ? qMin(stepMs, real.elapsed() * pace - moved) : stepMs;
            if (step > 0) {
                clock.advance(step);
                moved += step;
            }
        }
        return done();
    }

    // The producer the session and the server agree on. On a slow machine the join's hand-over
    // may be retried: the session keeps the newest producer and closes the older one a moment
    // after the join ends, so a producer read at once may be gone by the next look.
    sfu::Producer *settledProducer(int realMs = 10000)
    {
        const auto mineOnTheServer = [] {
            for (const QJsonValue &room : runUntilDone(PanelFixture::control("GET", "/rooms")).toObject().value("rooms").toArray())
                for (const QJsonValue &peer : room.toObject().value("peers").toArray())
                    if (peer.toObject().value("login").toString() == "operator")
                        return peer.toObject().value("producer").toObject().value("id").toString();
            return QString();
        };
        for (QDeadlineTimer deadline(realMs); !deadline.hasExpired(); pump([] { return false; }, 100)) {
            sfu::Producer *producer = SocketServiceTestAccess::producer(*service);
            if (producer && producer->id() == mineOnTheServer())
                return producer;
        }
        return SocketServiceTestAccess::producer(*service);
    }

    // Joins and waits for the set-up to end.
    bool joinAndSettle(int realMs = 30000)
    {
        startDetached(service->joinRoom(kDispatch, QStringLiteral("Operator")));
        return pump([&] { return traced("join.setup_finished") > 0; }, realMs);
    }

    static QList<VoiceTrace::Record> records(const QString &what)
    {
        QList<VoiceTrace::Record> out;
        for (const auto &record : VoiceTrace::recent())
            for (const auto &field : record)
                if (field.first == QLatin1String("what") && field.second.toString() == what)
                    out << record;
        return out;
    }
    static int traced(const QString &what) { return int(records(what).size()); }
    static QVariant field(const VoiceTrace::Record &record, const QString &name)
    {
        for (const auto &f : record)
            if (f.first == name)
                return f.second;
        return {};
    }
    static QStringList whats()
    {
        QStringList out;
        for (const auto &record : VoiceTrace::recent())
            out << field(record, "what").toString();
        return out;
    }

    static QJsonObject addBot(const QJsonObject &spec) { return runUntilDone(PanelFixture::control("POST", "/bots", spec)).toObject(); }
    // The listening bot's record of one producer (empty until a packet arrived).
    static QJsonObject heard(const QString &botId, const QString &producerId)
    {
        const QJsonObject bot = runUntilDone(PanelFixture::control("GET", "/bots/" + botId)).toObject();
        for (const QJsonValue &stream : bot.value("streams").toArray())
            if (stream.toObject().value("producer_id").toString() == producerId)
                return stream.toObject();
        return {};
    }
    static int packets(const QString &botId, const QString &producerId) { return heard(botId, producerId).value("packets").toInt(); }
    // What the SFU received from the operator's socket: "producer_packets" (the producer held
    // now) and "transport_rtp_bytes" (its send transport, closed producers included).
    static QJsonObject received()
    {
        const QJsonObject answer = runUntilDone(PanelFixture::control("POST", "/sfu/received", { { "login", "operator" } })).toObject();
        const QJsonArray peers = answer.value("peers").toArray();
        return peers.isEmpty() ? QJsonObject() : peers.first().toObject();
    }
    static void ackFault(const QJsonObject &fault) { runUntilDone(PanelFixture::control("POST", "/signaling/ack-faults", fault)); }
    static int socketEvents(const QString &direction, const QString &event)
    {
        int count = 0;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            if (e.value("transport").toString() == "socket" && e.value("direction").toString() == direction
                && e.value("event").toString() == event)
                ++count;
        }
        return count;
    }

    // What the panel logged for one event, oldest first.
    static QList<QJsonObject> logged(const QString &direction, const QString &event, const QString &socketId = {})
    {
        QList<QJsonObject> out;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            if (e.value("transport").toString() == "socket" && e.value("direction").toString() == direction
                && e.value("event").toString() == event && (socketId.isEmpty() || e.value("socket_id").toString() == socketId))
                out << e.value("body").toObject();
        }
        return out;
    }

    QTemporaryDir dir;
    VirtualClock clock { QDateTime::currentDateTimeUtc() };
    SessionClock sessionClock { clock };
    std::unique_ptr<SharedPrefsStorageService> prefs;
    ActiveRestrictionStore restrictions;
    std::shared_ptr<CustomerAuthRemoteDataSourceImpl> remote;
    std::shared_ptr<RecordingLiveFeed> liveFeed = std::make_shared<RecordingLiveFeed>();
    // Set before SetUp: the feed the session hands its live events to instead of the recorder.
    std::shared_ptr<LiveStateFeed> sessionFeed;
    std::shared_ptr<RecordingSocketNeighbours> neighbours = std::make_shared<RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::unique_ptr<SocketRepositoryImpl> sockets;
};

// RMS in dBFS of what a consumer decoded between two reads of its statistics.
inline double decodedDb(const sfu::StatsReport &before, const sfu::StatsReport &after)
{
    const auto value = [](const sfu::StatsReport &report, const char *key) {
        for (const auto &entry : report)
            if (entry.type == QLatin1String("inbound-rtp"))
                return entry.values.value(QLatin1String(key)).toDouble(-1);
        return -1.0;
    };
    const double energy = value(after, "totalAudioEnergy") - value(before, "totalAudioEnergy");
    const double seconds = value(after, "totalSamplesDuration") - value(before, "totalSamplesDuration");
    return seconds > 0 && energy > 0 ? 10 * std::log10(energy / seconds) : -200;
}

} // namespace zelmor::testing
