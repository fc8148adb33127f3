#pragma once

#include "core/account_scope/account_profile_entity.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace zelmor {

class AccountNeighbours;
class LocalStore;
class SharedPrefsStorageService;

// The stored accounts of the active server and its active account, with the switch of the
// per-account runtime state when another account becomes active.
class AccountLocalDataSource
{
public:
    virtual ~AccountLocalDataSource();
    [[nodiscard]] virtual QList<AccountProfileEntity> getAccounts() const = 0;
    [[nodiscard]] virtual std::optional<AccountProfileEntity> getActiveAccount() const = 0;
    // Replaces the profile with the same id and server, else appends.
    virtual QCoro::Task<> saveAccount(AccountProfileEntity profile) = 0;
    virtual QCoro::Task<> setActiveAccount(AccountProfileEntity profile) = 0;
    virtual QCoro::Task<> clearActiveAccount() = 0;
    virtual QCoro::Task<> logoutAccount(QString accountId) = 0;
    virtual QCoro::Task<> deleteAccount(QString accountId) = 0;
};

class AccountLocalDataSourceImpl : public AccountLocalDataSource
{
public:
    // `store` holds the account's local data that sign-out and removal clean up; required.
    AccountLocalDataSourceImpl(
        SharedPrefsStorageService &prefs, std::shared_ptr<AccountNeighbours> neighbours, std::shared_ptr<LocalStore> store);

    QList<AccountProfileEntity> getAccounts() const override;
    std::optional<AccountProfileEntity> getActiveAccount() const override;
    QCoro::Task<> saveAccount(AccountProfileEntity profile) override;
    QCoro::Task<> setActiveAccount(AccountProfileEntity profile) override;
    QCoro::Task<> clearActiveAccount() override;
    QCoro::Task<> logoutAccount(QString accountId) override;
    QCoro::Task<> deleteAccount(QString accountId) override;

private:
    QCoro::Task<> cleanUpDatabase(QString serverId, QString accountId, bool remove);

    SharedPrefsStorageService &_prefs;
    std::shared_ptr<AccountNeighbours> _neighbours;
    std::shared_ptr<LocalStore> _store;
};

} // namespace zelmor
