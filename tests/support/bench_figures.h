#pragma once

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zelmor::testing {

// The value at fraction `p` (0 to 1) of the sorted values, nearest rank; 0 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// CPU time this process has used so far, user and system, in seconds.
inline double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop at rest for `ms`, as the program's own loop would: a figure of CPU at idle
// must not count a test's polling wait, which wakes every few milliseconds.
inline void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One figure on a line of its own, which scripts/bench reads into its table: the goal as the table
// writes it ("p95 <= 16.7 ms", or "" for none) and every value measured. Names are plain words.
inline void reportFigure(const char *name, const char *unit, const std::vector<double> &values, const char *goal)
{
    std::printf("[ figure   ] {\"name\": \"%s\", \"unit\": \"%s\", \"goal\": \"%s\", \"values\": [", name, unit, goal);
    for (size_t i = 0; i < values.size(); ++i)
        std::printf("%s%.3f", i > 0 ? ", " : "", values[i]);
    std::printf("]}\n");
    std::fflush(stdout);
}

} // namespace zelmor::testing
