#include "core/services/location/device_position.h"

namespace zelmor {

namespace {

std::unique_ptr<DevicePositionSource> &current()
{
    static std::unique_ptr<DevicePositionSource> source = std::make_unique<DevicePositionSource>();
    return source;
}

} // namespace

DevicePositionSource::~DevicePositionSource() = default;

QCoro::Task<std::optional<DevicePosition>> DevicePositionSource::lastKnown()
{
    co_return std::nullopt;
}

DevicePositionSource &DevicePositionSource::instance()
{
    return *current();
}

void DevicePositionSource::setInstance(std::unique_ptr<DevicePositionSource> source)
{
    current() = source ? std::move(source) : std::make_unique<DevicePositionSource>();
}

} // namespace zelmor
