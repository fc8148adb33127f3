// The call's voice session on loopback: start → joined and start → the callee bot's first packet
// of the user's voice over 50 calls; the CPU of a call idle and talking; and 100 starts and stops
// with the panel's sockets, the session's timers and the resident memory before and after.
// Printed, never asserted.
#include "bench_figures.h"
#include "call_voice_fixture.h"
#include "resident_memory.h"

#include <QElapsedTimer>

#include <algorithm>
#include <ctime>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Reads the system's monotonic clock in nanoseconds, which processes on one machine share. That
// lets a time taken here be subtracted from one reported by the panel's bot.
qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QString figures(QList<double> values)
{
    if (values.isEmpty())
        return QStringLiteral("no samples");
    std::sort(values.begin(), values.end());
    // Picks a measured value by rank without interpolating. With 50 samples the median is index 25
    // and p95 is index 47, as 47.5 is cut down; the min keeps the index inside the list.
    const auto at = [&](double q) { return values[std::min<qsizetype>(values.size() - 1, qsizetype(q * double(values.size())))]; };
    return QStringLiteral("median %1 ms, p95 %2 ms, max %3 ms (%4 calls)")
        .arg(at(0.5), 0, 'f', 1)
        .arg(at(0.95), 0, 'f', 1)
        .arg(values.last(), 0, 'f', 1)
        .arg(values.size());
}

class CallVoiceBench : public CallVoicePanelTest
{
};

TEST_F(CallVoiceBench, StartToJoinedAndToTheFirstPacketAtTheCallee)
{
    QList<double> joined;
    QList<double> firstPacket;
    for (int i = 0; i < 50; ++i) {
        // A new call is placed for every round, so the callee's bot has heard nothing from this
        // user when the time starts.
        const CallState call = placeAnsweredCall();
        ASSERT_FALSE(call.rtcRoom.isEmpty());
        QJsonObject record;
        ASSERT_TRUE(waitUntil([&] {
            record = callRecord(call.callId);
            return !botOf(record, "listening").isEmpty();
        }));
        const QString ear = botOf(record, "listening");
        // Taken after the listening bot is known to be there, so neither the placing of the call
        // nor the bot's arrival is part of the figures.
        const qint64 t0 = monotonicNs();
        // The start is left running so that the moment of connecting can be caught by the pump;
        // its result is checked after the time has been noted.
        auto started = begin(voice->start(call.rtcRoom));
        ASSERT_TRUE(pump([&] { return voice->link().state == CallLinkState::connected; }));
        joined << double(monotonicNs() - t0) / 1e6;
        ASSERT_TRUE(runUntilDone(started));
        ASSERT_TRUE(pump([&] { return Access::producer(callSocket()) != nullptr; }));
        const QString mine = Access::producer(callSocket())->id();
        ASSERT_TRUE(pump([&] { return packets(ear, mine) > 0; }));
        // Uses the arrival time the bot noted itself, so the polling above does not lengthen the
        // figure. An arrival 180,000,000 ns after t0 is entered as 180.0 ms.
        firstPacket << double(heard(ear, mine).value("first_packet_ns").toString().toLongLong() - t0) / 1e6;
        runUntilDone(voice->stop());
        runUntilDone(calls->end(call.callId));
    }
    std::printf("call start -> joined: %s\n", qPrintable(figures(joined)));
    std::printf("call start -> first packet at the callee bot: %s\n", qPrintable(figures(firstPacket)));
}

TEST_F(CallVoiceBench, CpuOfACallIdleAndTalking)
{
    const CallState call = placeAnsweredCall();
    ASSERT_TRUE(runUntilDone(voice->start(call.rtcRoom, true, false), 30000));
    ASSERT_TRUE(pump([&] { return voice->link().state == CallLinkState::connected; }));
    waitUntil([] { return false; }, 2000);
    // Divides by the time that really passed, since the wait may overrun ms. For example, 0.3 s of
    // processor time in 10 s gives 3 % of one core, and several busy threads could exceed 100 %.
    const auto measure = [&](int ms) {
        const double cpu = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        idleFor(ms);
        return 100.0 * (processCpuSeconds() - cpu) / (double(wall.elapsed()) / 1000.0);
    };
    const double idle = measure(10000);
    runUntilDone(voice->openMicrophone());
    waitUntil([] { return false; }, 1000);
    const double talking = measure(10000);
    std::printf("call CPU of one core: idle (hearing the bot, microphone closed) %.1f %%, talking both ways %.1f %%\n", idle, talking);
    runUntilDone(voice->stop());
    runUntilDone(calls->end(call.callId));
}

// One call stays open throughout, so the rounds enter and leave the same room and differences come
// from the voice session alone, not from placing calls.
TEST_F(CallVoiceBench, AHundredStartsAndStopsLeaveNothingBehind)
{
    const CallState call = placeAnsweredCall();
    ASSERT_FALSE(call.rtcRoom.isEmpty());
    const auto sockets
        = [] { return runUntilDone(PanelFixture::control("GET", "/signaling/sockets")).toObject().value("sockets").toArray().size(); };
    // One round first, so what is made once per process (the media engine, the sound cues) counts before.
    ASSERT_TRUE(runUntilDone(voice->start(call.rtcRoom), 30000));
    runUntilDone(voice->stop());
    waitUntil([] { return false; }, 1000);
    // The same jump of the session clock is made after the loop, so both timer counts are taken
    // with the stopped session's limits already run out.
    clock.advance(120'000);
    waitUntil([] { return false; }, 500);
    const qsizetype socketsBefore = sockets();
    const int timersBefore = clock.pendingTimers();
    const qint64 rssBefore = residentKb();
    int started = 0;
    for (int i = 0; i < 100; ++i) {
        // A failed start is counted instead of ending the run. The printed number tells how many
        // of the 100 rounds the before and after figures really cover.
        if (runUntilDone(voice->start(call.rtcRoom), 30000))
            ++started;
        pump([&] { return voice->link().state == CallLinkState::connected; }, 10000);
        runUntilDone(voice->stop());
    }
    waitUntil([] { return false; }, 2000);
    // A stopped session's last limits (up to 70 s) run out before the count.
    clock.advance(120'000);
    waitUntil([] { return false; }, 500);
    std::printf(
        "100 call starts and stops (%d started): panel sockets %lld -> %lld, session timers %d -> %d, resident memory %lld kB -> %lld kB\n",
        started, qlonglong(socketsBefore), qlonglong(sockets()), timersBefore, clock.pendingTimers(), rssBefore, residentKb());
    runUntilDone(calls->end(call.callId));
}

} // namespace
