// Figures, never asserted: the processor time the frame's four background watches take while the
// user does nothing, on real time against the panel, beside the same wait without them.
#include "bench_figures.h"
#include "ptt_home_watches_panel.h"

#include <QElapsedTimer>

#include <cstdio>

namespace zelmor::testing {
namespace {

// Share of one core used over `seconds` of real time with the event loop running.
double coreShareOver(int seconds)
{
    const double before = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    idleFor(seconds * 1000);
    return (processCpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}

using IdleWatchesBench = HomeWatchesOnPanel;

TEST_F(IdleWatchesBench, ProcessorShareOfTheFourIdleWatches)
{
    constexpr int seconds = 60;
    const double without = coreShareOver(seconds);
    SystemClock real;
    auto &w = make(&real);
    w.start(true);
    const int askedBefore = countRequests(kIncoming);
    const double with = coreShareOver(seconds);
    const int asked = countRequests(kIncoming) - askedBefore;
    w.stop();
    std::printf("[figure] idle home watches: %.3f %% of a core over %d s (event loop alone: %.3f %%), "
                "%d incoming-call checks, %d invitation checks, %d unread refreshes\n",
        with * 100, seconds, without * 100, asked, countRequests(QStringLiteral("/channel-invites/incoming")),
        countRequests(QStringLiteral("/chat/unread")));
    RecordProperty("idle_watches_core_percent", QString::number(with * 100, 'f', 3).toStdString());
    RecordProperty("idle_loop_core_percent", QString::number(without * 100, 'f', 3).toStdString());
}

} // namespace
} // namespace zelmor::testing
