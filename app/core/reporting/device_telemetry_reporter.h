#pragma once

#include "core/network/connectivity_service.h"
#include "core/network/network_info.h"
#include "core/time/clock.h"

#include <optional>

namespace zelmor {

class CustomerAuthRemoteDataSource;

// Where device telemetry would be read from: the connectivity service and the network probe.
// The desktop has no battery source.
class DeviceTelemetryCollector
{
public:
    DeviceTelemetryCollector(ConnectivityService &connectivity, NetworkInfo &networkInfo);

    [[nodiscard]] ConnectivityService &connectivity() const { return _connectivity; }
    [[nodiscard]] NetworkInfo &networkInfo() const { return _networkInfo; }

private:
    ConnectivityService &_connectivity;
    NetworkInfo &_networkInfo;
};

// The app-wide telemetry reporter. No operation of this build starts it, so it sends nothing;
// the root view stops it whenever the app leaves the foreground.
class DeviceTelemetryReporter
{
public:
    DeviceTelemetryReporter(CustomerAuthRemoteDataSource &remote, DeviceTelemetryCollector collector, Clock &clock = Clock::instance());
    ~DeviceTelemetryReporter();
    DeviceTelemetryReporter(const DeviceTelemetryReporter &) = delete;
    DeviceTelemetryReporter &operator=(const DeviceTelemetryReporter &) = delete;

    // Cancels the repeating timer when there is one and forgets it.
    void stop();
    [[nodiscard]] bool isRunning() const { return _running; }
    [[nodiscard]] bool hasTimer() const { return _timer.has_value(); }

private:
    // What a running reporter would send through; nothing starts one yet.
    [[maybe_unused]] CustomerAuthRemoteDataSource &_remote;
    DeviceTelemetryCollector _collector;
    Clock &_clock;
    std::optional<TimerId> _timer;
    bool _running = false;
};

} // namespace zelmor
