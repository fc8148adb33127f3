// What the talk screen controller's files share: the origin its errors carry and its toast icons.
#pragma once

#include <QString>

namespace zelmor::talk_screen_parts {

inline const QString origin = QStringLiteral("TalkScreenController");

// Toast icons.
inline const QString lockIcon = QStringLiteral("lock");
inline const QString warningIcon = QStringLiteral("warning");
inline const QString personIcon = QStringLiteral("person");
inline const QString broadcastIcon = QStringLiteral("podcasts");
inline const QString messageIcon = QStringLiteral("message");

} // namespace zelmor::talk_screen_parts
