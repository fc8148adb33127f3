#pragma once

#include <QString>

namespace zelmor {

// The preferences that name the active account. The account scope writes the id under the plain
// key and under the key with "::" and the server id appended.
struct AccountScopeKeys
{
    static inline const QString activeAccountId = QStringLiteral("active_account_id");
};

} // namespace zelmor
