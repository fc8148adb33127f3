// The motion sensors' work on the UI thread: one accelerometer event of the shake detector (user
// and raw streams) and one compass reading of the finder's heading source.
#include "core/sensors/heading_source.h"
#include "core/sensors/shake_controller.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace zelmor;

namespace {

// A shake that never reaches the thresholds, on virtual time: each event comes the given period
// after the last, so the 80 ms window holds what it holds on a device. 200 ms is the rate the
// detector asks for; 10 ms is a sensor that delivers faster than asked (a window of nine).
void shakeUserEvent(benchmark::State &state)
{
    VirtualClock clock;
    const qint64 periodUs = state.range(0) * 1000;
    int calls = 0;
    ShakeController detector([&calls] { ++calls; }, clock);
    double t = 0;
    for (auto _ : state) {
        clock.advanceUs(periodUs);
        t += 0.1;
        detector.onUserAcceleration(std::sin(t) * 3, std::cos(t) * 3, 1.0);
    }
    benchmark::DoNotOptimize(calls);
    state.counters["window"] = detector.windowSize();
    state.counters["triggers"] = calls;
}
BENCHMARK(shakeUserEvent)->Arg(ShakeController::samplingPeriodMs)->Arg(10)->Unit(benchmark::kMicrosecond);

void shakeRawEvent(benchmark::State &state)
{
    VirtualClock clock;
    int calls = 0;
    ShakeController detector([&calls] { ++calls; }, clock);
    double t = 0;
    for (auto _ : state) {
        clock.advanceUs(ShakeController::samplingPeriodMs * 1000);
        t += 0.1;
        detector.onRawAcceleration(std::sin(t), std::cos(t), 9.8);
    }
    benchmark::DoNotOptimize(calls);
    state.counters["triggers"] = calls;
}
BENCHMARK(shakeRawEvent)->Unit(benchmark::kMicrosecond);

void headingReading(benchmark::State &state)
{
    HeadingSource source;
    double last = 0;
    QObject::connect(&source, &HeadingSource::reading, [&last](const HeadingReading &r) { last = r.heading; });
    source.onAcceleration(0, 0, 9.8);
    double t = 0;
    for (auto _ : state) {
        t += 0.05;
        source.onMagneticField(-30 * std::sin(t), 30 * std::cos(t), -40);
    }
    benchmark::DoNotOptimize(last);
}
BENCHMARK(headingReading)->Unit(benchmark::kMicrosecond);

} // namespace
