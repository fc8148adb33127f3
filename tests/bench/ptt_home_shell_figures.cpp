// The signed-in frame in a window over the production services (no server): its first frame,
// the first visit and a revisit of each tab, the CPU of the idle frame and the resident memory
// after visiting all five tabs (reported, never asserted).
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "bench_figures.h"
#include "core/di/service_locator.h"
#include "core/policy/app_permissions.h"
#include "core/services/audio/audio_player_helper.h"
#include "prefs_fixture.h"
#include "recording_socket_holder.h"
#include "resident_memory.h"

#include "../ui/application/presentation/host_window.h"

#include <QElapsedTimer>
#include <QQuickItem>

#include <sys/resource.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace zt = zelmor::testing;
using namespace zelmor;

namespace {

const QString shellUrl = QStringLiteral("qrc:/Zelmor/application/presentation/screens/ptt/PttHomeShell.qml");

double cpuSeconds()
{
    // RUSAGE_SELF adds up the threads of the whole process, so work on a render thread counts too.
    // The total runs from process start, which is why the caller takes the difference of two
    // readings.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are summed, whole seconds apart from microseconds: 1 s + 250000 us of
    // user time and 0 s + 500000 us of system time give 1.75.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Milliseconds from `change` to the next frame the window swaps.
double toNextFrame(QQuickWindow *window, const std::function<void()> &change)
{
    QElapsedTimer timer;
    double took = -1;
    bool started = false;
    // The slot writes to locals of this function through references, so it must be disconnected
    // before the return. `took < 0` keeps the first frame's time when more frames follow.
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (started && took < 0)
            took = double(timer.nsecsElapsed()) / 1e6;
    });
    timer.start();
    started = true;
    change();
    // A change that dirties nothing on screen would schedule no frame; asking for one lets the
    // wait below end.
    window->update();
    // The result of the wait is not looked at: if no frame comes within 10 s, the function returns
    // -1 and that value goes into the figures.
    zt::waitUntil([&] { return took >= 0; }, 10000);
    QObject::disconnect(connection);
    return took;
}

} // namespace

TEST(PttHomeShellBench, FirstFrameTabVisitsIdleCpuAndMemory)
{
    zt::TestPrefs prefs;
    prefs.registerInLocator();
    zt::runUntilDone(prefs.service->setBoolValue(AudioPlayerHelper::soundsKey, false));
    zt::runUntilDone(prefs.service->setStringValue(AppPermissions::prefsKey,
        QStringLiteral(R"({"chat_tab": true, "users_tab": true, "ptt_tab": true, "map_tab": true, "call_answer": true})")));
    // The channel session records what it is sent instead of reaching for a server.
    auto socket = std::make_shared<zt::RecordingSocketHolder>();
    sl().forget<TalkChannelSession>();
    sl().registerSingleton<TalkChannelSession>(std::make_shared<TalkChannelSession>(socket, *prefs.service));

    zt::Host host = zt::hostWindow(QStringLiteral("Loader { objectName: \"frame-loader\"; anchors.fill: parent }"), 420, 760);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *loader = host.find(QStringLiteral("frame-loader"));
    ASSERT_NE(loader, nullptr);
    // Read with the window up and its Loader still empty, so the growth printed later leaves out
    // the bare window.
    const qint64 rssBefore = zt::residentKb();

    std::vector<double> firstFrame;
    for (int run = 0; run < 5; ++run) {
        // Setting the same URL again would not reload a Loader. The empty source drops the
        // previous frame, and the wait lets its deferred deletion run before the next one is
        // timed.
        loader->setProperty("source", QString());
        QTest::qWait(100);
        firstFrame.push_back(toNextFrame(host.window, [&] { loader->setProperty("source", shellUrl); }));
    }
    // Looked up after the last load, because each reload above destroyed the state of the frame
    // before it.
    auto *state = host.window->findChild<PttHomeShellState *>();
    ASSERT_NE(state, nullptr);
    QTest::qWait(500);

    std::printf("[bench] home frame, made to its first frame: median %.1f ms, p90 %.1f ms\n", zt::percentile(firstFrame, 0.5),
        zt::percentile(firstFrame, 0.9));
    const char *names[] = { "Chat", "People", "Talk", "Map", "Me" };
    // Index 2, Talk, is left out because it is the tab returned to between visits, so each revisit
    // starts from Talk. The first visits are first for this frame, the fifth one loaded.
    for (int tab : { 0, 1, 3, 4 }) {
        const double first = toNextFrame(host.window, [&] { state->select(tab); });
        QTest::qWait(200);
        state->select(2);
        QTest::qWait(200);
        const double again = toNextFrame(host.window, [&] { state->select(tab); });
        QTest::qWait(200);
        state->select(2);
        QTest::qWait(100);
        std::printf("[bench] home frame, tab %s: first visit %.1f ms (goal 150), revisit %.1f ms (goal 16)\n", names[tab], first, again);
    }
    const qint64 rssAfter = zt::residentKb();
    std::printf("[bench] home frame, resident memory after the five tabs: %lld KiB (%+lld KiB over the empty window)\n",
        static_cast<long long>(rssAfter), static_cast<long long>(rssAfter - rssBefore));

    // Idle on Talk: what the frame and the watches running in it cost.
    QTest::qWait(1000);
    const double cpuStart = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(15000);
    // CPU seconds over wall seconds, as a share of one core: 0.075 s of CPU in 15 s is 0.5 %.
    // Several busy threads could take it past 100 %.
    const double share = (cpuSeconds() - cpuStart) / (double(wall.elapsed()) / 1000.0) * 100.0;
    std::printf("[bench] home frame, idle on Talk for 15 s: %.2f %% of a core (goal 0.5 %%)\n", share);
    // The frame is unloaded while the window, the preferences and the socket are still alive, with
    // time for its deferred deletion.
    loader->setProperty("source", QString());
    QTest::qWait(100);
}
