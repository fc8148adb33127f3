// Press to the first packet at the panel's listening bot: startRecord on a joined channel, 50
// presses, the time from the call to the bot's first packet of that press (both on
// CLOCK_MONOTONIC). Printed, never asserted.
#include "media_session_fixture.h"

#include <algorithm>
#include <ctime>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

qint64 monotonicNs()
{
    // Seconds are widened before the multiplication, so 5 s and 250 ns give 5'000'000'250 without
    // overflow.
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class MediaSessionBench : public MediaSessionPanelTest
{
};

} // namespace

TEST_F(MediaSessionBench, PressToFirstPacketAtTheListeningBot)
{
    const QJsonObject listener = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString ear = listener.value("id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    ASSERT_TRUE(Access::producer(*service));
    // Connecting the transport first keeps its handshake out of the first press's time.
    ASSERT_TRUE(pump([&] { return Access::sendTransport(*service)->connectionState() == "connected"; }));
    const QString mine = Access::producer(*service)->id();

    QList<double> ms;
    for (int press = 0; press < 50; ++press) {
        // Without the clear, the previous press's stamp would end the wait at once and give a
        // negative time.
        runUntilDone(PanelFixture::control("POST", "/bots/" + ear + "/clear"));
        const qint64 pressedAt = monotonicNs();
        service->startRecord();
        QJsonObject stream;
        const bool arrived = waitUntil(
            [&] {
                // The bot stamps the packet itself, so the polling interval adds nothing to the
                // result; an empty object means no packet yet.
                stream = heard(ear, mine);
                return !stream.value("first_packet_ns").toString().isEmpty();
            },
            5000);
        // Stopped before the assertion, so a press that timed out doesn't leave the session
        // sending.
        service->stopRecord();
        ASSERT_TRUE(arrived) << "press " << press;
        ms << (stream.value("first_packet_ns").toString().toLongLong() - pressedAt) / 1e6;
        // Packets still on their way land before the next clear instead of counting as the next
        // press's first.
        waitUntil([] { return false; }, 200);
    }
    std::sort(ms.begin(), ms.end());
    // A failed press ends the test, so 50 values are here and 24 and 25 are the middle ones;
    // another press count needs other indices.
    const double median = (ms[24] + ms[25]) / 2;
    std::printf(
        "press to first packet over %d presses: median %.1f ms, max %.1f ms, min %.1f ms\n", int(ms.size()), median, ms.last(), ms.first());
    RecordProperty("median_ms", QString::number(median, 'f', 1).toStdString());
    RecordProperty("max_ms", QString::number(ms.last(), 'f', 1).toStdString());
}
