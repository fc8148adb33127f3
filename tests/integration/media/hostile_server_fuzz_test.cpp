// A broken or hostile server: every event the channel session listens to, and every answer it
// waits for, arrives garbled (wrong types, missing and extra fields, empty and 1 MB strings, deep
// nesting, numbers out of range, null, arrays for objects). Nothing crashes or hangs, nothing
// garbled stays in the session, and afterwards the same session joins, hears and is heard.
// CI runs a fixed seed and few cases; ZELMOR_FUZZ_SEED and ZELMOR_FUZZ_CASES run others.
#include "media_session_fixture.h"

#include <QFile>
#include <QSet>

#include <cstdio>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

class HostileServerFuzz : public MediaSessionPanelTest
{
protected:
    static QJsonArray array(const QStringList &list)
    {
        QJsonArray out;
        for (const QString &item : list)
            out << item;
        return out;
    }
    // The events this session sent and was answered, as the panel logged them.
    QStringList answeredEvents()
    {
        QSet<QString> names;
        const QString me = service->socketId().value_or(QString());
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            if (e.value("transport").toString() == "socket" && e.value("direction").toString() == "ack"
                && e.value("socket_id").toString() == me)
                names << e.value("event").toString();
        }
        QStringList out(names.cbegin(), names.cend());
        out.sort();
        return out;
    }
    // A join and a press that may fail; each ends within its limits.
    void joinAndPress()
    {
        const Shared<void> join = Shared<void>::start(service->joinRoom(kDispatch, QStringLiteral("Operator")));
        pump([&] { return join.isDone(); }, 60000);
        ASSERT_TRUE(join.isDone()) << "a join hung on garbled answers";
        const Shared<void> press = Shared<void>::start(service->push(kDispatch, QStringLiteral("Operator")));
        pump([&] { return press.isDone(); }, 60000);
        ASSERT_TRUE(press.isDone()) << "a press hung on garbled answers";
        const Shared<void> release = Shared<void>::start(service->release(kDispatch, QStringLiteral("Operator")));
        pump([&] { return release.isDone(); }, 60000);
        ASSERT_TRUE(release.isDone()) << "a release hung on garbled answers";
    }
};

} // namespace

TEST_F(HostileServerFuzz, GarbledEventsAndAnswersLeaveTheSessionWholeAndStillTalking)
{
    if (adversarialPanel())
        GTEST_SKIP() << "runs against the plain panel";
    const int seed = qEnvironmentVariableIsSet("ZELMOR_FUZZ_SEED") ? qEnvironmentVariableIntValue("ZELMOR_FUZZ_SEED") : 20261215;
    const int cases = qEnvironmentVariableIsSet("ZELMOR_FUZZ_CASES") ? qEnvironmentVariableIntValue("ZELMOR_FUZZ_CASES") : 6;
    RecordProperty("seed", seed);
    std::printf("hostile server fuzz: seed %d, %d cases (ZELMOR_FUZZ_SEED, ZELMOR_FUZZ_CASES)\n", seed, cases);

    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Voice" }, { "talking", true } });
    const QString ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    runUntilDone(service->push(kDispatch, QStringLiteral("Operator")));
    runUntilDone(service->release(kDispatch, QStringLiteral("Operator")));
    const QStringList listened = Access::socket(*service)->events();
    const QStringList answered = answeredEvents();
    ASSERT_GE(listened.size(), 10) << listened.join(' ').toStdString();
    ASSERT_GE(answered.size(), 4) << answered.join(' ').toStdString();
    const qint64 rssBefore = residentKb();

    // Every event the session listens to, garbled, while it is joined.
    const QString me = service->socketId().value_or(QString());
    // The panel answers once it has sent everything; the session reads the megabytes of garbage
    // on the thread that waits for that answer, which under load takes more than a few seconds.
    const QJsonObject sent = runUntilDone(PanelFixture::control("POST", "/signaling/fuzz",
                                              { { "socket_id", me }, { "events", array(listened) }, { "seed", seed }, { "cases", cases } }),
        60000)
                                 .toObject();
    EXPECT_EQ(sent.value("sent").toInt(), listened.size() * cases);
    pump([] { return false; }, 3000);

    // Every answer it waits for, garbled, round after round of leaving, joining and pressing.
    for (int round = 0; round < cases; ++round) {
        SCOPED_TRACE(round);
        runUntilDone(PanelFixture::control(
            "POST", "/signaling/fuzz-acks", { { "login", "operator" }, { "events", array(answered) }, { "seed", seed + 1 + round } }));
        service->leaveChannel();
        joinAndPress();
        if (HasFatalFailure())
            return;
    }
    runUntilDone(PanelFixture::control("DELETE", "/signaling/fuzz-acks"));
    const qint64 rssAfter = residentKb();
    std::printf("hostile server fuzz: resident memory %lld kB before, %lld kB after\n", rssBefore, rssAfter);

    // The same session joins again, on the socket it has or on one it opened by itself.
    ASSERT_TRUE(pump([&] { return service->isConnected(); }, 60000)) << "the session did not come back from the garbage";
    // What the garbage set going (a rejoin, a resync) ends first; then the user leaves and joins.
    const auto settledPhase = [&] {
        const VoicePhase phase = service->voiceLifecycle().phase();
        return phase == VoicePhase::ready || phase == VoicePhase::idle;
    };
    ASSERT_TRUE(pump(settledPhase, 60000)) << "a join the garbage set going never ended";
    service->leaveChannel();
    ASSERT_TRUE(pump([&] { return !Access::producer(*service) && !Access::sendTransport(*service) && settledPhase(); }, 30000));
    VoiceTrace::resetForTests();
    ASSERT_TRUE(joinAndSettle(60000));
    // Nothing garbled stayed: the room is the bots', the streams are the talker's.
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, talker.value("producer_id").toString()); }));
    const QStringList consumed = Access::consumedProducers(*service);
    EXPECT_EQ(consumed, QStringList { talker.value("producer_id").toString() });
    EXPECT_EQ(service->roomProducers().size(), 1);
    EXPECT_LE(service->participants().size(), 3) << "the two bots and the user";
    ASSERT_TRUE(Access::producer(*service));
    const QString mine = Access::producer(*service)->id();
    service->startRecord();
    EXPECT_TRUE(pump([&] { return packets(ear, mine) > 0; }, 20000)) << "the listening bot hears the user";
    service->stopRecord();
    sfu::Consumer *consumer = Access::consumer(*service, talker.value("producer_id").toString());
    ASSERT_TRUE(consumer);
    const auto before = runUntilDone(consumer->getStats());
    waitUntil([] { return false; }, 1500);
    EXPECT_GT(decodedDb(before, runUntilDone(consumer->getStats())), -40) << "the user hears the talking bot";
}
