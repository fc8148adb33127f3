// What recording a push-to-talk latency sample costs on the floor path: the recorder must never
// hold a press or release up. Each figure is per recorded sample, with the 200-sample window full.

#include "core/benchmark/ptt_latency_benchmark.h"

#include <benchmark/benchmark.h>

using namespace zelmor;

namespace {

PttLatencyBenchmarkContext context()
{
    return { QStringLiteral("panel"), QStringLiteral("linuxDesktop"), QStringLiteral("desktop"), QStringLiteral("wifi") };
}

void fill(PttLatencyBenchmarkRecorder &recorder)
{
    const QDateTime start = recorder.markStart();
    for (int i = 0; i < PttLatencyBenchmarkRecorder::capacity; ++i)
        recorder.recordElapsed(start, true, context());
}

void BM_LocalPressRecorded(benchmark::State &state)
{
    VirtualClock clock;
    PttLatencyBenchmarkRecorder recorder(clock);
    fill(recorder);
    const QDateTime start = recorder.markStart();
    for (auto _ : state) {
        clock.advanceUs(250);
        recorder.recordElapsed(start, true, context());
    }
    benchmark::DoNotOptimize(recorder.samples().size());
}
BENCHMARK(BM_LocalPressRecorded);

void BM_RemotePressToAudioAttached(benchmark::State &state)
{
    VirtualClock clock;
    PttLatencyBenchmarkRecorder recorder(clock);
    fill(recorder);
    for (auto _ : state) {
        recorder.recordInstant(PttLatencyBenchmarkEvent::remotePressObserved, context());
        clock.advance(40);
        recorder.recordRemoteAudioAttached(context());
        recorder.recordInstant(PttLatencyBenchmarkEvent::remoteReleaseObserved, context());
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_RemotePressToAudioAttached);

} // namespace
