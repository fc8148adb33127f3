#pragma once

#include "core/account_scope/account_profile_entity.h"

#include <QCoroTask>
#include <QList>

#include <optional>

namespace zelmor {

// The sign-in road: sign-in, guest entry, registration request, session refresh, sign-out,
// account switch and removal. Failures are thrown: AccountRepositoryException (with the
// server's classification) or a plain error with a message for the user.
class AccountRepository
{
public:
    virtual ~AccountRepository();
    // The profile, which may be one that cannot enter (its statusMessage says why).
    virtual QCoro::Task<AccountProfileEntity> login(std::optional<QString> connectionCode, QString loginIdentifier, QString secret) = 0;
    virtual QCoro::Task<AccountProfileEntity> guestLogin() = 0;
    virtual QCoro::Task<bool> isGuestAccessAllowed() = 0;
    virtual QCoro::Task<AccountProfileEntity> signup(QString contact, QString displayName, QString secret) = 0;
    // None when no account is active.
    virtual QCoro::Task<std::optional<AccountProfileEntity>> refreshSession() = 0;
    virtual QCoro::Task<> refreshCustomerPolicy() = 0;
    virtual QCoro::Task<> logoutAccount(QString accountId) = 0;
    virtual QCoro::Task<QList<AccountProfileEntity>> getAccounts() = 0;
    virtual QCoro::Task<> switchAccount(QString accountId) = 0;
    virtual QCoro::Task<> deleteAccount(QString accountId) = 0;
};

} // namespace zelmor
