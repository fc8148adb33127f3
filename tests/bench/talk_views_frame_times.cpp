// Frame times of the talk screen's animated controls: the talk orb while it talks (level pulse,
// signal wave, sweep and tick ring) and the channel dial while its wheel keeps turning. Each case
// records ~4 s of frames and prints the p50/p99 of the time between presented frames and of the
// time the scene graph spends on one frame (sync + render).

#include "../ui/application/presentation/host_window.h"

#include <QElapsedTimer>
#include <QQmlProperty>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace zt = zelmor::testing;

namespace {

struct FrameTimes
{
    std::vector<double> intervalsMs;
    std::vector<double> workMs;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

FrameTimes record(QQuickWindow *window, int ms)
{
    FrameTimes times;
    QElapsedTimer clock;
    clock.start();
    qint64 lastSwap = -1;
    qint64 syncStart = 0;
    // Keep the window drawing every vsync so the figures are the controls' own cost.
    auto c1 = QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window, [&] { syncStart = clock.nsecsElapsed(); }, Qt::DirectConnection);
    auto c2 = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const qint64 now = clock.nsecsElapsed();
            if (lastSwap >= 0)
                times.intervalsMs.push_back(double(now - lastSwap) / 1e6);
            times.workMs.push_back(double(now - syncStart) / 1e6);
            lastSwap = now;
        },
        Qt::DirectConnection);
    QTest::qWait(ms);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return times;
}

void report(const char *what, const FrameTimes &times)
{
    std::printf(
        "[ bench    ] %s: %zu frames; interval p50 %.2f ms p99 %.2f ms; frame work p50 %.2f ms p99 %.2f ms (backend %s, platform %s)\n",
        what, times.intervalsMs.size(), percentile(times.intervalsMs, 0.5), percentile(times.intervalsMs, 0.99),
        percentile(times.workMs, 0.5), percentile(times.workMs, 0.99), qPrintable(QQuickWindow::sceneGraphBackend()),
        qPrintable(QGuiApplication::platformName()));
    ::testing::Test::RecordProperty(std::string(what) + "_interval_p50_ms", std::to_string(percentile(times.intervalsMs, 0.5)));
    ::testing::Test::RecordProperty(std::string(what) + "_interval_p99_ms", std::to_string(percentile(times.intervalsMs, 0.99)));
}

} // namespace

TEST(TalkViewsFrames, OrbWhileTalking)
{
    auto host = zt::hostWindow(QStringLiteral("SoundRecordingButton { objectName: \"orb\"; anchors.centerIn: parent; pressEnabled: true; "
                                              "externalActive: true }"),
        420, 720);
    ASSERT_NE(host.window, nullptr);
    QTest::qWait(500);
    const FrameTimes times = record(host.window, 4000);
    report("orb", times);
    EXPECT_GT(times.intervalsMs.size(), 30u) << "the talking look keeps the window drawing";
}

TEST(TalkViewsFrames, DialWhileTurning)
{
    auto host = zt::hostWindow(QStringLiteral(R"(
ChannelRadioDial {
    objectName: "dial"
    anchors.left: parent.left; anchors.right: parent.right; anchors.margins: 12; y: 14
    pttAllowed: true
    selectedName: "Ops"
    channels: [{name: "Ops", canJoin: true}, {name: "Field", canJoin: true}, {name: "Base", canJoin: true},
               {name: "North", canJoin: true}, {name: "South", canJoin: false}, {name: "Night", canJoin: true},
               {name: "Depot", canJoin: true}, {name: "Air", canJoin: true}, {name: "Sea", canJoin: true}]
}
)"),
        620, 300);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *wheel = zt::findVisual(host.window->contentItem(), QStringLiteral("ptt-channel-dial-wheel"));
    ASSERT_NE(wheel, nullptr);
    // One position every 330 ms, each turn taking 320 ms: the wheel is always moving.
    QTimer turn;
    int position = 0;
    QObject::connect(&turn, &QTimer::timeout, wheel, [&] { QQmlProperty::write(wheel, QStringLiteral("currentIndex"), ++position % 9); });
    turn.start(330);
    QTest::qWait(500);
    const FrameTimes times = record(host.window, 4000);
    turn.stop();
    report("dial", times);
    EXPECT_GT(times.intervalsMs.size(), 30u);
}
