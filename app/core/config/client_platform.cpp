/*
 * Fixes the platform at compile time and remembers the device kind from its first use. Every build
 * that is not for Windows takes the Linux branch.
 */
#include "core/config/client_platform.h"

#include <optional>

namespace zelmor {

QString ClientPlatform::customerPlatform()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows_desktop");
#else
    return QStringLiteral("linux_desktop");
#endif
}

QString ClientPlatform::operatingSystem()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

ZelmorClientPlatform currentClientPlatform()
{
#ifdef Q_OS_WIN
    return ZelmorClientPlatform::windowsDesktop;
#else
    return ZelmorClientPlatform::linuxDesktop;
#endif
}

// The Windows and Linux names must stay equal to those of customerPlatform(), which spells them
// separately.
QString clientPlatformName(ZelmorClientPlatform platform)
{
    switch (platform) {
    case ZelmorClientPlatform::android:
        return QStringLiteral("android");
    case ZelmorClientPlatform::ios:
        return QStringLiteral("ios");
    case ZelmorClientPlatform::windowsDesktop:
        return QStringLiteral("windows_desktop");
    case ZelmorClientPlatform::linuxDesktop:
        return QStringLiteral("linux_desktop");
    case ZelmorClientPlatform::macosDesktop:
        return QStringLiteral("macos_desktop");
    case ZelmorClientPlatform::web:
        return QStringLiteral("web");
    }
    // Only a value outside the enum gets here.
    return {};
}

namespace {
// Empty until current() first runs, and again after resetForTests(); shared by the whole process
// without a lock.
std::optional<QString> g_kind;

QString fromPlatformAlone()
{
    return QStringLiteral("desktop");
}
} // namespace

QCoro::Task<QString> WhatKindOfDevice::current()
{
    if (!g_kind)
        g_kind = fromPlatformAlone(); // a desktop build has nothing more to learn
    co_return QString(*g_kind); // a copy: QCoro moves from what co_return names
}

// Reads without storing, so calling it early does not fix the answer that current() will remember.
QString WhatKindOfDevice::guessedNow()
{
    return g_kind.value_or(fromPlatformAlone());
}

void WhatKindOfDevice::resetForTests()
{
    g_kind.reset();
}

} // namespace zelmor
