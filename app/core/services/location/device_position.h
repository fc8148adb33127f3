#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <memory>
#include <optional>

namespace zelmor {

struct DevicePosition
{
    double latitude = 0.0;
    double longitude = 0.0;
    double accuracyM = 0.0; // 0 when unknown
    QDateTime at {}; // when the fix was taken; invalid when the source does not say
};

// The platform's position service. A desktop has no source: no last known position.
class DevicePositionSource
{
public:
    virtual ~DevicePositionSource();
    virtual QCoro::Task<std::optional<DevicePosition>> lastKnown();
    // One fix of medium accuracy within `timeLimitMs`; none on any failure or time-out.
    virtual QCoro::Task<std::optional<DevicePosition>> current(int timeLimitMs);

    static DevicePositionSource &instance();
    // Tests install a source; nullptr restores the platform's.
    static void setInstance(std::unique_ptr<DevicePositionSource> source);
};

} // namespace zelmor
