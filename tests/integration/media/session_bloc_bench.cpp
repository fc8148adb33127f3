// Push-to-talk through the session holder on loopback, over 110 presses: press to the floor
// granted, press to the listening bot's first packet, release to its last packet (the bot's
// packet times and these marks are both CLOCK_MONOTONIC). Printed, never asserted.
#include "session_bloc_fixture.h"

#include <algorithm>
#include <ctime>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

// Kept as whole nanoseconds so that two readings subtract exactly; only the differences are turned
// into milliseconds.
qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Summary
{
    double median = 0, p95 = 0, max = 0;
};

// Takes the list by value, so sorting leaves the caller's press order alone. The list must hold at
// least one value, since the index and the maximum are both read from its end.
Summary summarise(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    // Picks the nearest measured value without interpolating: with 110 values the median is index
    // 55 (0.5 * 109 + 0.5) and p95 is index 104 (104.05 cut down).
    const auto at = [&](double q) { return ms[std::min<qsizetype>(ms.size() - 1, qsizetype(q * (ms.size() - 1) + 0.5))]; };
    return { at(0.5), at(0.95), ms.last() };
}

class SessionBlocBench : public SessionBlocPanelTest
{
};

} // namespace

TEST_F(SessionBlocBench, PressGrantFirstPacketAndReleaseLastPacket)
{
    constexpr int presses = 110;
    const QString ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("id").toString();
    connectAndJoin();
    // A failed ASSERT inside connectAndJoin() only leaves that helper, so the test has to stop
    // itself here.
    if (HasFatalFailure())
        return;
    const QString mine = Access::producer(*service)->id();
    qint64 grantedAt = 0;
    bloc->listen(bloc.get(), [&](const SocketState &state) {
        const auto *floor = state.as<PttFloorControlBlocState>();
        // The zero check keeps the first local grant of a press; a later state repeating the grant
        // does not move the time.
        if (floor && floor->floor.local() && floor->floor.status() == PttFloorStatus::granted && !grantedAt)
            grantedAt = monotonicNs();
    });

    QList<double> granted, firstPacket, lastPacket;
    for (int press = 0; press < presses; ++press) {
        // The wait below takes any non-empty first_packet_ns as this press's, so the bot's record
        // is cleared before each press.
        runUntilDone(PanelFixture::control("POST", "/bots/" + ear + "/clear"));
        grantedAt = 0;
        const qint64 pressedAt = monotonicNs();
        bloc->add(StartRecord { PttInputSource::hardware });
        QJsonObject stream;
        const bool heardIt = pump(
            [&] {
                // Fetched again on every poll and kept outside the lambda, so the answer that
                // ended the wait is the one measured.
                stream = heard(ear, mine);
                return grantedAt && !stream.value("first_packet_ns").toString().isEmpty();
            },
            5000, 5);
        ASSERT_TRUE(heardIt) << "press " << press;
        granted << (grantedAt - pressedAt) / 1e6;
        firstPacket << (stream.value("first_packet_ns").toString().toLongLong() - pressedAt) / 1e6;

        waitUntil([] { return false; }, 100);
        const qint64 releasedAt = monotonicNs();
        // seen still holds the releases of earlier presses; the mark keeps them from satisfying
        // this wait.
        const qsizetype mark = seen.size();
        bloc->add(StopRecord { PttInputSource::hardware });
        ASSERT_TRUE(waitForFloor([](const PttFloorControlState &f) { return f.status() == PttFloorStatus::released; }, mark)) << press;
        // Packets still on their way arrive within this pause.
        waitUntil([] { return false; }, 400);
        // Can be negative: a last packet that came 3 ms before the release mark counts as -3.0.
        lastPacket << (heard(ear, mine).value("last_packet_ns").toString().toLongLong() - releasedAt) / 1e6;
    }
    const auto print = [&](const char *what, const char *key, const QList<double> &ms) {
        const Summary s = summarise(ms);
        std::printf("%s over %d presses: median %.1f ms, p95 %.1f ms, max %.1f ms\n", what, int(ms.size()), s.median, s.p95, s.max);
        RecordProperty(std::string(key) + "_median_ms", QString::number(s.median, 'f', 1).toStdString());
        RecordProperty(std::string(key) + "_p95_ms", QString::number(s.p95, 'f', 1).toStdString());
        RecordProperty(std::string(key) + "_max_ms", QString::number(s.max, 'f', 1).toStdString());
    };
    print("press to floor granted", "granted", granted);
    print("press to first packet", "first_packet", firstPacket);
    print("release to last packet", "last_packet", lastPacket);
}
