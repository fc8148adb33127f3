/*
 * Declares the account repository that callers reach through the AccountRepository interface, with
 * coroutine tasks as results. The public calls share a set of private steps for describing the
 * device, storing a session, clearing it and reporting the outcome. Accounts, tokens and settings
 * live in the collaborators passed to the constructor, so the object keeps no account data of its
 * own.
 */
#pragma once

#include "application/domain/repositories/account_repository.h"

#include <memory>

namespace zelmor {

// Declarations are enough here, since shared_ptr members, references and function signatures
// accept incomplete types; the .cpp includes the full definitions.
class AccountLocalDataSource;
class AccountNeighbours;
class CustomerAuthRemoteDataSource;
class CustomerSessionStore;
class ServerProfileLocalDataSource;
class SharedPrefsStorageService;
struct CustomerDeviceDescriptorModel;
struct CustomerLoginResponseModel;
struct AccountProfileModel;

class AccountRepositoryImpl : public AccountRepository
{
public:
    AccountRepositoryImpl(std::shared_ptr<AccountLocalDataSource> accounts, std::shared_ptr<CustomerAuthRemoteDataSource> remote,
        std::shared_ptr<ServerProfileLocalDataSource> servers, SharedPrefsStorageService &prefs,
        std::shared_ptr<CustomerSessionStore> sessions, std::shared_ptr<AccountNeighbours> neighbours);

    // Parameters are taken by value so that the coroutine frame owns them; a reference could
    // dangle once the task suspends.
    QCoro::Task<AccountProfileEntity> login(std::optional<QString> connectionCode, QString loginIdentifier, QString secret) override;
    QCoro::Task<AccountProfileEntity> guestLogin() override;
    QCoro::Task<bool> isGuestAccessAllowed() override;
    QCoro::Task<AccountProfileEntity> signup(QString contact, QString displayName, QString secret) override;
    // None means that no account is active; a failed request throws instead.
    QCoro::Task<std::optional<AccountProfileEntity>> refreshSession() override;
    QCoro::Task<> refreshCustomerPolicy() override;
    QCoro::Task<> logoutAccount(QString accountId) override;
    QCoro::Task<QList<AccountProfileEntity>> getAccounts() override;
    QCoro::Task<> switchAccount(QString accountId) override;
    QCoro::Task<> deleteAccount(QString accountId) override;

    // "device_pending", "invalid_credentials", or none when the attempt failed rather than
    // being refused.
    static std::optional<QString> denialReason(const std::exception_ptr &error);

private:
    // Hands an audit record to the reporter without waiting; its errors are dropped.
    void recordAudit(
        QString category, QString outcome, std::optional<QString> trigger = std::nullopt, std::optional<QString> reason = std::nullopt);
    QCoro::Task<CustomerDeviceDescriptorModel> deviceDescriptor();
    QCoro::Task<> clearCustomerRuntime();
    QCoro::Task<> saveGrants(CustomerLoginResponseModel answer);
    QCoro::Task<> loadConfigurationIfPossible(QString accessToken);
    // Stores the session of a profile that may enter, after the outgoing account was saved away.
    QCoro::Task<> enter(AccountProfileModel profile, CustomerLoginResponseModel answer, bool withGrants);
    QCoro::Task<> signOutLocally(QString accountId);
    void reportConnect(QString category, QString outcome, std::optional<QString> reason, QString fingerprint);
    void flushPendingReports();

    std::shared_ptr<AccountLocalDataSource> _accounts;
    std::shared_ptr<CustomerAuthRemoteDataSource> _remote;
    std::shared_ptr<ServerProfileLocalDataSource> _servers;
    // Held by reference and not owned, so the storage must outlive this object and its running
    // tasks.
    SharedPrefsStorageService &_prefs;
    std::shared_ptr<CustomerSessionStore> _sessions;
    std::shared_ptr<AccountNeighbours> _neighbours;
};

} // namespace zelmor
