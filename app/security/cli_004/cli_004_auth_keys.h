#pragma once

#include <QString>

namespace zelmor {

// The preferences of the sign-in attempt windows: JSON objects of attempt times by server bucket.
struct Cli004AuthKeys
{
    static inline const QString loginAttemptWindows = QStringLiteral("cli_004_login_attempt_windows");
    static inline const QString requestAttemptWindows = QStringLiteral("cli_004_request_attempt_windows");
};

} // namespace zelmor
