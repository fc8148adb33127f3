/*
 * Stands in for an account backend so tests can script a session refresh and count the calls that
 * reach it. A refresh counts itself, waits on the shared clock if a delay is set, then hands over
 * to a replaceable function. The policy reload just counts; the other calls finish at once with
 * default values.
 */
#pragma once

#include "application/domain/repositories/account_repository.h"
#include "core/time/clock.h"

#include <exception>
#include <functional>

namespace zelmor::testing {

// An account repository whose refresh takes `refreshDelayMs` of (virtual) time and then does
// what `onRefresh` says: return a profile, return none, or throw.
class FakeAccountRepository : public AccountRepository
{
public:
    int refreshCalls = 0;
    int policyCalls = 0;
    qint64 refreshDelayMs = 0;
    std::function<std::optional<AccountProfileEntity>()> onRefresh = [] {
        AccountProfileEntity p;
        p.status = AccountStatus::approved;
        return std::optional<AccountProfileEntity>(p);
    };

    static std::function<std::optional<AccountProfileEntity>()> throwing(std::exception_ptr error)
    {
        // The error is captured by value, so every refresh throws it again until onRefresh is
        // replaced.
        return [error]() -> std::optional<AccountProfileEntity> { std::rethrow_exception(error); };
    }

    QCoro::Task<AccountProfileEntity> login(std::optional<QString>, QString, QString) override { co_return AccountProfileEntity {}; }
    QCoro::Task<AccountProfileEntity> guestLogin() override { co_return AccountProfileEntity {}; }
    QCoro::Task<bool> isGuestAccessAllowed() override { co_return false; }
    QCoro::Task<AccountProfileEntity> signup(QString, QString, QString) override { co_return AccountProfileEntity {}; }
    QCoro::Task<std::optional<AccountProfileEntity>> refreshSession() override
    {
        // Counted before the wait, so a refresh that is still pending already shows.
        ++refreshCalls;
        if (refreshDelayMs > 0)
            co_await Clock::instance().delay(refreshDelayMs);
        // Read after the delay: a function swapped in meanwhile decides the outcome.
        co_return onRefresh();
    }
    QCoro::Task<> refreshCustomerPolicy() override
    {
        ++policyCalls;
        co_return;
    }
    QCoro::Task<> logoutAccount(QString) override { co_return; }
    QCoro::Task<QList<AccountProfileEntity>> getAccounts() override { co_return QList<AccountProfileEntity> {}; }
    QCoro::Task<> switchAccount(QString) override { co_return; }
    QCoro::Task<> deleteAccount(QString) override { co_return; }
};

} // namespace zelmor::testing
