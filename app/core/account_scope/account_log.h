#pragma once

#include <QLoggingCategory>

namespace zelmor {
// Accounts, sessions and their stores ("zelmor.account"). Never given a token or a password.
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
} // namespace zelmor
