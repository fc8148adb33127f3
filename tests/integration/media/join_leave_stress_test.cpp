// Leaving at any moment of a join: the media layer is torn down while its set-up, its first
// audio or the server's answers are still on their way. Many cycles with random pauses, under
// the sanitizers in CI: nothing crashes, the engine reports no misuse, no thread outlives its
// session, and the session still joins and is heard.
#include "media_session_fixture.h"

#include <QDir>
#include <QRandomGenerator>

#include <glib.h>

#include <cstdio>
#include <mutex>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

// Every critical or warning that GLib, GObject or GStreamer logs while it lives.
class EngineComplaints
{
public:
    EngineComplaints() { _previous = g_log_set_default_handler(&EngineComplaints::handle, this); }
    ~EngineComplaints() { g_log_set_default_handler(_previous, nullptr); }
    EngineComplaints(const EngineComplaints &) = delete;
    EngineComplaints &operator=(const EngineComplaints &) = delete;

    [[nodiscard]] QStringList lines() const
    {
        const std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    // Called on the engine's own threads as well.
    static void handle(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data)
    {
        auto *self = static_cast<EngineComplaints *>(data);
        if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
            const std::lock_guard lock(self->_mutex);
            self->_lines << QStringLiteral("%1: %2").arg(QString::fromUtf8(domain ? domain : "?"), QString::fromUtf8(message));
        }
        g_log_default_handler(domain, level, message, nullptr);
    }

    GLogFunc _previous = nullptr;
    mutable std::mutex _mutex;
    QStringList _lines;
};

int liveThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class JoinLeaveStress : public MediaSessionPanelTest
{
protected:
    // A pause of 0–300 ms of real time, with the session's virtual time moving along.
    void randomPause(QRandomGenerator &random)
    {
        pump([] { return false; }, int(random.bounded(301)));
    }
    // Waits until the leave has let go of everything and the join that was under way has ended.
    bool settled(const Shared<void> &join)
    {
        return pump(
            [&] {
                return join.isDone() && !Access::producer(*service) && !Access::sendTransport(*service) && !Access::recvTransport(*service);
            },
            30000);
    }
};

} // namespace

TEST_F(JoinLeaveStress, JoinsLeftAtRandomMomentsLeaveNoCrashNoComplaintNoThreadAndNoElement)
{
    if (adversarialPanel())
        GTEST_SKIP() << "runs against the plain panel";
    const int cycles = qEnvironmentVariableIsSet("ZELMOR_STRESS_CYCLES") ? qEnvironmentVariableIntValue("ZELMOR_STRESS_CYCLES") : 200;
    const quint32 seed = qEnvironmentVariableIsSet("ZELMOR_STRESS_SEED") ? quint32(qEnvironmentVariableIntValue("ZELMOR_STRESS_SEED"))
                                                                         : QRandomGenerator::system()->generate();
    RecordProperty("seed", std::to_string(seed));
    std::printf("join/leave stress: %d cycles, seed %u (ZELMOR_STRESS_SEED repeats it)\n", cycles, seed);
    QRandomGenerator random(seed);

    addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Voice" }, { "talking", true } });
    connect();
    // One whole join and leave first: what stays for the life of the program (the engine, its
    // thread pools, the DTLS certificate) is there before the count starts.
    ASSERT_TRUE(joinAndSettle());
    service->leaveChannel();
    ASSERT_TRUE(settled(Shared<void>::ready({})));
    pump([] { return false; }, 1000);
    const int threadsBefore = liveThreads();

    const EngineComplaints complaints;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        const Shared<void> join = Shared<void>::start(service->joinRoom(kDispatch, QStringLiteral("Operator")));
        randomPause(random);
        service->startRecord();
        randomPause(random);
        service->stopRecord();
        service->leaveChannel();
        ASSERT_TRUE(settled(join)) << "the join and the leave did not end";
        ASSERT_TRUE(service->isConnected()) << "leaving keeps the socket";
    }

    // What the last leave let go of goes on the engine's threads and at the next turns of the loop.
    // The thread pools (GLib's, GStreamer's, Qt's) keep a few idle threads for a while; a thread
    // lost in each cycle would be a hundred more.
    const int pooled = 4;
    const bool threadsBack = pump([&] { return liveThreads() <= threadsBefore + pooled; }, 20000);
    EXPECT_TRUE(threadsBack) << liveThreads() << " threads, " << threadsBefore << " before";
    EXPECT_TRUE(complaints.lines().isEmpty()) << complaints.lines().join('\n').toStdString();
    std::printf("join/leave stress: %d threads after, %d before\n", liveThreads(), threadsBefore);

    // And the session still joins and is heard, once what the last cycles left under way (a
    // microphone still opening for a join long left) has ended.
    const QString ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("id").toString();
    ASSERT_TRUE(pump([&] { return service->voiceLifecycle().phase() == VoicePhase::idle; }, 30000));
    pump([] { return false; }, 3000);
    VoiceTrace::resetForTests();
    ASSERT_TRUE(joinAndSettle(60000));
    ASSERT_TRUE(pump([&] { return service->voiceLifecycle().phase() == VoicePhase::ready && Access::producer(*service); }, 30000));
    ASSERT_TRUE(Access::producer(*service));
    const QString mine = Access::producer(*service)->id();
    service->startRecord();
    EXPECT_TRUE(pump([&] { return packets(ear, mine) > 0; }, 20000));
    service->stopRecord();
}
