#pragma once

#include <QString>

namespace zelmor {

// The secure-store entry of this device's identity: made once by the sign-in's device
// descriptor and sent with sign-ins and SOS events. It outlives sessions and accounts.
struct DeviceIdentityKeys
{
    static inline const QString customerDeviceId = QStringLiteral("customer_device_id");
};

} // namespace zelmor
