#pragma once

#include "core/account_scope/account_profile_entity.h"
#include "core/helper/either.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zelmor {

class AccountRepository;

struct LoginParams
{
    QString loginIdentifier; // trimmed by the screen
    QString secret; // as typed
    std::optional<QString> connectionCode;
};
struct GuestLoginParams
{
};
struct SignupParams
{
    QString displayName;
    QString contact;
    QString secret;
};
struct LogoutAccountParams
{
    QString accountId;
};
struct SwitchAccountParams
{
    QString accountId;
};

// The message of a CacheFailure for any error of the account road: the repository's own message,
// the sign-in sentence of a trust failure, a plain error's message, else the plain sentence.
QString accountFailureMessage(const std::exception_ptr &error);

class LoginUseCase
{
public:
    explicit LoginUseCase(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<Result<AccountProfileEntity>> execute(LoginParams params);

private:
    std::shared_ptr<AccountRepository> _repository;
};

class GuestLoginUseCase
{
public:
    explicit GuestLoginUseCase(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<Result<AccountProfileEntity>> execute(GuestLoginParams params = {});

private:
    std::shared_ptr<AccountRepository> _repository;
};

class SignupUseCase
{
public:
    explicit SignupUseCase(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<Result<AccountProfileEntity>> execute(SignupParams params);

private:
    std::shared_ptr<AccountRepository> _repository;
};

class LogoutAccountUseCase
{
public:
    explicit LogoutAccountUseCase(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<Result<bool>> execute(LogoutAccountParams params);

private:
    std::shared_ptr<AccountRepository> _repository;
};

class SwitchAccountUseCase
{
public:
    explicit SwitchAccountUseCase(std::shared_ptr<AccountRepository> repository);
    QCoro::Task<Result<bool>> execute(SwitchAccountParams params);

private:
    std::shared_ptr<AccountRepository> _repository;
};

// Registered for their callers, who reach the repository directly for the work.
struct DeleteAccountUseCase
{
    std::shared_ptr<AccountRepository> repository;
};
struct RefreshSessionUseCase
{
    std::shared_ptr<AccountRepository> repository;
};
struct GetActiveAccountUseCase
{
    std::shared_ptr<AccountRepository> repository;
};
struct GetAccountsUseCase
{
    std::shared_ptr<AccountRepository> repository;
};

} // namespace zelmor
