#pragma once

#include "core/helper/errors/customer_error_taxonomy.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zelmor {

// Stored and compared by name.
enum class AccountStatus { guest, pending, approved, rejected, blocked, duplicate };
QString accountStatusName(AccountStatus status);
// Lenient reading of a stored or server status word; anything unknown is pending.
AccountStatus accountStatusFromText(const QString &text);

// One account on one customer server.
struct AccountProfileEntity
{
    static inline const QString userAuthMode = QStringLiteral("user");
    static inline const QString registrationAuthMode = QStringLiteral("registration_request");

    // Server id + ":" + the server's user id (or registration id); a random UUID when a sign-in
    // answer named no user.
    QString id;
    QString serverId;
    QString displayName;
    QString userId;
    QString authMode = userAuthMode;
    AccountStatus status = AccountStatus::pending;
    // The session token of a sign-in answer, carried in memory only; never stored.
    std::optional<QString> token;
    std::optional<QString> statusMessage;
    std::optional<QString> reasonCode;
    std::optional<CustomerErrorState> errorState;
    std::optional<CustomerUserState> userState;
    bool retryable = false;
    bool terminal = false;
    std::optional<QDateTime> createdAt;
    std::optional<QString> loginEmail;
    std::optional<QString> connectionCode;
    std::optional<QString> host;
    // Demanded by the sign-in answer; memory only.
    bool mustChangePassword = false;

    // The one "may enter" rule, for a fresh answer and a stored profile alike: a registration
    // request never enters; a guest or an approved account does.
    [[nodiscard]] bool canEnterApp() const
    {
        if (authMode.trimmed() == registrationAuthMode)
            return false;
        return status == AccountStatus::guest || status == AccountStatus::approved;
    }
};

} // namespace zelmor
