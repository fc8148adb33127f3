#pragma once

#include <QCoroTask>
#include <QString>

namespace zelmor {

// The platform words this build reports to servers, kept in one place.
class ClientPlatform
{
public:
    // "windows_desktop" on a Windows build, "linux_desktop" on this one.
    static QString customerPlatform();
    // The short operating-system word ("windows" / "linux").
    static QString operatingSystem();
};

// Client platforms as server policy knows them.
enum class ZelmorClientPlatform { android, ios, windowsDesktop, linuxDesktop, macosDesktop, web };

// The platform this build runs as, for server policy.
ZelmorClientPlatform currentClientPlatform();
QString clientPlatformName(ZelmorClientPlatform platform);

// The device kind, worked out once and remembered.
class WhatKindOfDevice
{
public:
    static QCoro::Task<QString> current();
    // The remembered kind, or the kind from the platform alone before current() finished.
    static QString guessedNow();
    // Forgets the remembered kind (tests).
    static void resetForTests();
};

} // namespace zelmor
