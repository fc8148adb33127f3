/*
 * Answers permission questions by asking one replaceable platform object. The microphone is tested
 * by opening the default input, while location is whatever the platform object reports. Each query
 * looks the object up again, so setPlatform() takes effect from the next one, and exceptions
 * thrown by the object's checks become an answer instead of reaching the caller.
 */
#include "core/permissions/platform_permissions.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QLoggingCategory>
#include <QMediaDevices>

namespace zelmor {

Q_LOGGING_CATEGORY(lcPermissions, "zelmor.permissions")

namespace {

class QtPermissionPlatform final : public PermissionPlatform
{
public:
    // Really starts a capture and stops it again, so a microphone check holds the device for a
    // moment; no audio is read.
    bool captureDeviceOpens() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return false;
        QAudioSource source(device, device.preferredFormat());
        QIODevice *stream = source.start();
        // Evaluated before stop(), so that the result describes the start.
        const bool opened = stream != nullptr && source.error() == QAudio::NoError;
        source.stop();
        return opened;
    }
};

std::unique_ptr<PermissionPlatform> &platform()
{
    static std::unique_ptr<PermissionPlatform> current = std::make_unique<QtPermissionPlatform>();
    return current;
}

} // namespace

PermissionPlatform::~PermissionPlatform() = default;

QString permissionStatusName(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::granted:
        return QStringLiteral("granted");
    case PermissionStatus::denied:
        return QStringLiteral("denied");
    case PermissionStatus::restricted:
        return QStringLiteral("restricted");
    case PermissionStatus::limited:
        return QStringLiteral("limited");
    case PermissionStatus::permanentlyDenied:
        return QStringLiteral("permanentlyDenied");
    case PermissionStatus::unavailable:
        return QStringLiteral("unavailable");
    }
    // Reached only by a value outside the enumeration; with no default above, the compiler can
    // warn when a new status is not handled.
    return {};
}

void PlatformPermissions::setPlatform(std::unique_ptr<PermissionPlatform> replacement)
{
    platform() = replacement ? std::move(replacement) : std::make_unique<QtPermissionPlatform>();
}

QCoro::Task<PermissionStatus> PlatformPermissions::status(Permission permission)
{
    switch (permission) {
    case Permission::microphone: {
        bool opens = false;
        try {
            opens = platform()->captureDeviceOpens();
        } catch (...) {
            opens = false; // a failing check is no permission
        }
        co_return opens ? PermissionStatus::granted : PermissionStatus::denied;
    }
    // The three location variants get the same answer; the platform object is not told which one
    // was asked for.
    case Permission::location:
    case Permission::locationAlways:
    case Permission::locationWhenInUse: {
        PermissionStatus answer = PermissionStatus::unavailable;
        try {
            answer = platform()->locationPermission();
        } catch (...) {
            answer = PermissionStatus::unavailable;
        }
        co_return answer;
    }
    case Permission::notification:
        break;
    }
    co_return PermissionStatus::denied;
}

QCoro::Task<bool> PlatformPermissions::locationServiceEnabled()
{
    bool enabled = false;
    try {
        enabled = platform()->locationServiceEnabled();
    } catch (...) {
        // A failed query counts as switched off, which currentLocationPermissionState() reports as
        // serviceDisabled.
        enabled = false;
    }
    co_return enabled;
}

QCoro::Task<PermissionStatus> PlatformPermissions::request(Permission permission)
{
    co_return co_await status(permission);
}

QCoro::Task<bool> PlatformPermissions::openSettings()
{
    qCInfo(lcPermissions) << "This desktop has no settings page for the app's permissions; nothing was opened.";
    co_return false;
}

} // namespace zelmor
