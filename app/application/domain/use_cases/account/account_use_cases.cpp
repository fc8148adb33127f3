/*
 * Wraps account repository calls so that callers get a Result instead of an exception. Each
 * execute passes the repository's task to guarded, which awaits it and turns a throw into a
 * CacheFailure with the text from accountFailureMessage. Tasks without a value pass through done
 * first.
 */
#include "application/domain/use_cases/account/account_use_cases.h"

#include "application/domain/failure_messages/plain_failure_message.h"
#include "application/domain/failure_messages/sign_in_failure_message.h"
#include "application/domain/repositories/account_repository.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/security/customer_bootstrap_trust.h"

namespace zelmor {

// error must hold an exception, since it is rethrown without a null test; guarded passes the one
// it has just caught.
QString accountFailureMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccountRepositoryException &e) {
        return e.message();
    } catch (const CustomerBootstrapTrustException &) {
        return signInFailureMessage(error);
    } catch (const StateError &e) {
        return e.message();
    } catch (const ArgumentError &e) {
        return e.message();
    } catch (...) { }
    // Errors of other types, such as those of the network, leave the try block and get a fixed
    // sentence.
    return plainFailureMessage(error);
}

namespace {

template <typename T> QCoro::Task<Result<T>> guarded(QCoro::Task<T> work)
{
    // Keeps the exception alive past its handler, so the message can be built after the catch
    // block.
    std::exception_ptr failure;
    try {
        co_return Result<T>::right(co_await std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Result<T>::left(CacheFailure(accountFailureMessage(failure)));
}

// The answer is true or nothing: a failure leaves through co_await and is caught in guarded.
QCoro::Task<bool> done(QCoro::Task<> work)
{
    co_await std::move(work);
    co_return true;
}

} // namespace

LoginUseCase::LoginUseCase(std::shared_ptr<AccountRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<AccountProfileEntity>> LoginUseCase::execute(LoginParams params)
{
    // The repository is called before guarded starts, so guarded catches only what comes through
    // the awaited task.
    return guarded(_repository->login(params.connectionCode, params.loginIdentifier, params.secret));
}

GuestLoginUseCase::GuestLoginUseCase(std::shared_ptr<AccountRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<AccountProfileEntity>> GuestLoginUseCase::execute(GuestLoginParams)
{
    return guarded(_repository->guestLogin());
}

SignupUseCase::SignupUseCase(std::shared_ptr<AccountRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<AccountProfileEntity>> SignupUseCase::execute(SignupParams params)
{
    // contact goes first although SignupParams lists displayName first; both are QString, so a
    // swap would still compile.
    return guarded(_repository->signup(params.contact, params.displayName, params.secret));
}

LogoutAccountUseCase::LogoutAccountUseCase(std::shared_ptr<AccountRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<bool>> LogoutAccountUseCase::execute(LogoutAccountParams params)
{
    return guarded(done(_repository->logoutAccount(params.accountId)));
}

SwitchAccountUseCase::SwitchAccountUseCase(std::shared_ptr<AccountRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<bool>> SwitchAccountUseCase::execute(SwitchAccountParams params)
{
    return guarded(done(_repository->switchAccount(params.accountId)));
}

} // namespace zelmor
