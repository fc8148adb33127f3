// The finder's frame times while the rose turns at the compass's rate, and the detector's CPU
// while it is subscribed on a machine without motion sensors (reported, never asserted).
#include "application/presentation/screens/members/teammate_finder_controller.h"
#include "core/di/service_locator.h"
#include "core/sensors/shake_controller.h"

#include "../ui/application/presentation/host_window.h"
#include "prefs_fixture.h"

#include <QElapsedTimer>
#include <QQuickWindow>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

class OnePerson final : public FinderService
{
public:
    using FinderService::FinderService;
    QCoro::Task<FinderTargets> targets() override
    {
        co_return FinderTargets { { FinderTarget {
            3, QStringLiteral("Bram"), std::nullopt, TargetPosition { 52.1, 5.13, 10, 8.0 }, QStringLiteral("gps") } } };
    }
};

// The main thread's CPU: the detector lives there; the other threads (the preferences writer, the
// sanitizer's) would hide it.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(SensorsFigures, FinderFramesWhileTheRoseTurns)
{
    zt::TestPrefs prefs;
    prefs.registerInLocator();
    sl().registerSingleton<FinderService>(std::make_shared<OnePerson>(prefs.service));
    zt::Host host = zt::hostWindow(QStringLiteral("TeammateFinderScreen { anchors.fill: parent }"), 420, 820);
    ASSERT_NE(host.window, nullptr);
    auto *ctl = host.window->findChild<TeammateFinderController *>();
    ASSERT_NE(ctl, nullptr);
    ASSERT_TRUE(zt::waitUntil([&] { return !ctl->loading(); }));
    ctl->positionArrived(52.09, 5.12);

    std::vector<double> frames;
    QElapsedTimer sinceLast;
    sinceLast.start();
    QObject::connect(host.window, &QQuickWindow::frameSwapped, host.window, [&] {
        frames.push_back(double(sinceLast.nsecsElapsed()) / 1e6);
        sinceLast.restart();
    });
    // 50 readings a second for 3 s, the rose a full turn.
    QElapsedTimer run;
    run.start();
    int reading = 0;
    while (run.elapsed() < 3000) {
        ctl->headingArrived(HeadingReading { std::fmod(reading * 2.4, 360.0), true });
        ++reading;
        QTest::qWait(20);
    }
    ASSERT_GT(frames.size(), 10u);
    frames.erase(frames.begin());
    std::sort(frames.begin(), frames.end());
    const auto at = [&](double q) { return frames[std::min(frames.size() - 1, size_t(q * double(frames.size())))]; };
    std::printf("finder rose turning: %d readings, %zu frames, frame interval p50 %.1f ms, p95 %.1f ms, max %.1f ms\n", reading,
        frames.size(), at(0.5), at(0.95), frames.back());
    RecordProperty("frame_p95_ms", QString::number(at(0.95), 'f', 1).toStdString());
    host = {};
    zt::waitForNothingUnderWay();
}

TEST(SensorsFigures, DetectorWithoutASensorCostsNothingWhileSubscribed)
{
    zt::TestPrefs prefs;
    prefs.registerInLocator();
    // The same wait without a detector first: what the event loop costs on its own.
    const auto cpuOver3s = [] {
        const double before = cpuSeconds();
        QTest::qWait(3000);
        return cpuSeconds() - before;
    };
    const double idle = cpuOver3s();
    int shakes = 0;
    ShakeController detector([&shakes] { ++shakes; });
    detector.init();
    const double subscribed = cpuOver3s();
    std::printf("main thread over 3 s: %.1f ms CPU idle, %.1f ms with the detector subscribed without a sensor (%+.1f ms), "
                "%d triggers, listening %d\n",
        idle * 1000, subscribed * 1000, (subscribed - idle) * 1000, shakes, int(detector.listening()));
    RecordProperty("detector_extra_cpu_ms", QString::number((subscribed - idle) * 1000, 'f', 1).toStdString());
    EXPECT_EQ(shakes, 0);
    detector.dispose();
}

} // namespace
