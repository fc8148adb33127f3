/*
 * Counts audio transitions by name and ICE failures as a plain number. A snapshot joins the
 * failure count with the reconnects from the caller's diagnostics; the audio counts are not in it
 * and are read separately.
 */
#include "core/reporting/call_quality_metrics.h"

namespace zelmor {

QString callQualityCounterName(CallQualityAudioTransition transition)
{
    switch (transition) {
    case CallQualityAudioTransition::localAudioStarted:
        return QStringLiteral("local_audio_started");
    case CallQualityAudioTransition::localAudioStopped:
        return QStringLiteral("local_audio_stopped");
    case CallQualityAudioTransition::remoteAudioAttached:
        return QStringLiteral("remote_audio_attached");
    case CallQualityAudioTransition::remoteAudioDetached:
        return QStringLiteral("remote_audio_detached");
    }
    return {};
}

// The clock is held by reference and must outlive the recorder.
CallQualityMetricsRecorder::CallQualityMetricsRecorder(Clock &clock)
    : _clock(clock)
{ }

void CallQualityMetricsRecorder::recordAudioTransition(CallQualityAudioTransition transition)
{
    // The first use of a name inserts it at 0, so the map holds only transitions that have
    // happened.
    _counters[callQualityCounterName(transition)] += 1;
}

void CallQualityMetricsRecorder::recordIceFailure()
{
    ++_iceFailures;
}

int CallQualityMetricsRecorder::count(CallQualityAudioTransition transition) const
{
    // A transition not yet recorded gives 0 and is not inserted.
    return _counters.value(callQualityCounterName(transition));
}

CallQualityMetricsSnapshot CallQualityMetricsRecorder::snapshot(const ClientOperationDiagnostics &diagnostics) const
{
    CallQualityMetricsSnapshot s;
    s.reconnectsInWindow = diagnostics.reconnectAttemptsInWindow;
    s.iceFailures = _iceFailures;
    // last() needs a non-empty list; without samples the field stays empty.
    if (!_samples.isEmpty())
        s.latestSample = _samples.last();
    return s;
}

} // namespace zelmor
