#pragma once

#include "application/data/model/models/server/account_profile_model.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace zelmor {

class AccountNeighbours;
class SharedPrefsStorageService;

// The stored accounts of the active server and its active account, with the switch of the
// per-account runtime state when another account becomes active.
class AccountLocalDataSource
{
public:
    virtual ~AccountLocalDataSource();
    [[nodiscard]] virtual QList<AccountProfileModel> getAccounts() const = 0;
    [[nodiscard]] virtual std::optional<AccountProfileModel> getActiveAccount() const = 0;
    // Replaces the profile with the same id and server, else appends.
    virtual QCoro::Task<> saveAccount(AccountProfileModel profile) = 0;
    virtual QCoro::Task<> setActiveAccount(AccountProfileModel profile) = 0;
    virtual QCoro::Task<> clearActiveAccount() = 0;
    virtual QCoro::Task<> logoutAccount(QString accountId) = 0;
    virtual QCoro::Task<> deleteAccount(QString accountId) = 0;
};

class AccountLocalDataSourceImpl : public AccountLocalDataSource
{
public:
    AccountLocalDataSourceImpl(SharedPrefsStorageService &prefs, std::shared_ptr<AccountNeighbours> neighbours);

    // Every stored profile of every server. Elements that cannot be read are skipped (and
    // logged), so one damaged entry does not lock every account out.
    static QList<AccountProfileModel> readAll(const SharedPrefsStorageService &prefs);

    QList<AccountProfileModel> getAccounts() const override;
    std::optional<AccountProfileModel> getActiveAccount() const override;
    QCoro::Task<> saveAccount(AccountProfileModel profile) override;
    QCoro::Task<> setActiveAccount(AccountProfileModel profile) override;
    QCoro::Task<> clearActiveAccount() override;
    QCoro::Task<> logoutAccount(QString accountId) override;
    QCoro::Task<> deleteAccount(QString accountId) override;

private:
    QCoro::Task<> writeAll(QList<AccountProfileModel> profiles);
    QCoro::Task<> cleanUpDatabase(QString serverId, QString accountId, bool remove);

    SharedPrefsStorageService &_prefs;
    std::shared_ptr<AccountNeighbours> _neighbours;
};

} // namespace zelmor
