/*
 * Records push-to-talk timings as samples in a bounded list and builds the context that can go
 * with them. A remote press is remembered as the start time for audio attached later, until a
 * release clears it or a newer press replaces it. Times come from the recorder's clock, so starts
 * passed in should come from markStart(). The context is gathered separately by a coroutine,
 * because the network class needs an awaited check.
 */
#include "core/benchmark/ptt_latency_benchmark.h"

#include "core/config/app_endpoint_registry.h"
#include "core/config/client_platform.h"

#include <QStringList>

namespace zelmor {

namespace {

// The platform's value name as server policy knows it ("linuxDesktop", "windowsDesktop").
QString policyPlatformName()
{
    // Later words get a capital first letter and are joined on: "linux_desktop" becomes
    // "linuxDesktop".
    const QStringList words = clientPlatformName(currentClientPlatform()).split(QLatin1Char('_'));
    QString name = words.value(0);
    for (int i = 1; i < words.size(); ++i)
        name += words[i].left(1).toUpper() + words[i].mid(1);
    return name;
}

} // namespace

QString pttLatencyBenchmarkEventName(PttLatencyBenchmarkEvent event)
{
    switch (event) {
    case PttLatencyBenchmarkEvent::remotePressObserved:
        return QStringLiteral("remotePressObserved");
    case PttLatencyBenchmarkEvent::remoteReleaseObserved:
        return QStringLiteral("remoteReleaseObserved");
    case PttLatencyBenchmarkEvent::remoteAudioAttached:
        return QStringLiteral("remoteAudioAttached");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

OrderedJson PttLatencyBenchmarkContext::toJson() const
{
    return { { QStringLiteral("endpoint_profile"), endpointProfile }, { QStringLiteral("platform_class"), platformClass },
        { QStringLiteral("device_class"), deviceClass }, { QStringLiteral("network_class"), networkClass } };
}

PttLatencyBenchmarkRecorder::PttLatencyBenchmarkRecorder(Clock &clock)
    : _clock(clock)
{ }

QDateTime PttLatencyBenchmarkRecorder::markStart() const
{
    return _clock.nowUtc();
}

void PttLatencyBenchmarkRecorder::add(PttLatencyBenchmarkSample sample)
{
    _samples.append(std::move(sample));
    // The newest sample is at the end, so the 201st pushes out the first.
    while (_samples.size() > capacity)
        _samples.removeFirst();
}

void PttLatencyBenchmarkRecorder::recordElapsed(
    const QDateTime &start, std::optional<bool> succeeded, std::optional<PttLatencyBenchmarkContext> context)
{
    const QDateTime now = _clock.nowUtc();
    // One clock reading serves as both timestamp and end, so start equals at minus elapsedMs. A
    // start later than now gives a negative elapsed time.
    add({ now, start.msecsTo(now), std::nullopt, succeeded, std::move(context) });
}

void PttLatencyBenchmarkRecorder::recordInstant(PttLatencyBenchmarkEvent event, std::optional<PttLatencyBenchmarkContext> context)
{
    const QDateTime now = _clock.nowUtc();
    // A second press before a release restarts the measurement from the newer press. An attach
    // event leaves the pending press as it is.
    if (event == PttLatencyBenchmarkEvent::remotePressObserved)
        _pendingRemotePress = now;
    else if (event == PttLatencyBenchmarkEvent::remoteReleaseObserved)
        _pendingRemotePress.reset();
    add({ now, std::nullopt, event, std::nullopt, std::move(context) });
}

void PttLatencyBenchmarkRecorder::recordRemoteAudioAttached(std::optional<PttLatencyBenchmarkContext> context)
{
    // The press isn't cleared here: with a press at 0 ms, attaches at 180 ms and 420 ms record 180
    // and 420. These samples carry no event, which tells them from the instant ones.
    if (_pendingRemotePress)
        recordElapsed(*_pendingRemotePress, std::nullopt, std::move(context));
    else
        recordInstant(PttLatencyBenchmarkEvent::remoteAudioAttached, std::move(context));
}

QString pttNetworkClassOf(const QList<ConnectivityResult> &results)
{
    // The array order is the priority, whatever the order of the results: vpn followed by wifi
    // gives "wifi".
    static const std::pair<ConnectivityResult, const char *> order[] = {
        { ConnectivityResult::none, "offline" },
        { ConnectivityResult::wifi, "wifi" },
        { ConnectivityResult::mobile, "mobile" },
        { ConnectivityResult::ethernet, "ethernet" },
        { ConnectivityResult::vpn, "vpn" },
        { ConnectivityResult::bluetooth, "bluetooth" },
        { ConnectivityResult::other, "other" },
    };
    for (const auto &[kind, word] : order)
        if (results.contains(kind))
            return QLatin1String(word);
    return QStringLiteral("unknown");
}

QCoro::Task<PttLatencyBenchmarkContext> pttLatencyBenchmarkContext(std::reference_wrapper<ConnectivityService> connectivity)
{
    PttLatencyBenchmarkContext context;
    context.endpointProfile = AppEndpointRegistry::resolveCurrent().name;
    context.platformClass = policyPlatformName();
    context.deviceClass = WhatKindOfDevice::guessedNow();
    // Only the connectivity check is guarded, so its failure costs just the network class; an
    // exception from the lines above reaches the awaiting caller. The service is held by reference
    // and must outlive the await.
    try {
        context.networkClass = pttNetworkClassOf(co_await connectivity.get().checkConnectivity());
    } catch (...) {
        context.networkClass = QStringLiteral("unknown");
    }
    co_return PttLatencyBenchmarkContext(context);
}

} // namespace zelmor
