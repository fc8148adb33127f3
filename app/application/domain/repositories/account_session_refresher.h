/*
 * Adapts the account repository to the SessionRefresher interface by forwarding both calls and
 * reducing the refreshed profile to a yes or no.
 */
#pragma once

#include "application/domain/repositories/account_repository.h"
#include "core/auth/session_refresher.h"

#include <memory>

namespace zelmor {

// The account repository as the session keeper and renewal see it.
class AccountSessionRefresher final : public SessionRefresher
{
public:
    explicit AccountSessionRefresher(std::shared_ptr<AccountRepository> accounts)
        : _accounts(std::move(accounts))
    { }
    QCoro::Task<std::optional<bool>> refreshSession() override
    {
        const auto profile = co_await _accounts->refreshSession();
        // Three answers: nullopt for no active account, false for a profile that may not enter,
        // true for one that may.
        if (!profile)
            co_return std::nullopt;
        co_return profile->canEnterApp();
    }
    QCoro::Task<> refreshCustomerPolicy() override { co_await _accounts->refreshCustomerPolicy(); }

private:
    std::shared_ptr<AccountRepository> _accounts;
};

} // namespace zelmor
