#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zelmor {

enum class Permission { microphone, location, locationAlways, locationWhenInUse, notification };
// `unavailable`: the platform has no source for it at all (a desktop has no location source).
enum class PermissionStatus { granted, denied, restricted, limited, permanentlyDenied, unavailable };
QString permissionStatusName(PermissionStatus status);

// What the desktop can tell about its own permissions. Replaceable for tests.
class PermissionPlatform
{
public:
    virtual ~PermissionPlatform();
    // Whether a capture device can be opened now. On Linux the sound server (PulseAudio or
    // PipeWire) decides, so an open that works is the microphone permission.
    virtual bool captureDeviceOpens() = 0;
};

// The one layer through which the client asks about and for operating-system permissions.
class PlatformPermissions
{
public:
    // Microphone: granted when a capture device opens, else denied. Location: unavailable (no
    // desktop source). Anything else: denied.
    static QCoro::Task<PermissionStatus> status(Permission permission);
    // There is no prompt on this desktop: the answer is the current status.
    static QCoro::Task<PermissionStatus> request(Permission permission);
    // There is no settings page for the app on this desktop: logs and answers false.
    static QCoro::Task<bool> openSettings();

    // Tests install a fake; nullptr restores the real one.
    static void setPlatform(std::unique_ptr<PermissionPlatform> platform);
};

} // namespace zelmor
