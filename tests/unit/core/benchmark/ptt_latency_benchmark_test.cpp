/*
 * Exercises the recorders behind push-to-talk latency and call quality figures, plus the naming of
 * the network class. Latency samples take their times from a virtual clock, so each elapsed value
 * is exact. The quality recorder keeps its own counts and merges them with diagnostics passed in
 * at snapshot time.
 */
#include "core/benchmark/ptt_latency_benchmark.h"
#include "core/reporting/call_quality_metrics.h"

#include <gtest/gtest.h>

using namespace zelmor;

TEST(PttLatencyBenchmarkRecorder, KeepsTheNewest200AndMeasuresAttachesFromTheRemotePress)
{
    VirtualClock clock;
    PttLatencyBenchmarkRecorder recorder(clock);
    // With no press seen yet there is nothing to measure from, so the sample is kept without an
    // elapsed time.
    recorder.recordRemoteAudioAttached();
    ASSERT_EQ(recorder.samples().size(), 1);
    EXPECT_EQ(recorder.samples()[0].event, PttLatencyBenchmarkEvent::remoteAudioAttached);
    EXPECT_FALSE(recorder.samples()[0].elapsedMs.has_value());

    recorder.recordInstant(PttLatencyBenchmarkEvent::remotePressObserved);
    clock.advance(120);
    recorder.recordRemoteAudioAttached();
    clock.advance(30);
    recorder.recordRemoteAudioAttached();
    // Both attaches count from the same press: 120 ms, then 120 + 30 = 150 ms.
    EXPECT_EQ(recorder.samples()[2].elapsedMs, 120);
    EXPECT_EQ(recorder.samples()[3].elapsedMs, 150); // the press stays pending
    recorder.recordInstant(PttLatencyBenchmarkEvent::remoteReleaseObserved);
    recorder.recordRemoteAudioAttached();
    EXPECT_EQ(recorder.samples().last().event, PttLatencyBenchmarkEvent::remoteAudioAttached);

    const QDateTime start = recorder.markStart();
    // The start mark stays fixed while the clock moves 1 ms per round, giving 1 to 201. The six
    // earlier samples and the 1 fall out, leaving 2 to 201, which is 200 samples.
    for (int i = 0; i < 201; ++i) {
        clock.advance(1);
        recorder.recordElapsed(start, true);
    }
    ASSERT_EQ(recorder.samples().size(), PttLatencyBenchmarkRecorder::capacity);
    EXPECT_EQ(recorder.samples().first().elapsedMs, 2);
    EXPECT_EQ(recorder.samples().last().elapsedMs, 201);
}

TEST(PttLatencyBenchmarkContext, NetworkClassPutsOfflineFirst)
{
    using R = ConnectivityResult;
    // One "none" in the list outweighs wifi, even in second place.
    EXPECT_EQ(pttNetworkClassOf({ R::wifi, R::none }), QStringLiteral("offline"));
    // A vpn or bluetooth entry does not decide the class when a carrier such as ethernet or mobile
    // is listed too.
    EXPECT_EQ(pttNetworkClassOf({ R::vpn, R::ethernet }), QStringLiteral("ethernet"));
    EXPECT_EQ(pttNetworkClassOf({ R::bluetooth, R::mobile }), QStringLiteral("mobile"));
    EXPECT_EQ(pttNetworkClassOf({ R::other }), QStringLiteral("other"));
    EXPECT_EQ(pttNetworkClassOf({}), QStringLiteral("unknown"));
}

TEST(CallQualityMetricsRecorder, CountsTransitionsAndIceFailures)
{
    CallQualityMetricsRecorder recorder;
    ClientOperationDiagnostics diagnostics;
    diagnostics.reconnectAttemptsInWindow = 3;
    // The 3 comes from the diagnostics, not from anything recorded.
    EXPECT_EQ(recorder.snapshot(diagnostics), (CallQualityMetricsSnapshot { 3, 0, std::nullopt }));
    recorder.recordIceFailure();
    recorder.recordIceFailure();
    recorder.recordAudioTransition(CallQualityAudioTransition::remoteAudioAttached);
    recorder.recordAudioTransition(CallQualityAudioTransition::remoteAudioAttached);
    EXPECT_EQ(recorder.snapshot(diagnostics).iceFailures, 2);
    EXPECT_EQ(recorder.counters().value(QStringLiteral("remote_audio_attached")), 2);
    EXPECT_EQ(recorder.count(CallQualityAudioTransition::localAudioStarted), 0);
}
