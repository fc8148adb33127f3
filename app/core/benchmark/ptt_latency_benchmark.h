#pragma once

// How long push-to-talk takes: a press or release to the server's answer, and another person's
// press to their audio being attached. In memory only, newest 200 samples.

#include "core/helper/ordered_json.h"
#include "core/network/connectivity_service.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zelmor {

enum class PttLatencyBenchmarkEvent { remotePressObserved, remoteReleaseObserved, remoteAudioAttached };
QString pttLatencyBenchmarkEventName(PttLatencyBenchmarkEvent event);

struct PttLatencyBenchmarkContext
{
    QString endpointProfile;
    QString platformClass;
    QString deviceClass;
    QString networkClass;

    // "endpoint_profile", "platform_class", "device_class", "network_class".
    [[nodiscard]] OrderedJson toJson() const;
    bool operator==(const PttLatencyBenchmarkContext &) const = default;
};

// One measurement: either an elapsed time or an instant event.
struct PttLatencyBenchmarkSample
{
    QDateTime at; // UTC, when it was recorded
    std::optional<qint64> elapsedMs;
    std::optional<PttLatencyBenchmarkEvent> event;
    std::optional<bool> succeeded;
    std::optional<PttLatencyBenchmarkContext> context;
};

class PttLatencyBenchmarkRecorder
{
public:
    static constexpr int capacity = 200;

    explicit PttLatencyBenchmarkRecorder(Clock &clock = Clock::instance());

    [[nodiscard]] QDateTime markStart() const;
    void recordElapsed(const QDateTime &start, std::optional<bool> succeeded = std::nullopt,
        std::optional<PttLatencyBenchmarkContext> context = std::nullopt);
    void recordInstant(PttLatencyBenchmarkEvent event, std::optional<PttLatencyBenchmarkContext> context = std::nullopt);
    // From the pending remote press when one was seen (it stays pending for later attaches),
    // else an instant remoteAudioAttached.
    void recordRemoteAudioAttached(std::optional<PttLatencyBenchmarkContext> context = std::nullopt);

    // Oldest first.
    [[nodiscard]] const QList<PttLatencyBenchmarkSample> &samples() const { return _samples; }
    [[nodiscard]] std::optional<QDateTime> pendingRemotePress() const { return _pendingRemotePress; }

private:
    void add(PttLatencyBenchmarkSample sample);

    Clock &_clock;
    QList<PttLatencyBenchmarkSample> _samples;
    std::optional<QDateTime> _pendingRemotePress;
};

// The network class of a connectivity answer: "offline" as soon as one result says there is no
// connection, then "wifi", "mobile", "ethernet", "vpn", "bluetooth", "other"; "unknown" when
// the answer is empty.
QString pttNetworkClassOf(const QList<ConnectivityResult> &results);

// The context of a measurement made now: the endpoint profile in force, this build's platform
// and device kind, and the network class (a failing connectivity check gives "unknown").
QCoro::Task<PttLatencyBenchmarkContext> pttLatencyBenchmarkContext(
    std::reference_wrapper<ConnectivityService> connectivity = ConnectivityService::instance());

} // namespace zelmor
