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
    // The location permission and whether the position service is switched on. A desktop has no
    // position source: unavailable, with the service on.
    virtual PermissionStatus locationPermission() { return PermissionStatus::unavailable; }
    virtual bool locationServiceEnabled() { return true; }
};

// The one layer through which the client asks about and for operating-system permissions.
class PlatformPermissions
{
public:
    // Microphone: granted when a capture device opens, else denied. Location: what the platform
    // says (unavailable on a desktop). Anything else: denied.
    static QCoro::Task<PermissionStatus> status(Permission permission);
    // Whether the platform's position service is switched on.
    static QCoro::Task<bool> locationServiceEnabled();
    // There is no prompt on this desktop: the answer is the current status.
    static QCoro::Task<PermissionStatus> request(Permission permission);
    // There is no settings page for the app on this desktop: logs and answers false.
    static QCoro::Task<bool> openSettings();

    // Tests install a fake; nullptr restores the real one.
    static void setPlatform(std::unique_ptr<PermissionPlatform> platform);
};

} // namespace zelmor
