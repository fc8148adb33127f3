#pragma once

#include <QString>

namespace zelmor {

// The preference of the background session service.
struct BackgroundServiceKeys
{
    // The user's own switch.
    static inline const QString enabled = QStringLiteral("BackgroundService");
};

} // namespace zelmor
