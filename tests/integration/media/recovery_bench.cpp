// How long the user is unheard after a fault: from a cut signalling socket, and from a killed
// media worker, to the listening bot's first packet of the rebuilt producer. Virtual time runs
// at the pace of real time here, so the back-off waits count. Ten rounds each; printed, never
// asserted.
#include "media_session_fixture.h"

#include <QElapsedTimer>

#include <algorithm>
#include <ctime>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class RecoveryBench : public MediaSessionPanelTest
{
protected:
    // Real time passes and virtual time keeps pace with it.
    bool realPump(const std::function<bool()> &done, int realMs = 60000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 moved = 0;
        while (!done() && elapsed.elapsed() < realMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
            const qint64 now = elapsed.elapsed();
            clock.advance(now - moved);
            moved = now;
        }
        return done();
    }
    double median(QList<double> values)
    {
        std::sort(values.begin(), values.end());
        const qsizetype n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
};

} // namespace

TEST_F(RecoveryBench, FromASocketDropOrAWorkerKillToHeardAgain)
{
    const QString ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    ASSERT_TRUE(Access::producer(*service));

    struct Fault
    {
        const char *what;
        const char *path;
        QJsonObject body;
    };
    const Fault faults[] = {
        { "socket drop", "/signaling/drop", { { "login", "operator" }, { "mode", "close" } } },
        { "worker kill", "/sfu/worker/kill", {} },
    };
    for (const Fault &fault : faults) {
        QList<double> ms;
        for (int round = 0; round < 10; ++round) {
            const QString before = Access::producer(*service) ? Access::producer(*service)->id() : QString();
            runUntilDone(PanelFixture::control("POST", "/bots/" + ear + "/clear"));
            // Held on the air the whole time: the rebuilt producer is heard as soon as it exists.
            service->startRecord();
            const qint64 faultAt = monotonicNs();
            runUntilDone(PanelFixture::control("POST", fault.path, fault.body));
            QString fresh;
            QJsonObject stream;
            const bool back = realPump([&] {
                sfu::Producer *producer = Access::producer(*service);
                if (!producer || producer->id() == before || service->voiceLifecycle().phase() != VoicePhase::ready)
                    return false;
                if (producer->paused())
                    service->startRecord();
                fresh = producer->id();
                stream = heard(ear, fresh);
                return !stream.value("first_packet_ns").toString().isEmpty();
            });
            service->stopRecord();
            ASSERT_TRUE(back) << fault.what << " round " << round;
            ms << (stream.value("first_packet_ns").toString().toLongLong() - faultAt) / 1e6;
            // Media-loss rejoins are spaced 5 s apart: a worker dying again sooner waits for the
            // transport watch instead, which is not what this measures.
            realPump([] { return false; }, 5'500);
        }
        const double m = median(ms);
        std::printf("%s to heard again over %d rounds: median %.0f ms, min %.0f ms, max %.0f ms\n", fault.what, int(ms.size()), m,
            *std::min_element(ms.cbegin(), ms.cend()), *std::max_element(ms.cbegin(), ms.cend()));
        RecordProperty(std::string(fault.what == QStringLiteral("socket drop") ? "socket_drop" : "worker_kill") + "_median_ms",
            QString::number(m, 'f', 0).toStdString());
    }
}
