#pragma once

#include "core/network/client_operation_guardrails.h"
#include "core/time/clock.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace zelmor {

enum class CallQualityAudioTransition { localAudioStarted, localAudioStopped, remoteAudioAttached, remoteAudioDetached };
// The counter name: "local_audio_started" and so on.
QString callQualityCounterName(CallQualityAudioTransition transition);

struct CallQualityMetricsSnapshot
{
    int reconnectsInWindow = 0;
    int iceFailures = 0;
    std::optional<qint64> latestSample;
    bool operator==(const CallQualityMetricsSnapshot &) const = default;
};

// Audio transitions and ICE failures of one realtime session; lives as long as the session and
// is never reset.
class CallQualityMetricsRecorder
{
public:
    explicit CallQualityMetricsRecorder(Clock &clock = Clock::instance());

    void recordAudioTransition(CallQualityAudioTransition transition);
    // A media transport reported failed or disconnected.
    void recordIceFailure();
    [[nodiscard]] CallQualityMetricsSnapshot snapshot(const ClientOperationDiagnostics &diagnostics) const;

    [[nodiscard]] int count(CallQualityAudioTransition transition) const;
    [[nodiscard]] const QMap<QString, int> &counters() const { return _counters; }

private:
    // Would time the samples; nothing takes one yet.
    [[maybe_unused]] Clock &_clock;
    QMap<QString, int> _counters;
    QList<qint64> _samples; // nothing adds to it yet; the snapshot reports the last one
    int _iceFailures = 0;
};

} // namespace zelmor
