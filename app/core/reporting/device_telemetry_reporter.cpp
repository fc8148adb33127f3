/*
 * Holds references to the telemetry sources, which must outlive it, and makes sure no timer
 * survives the reporter.
 */
#include "core/reporting/device_telemetry_reporter.h"

namespace zelmor {

DeviceTelemetryCollector::DeviceTelemetryCollector(ConnectivityService &connectivity, NetworkInfo &networkInfo)
    : _connectivity(connectivity)
    , _networkInfo(networkInfo)
{ }

DeviceTelemetryReporter::DeviceTelemetryReporter(CustomerAuthRemoteDataSource &remote, DeviceTelemetryCollector collector, Clock &clock)
    : _remote(remote)
    , _collector(collector)
    , _clock(clock)
{ }

DeviceTelemetryReporter::~DeviceTelemetryReporter()
{
    stop();
}

void DeviceTelemetryReporter::stop()
{
    // The id is forgotten once cancelled, so a second stop, such as the destructor's, cancels
    // nothing twice.
    if (_timer) {
        _clock.cancel(*_timer);
        _timer.reset();
    }
    _running = false;
}

} // namespace zelmor
