/*
 * Wraps the ServerProfileRepository calls so that exceptions become Results with a message. Each
 * execute() awaits the repository inside a try block, returns the value at once on success, and
 * otherwise keeps the exception for the code after the handler. Validating and saving also report
 * the error in the background; reading the active server only builds a plain message.
 */
#include "application/domain/use_cases/server/server_use_cases.h"

#include "application/domain/failure_messages/plain_failure_message.h"
#include "application/domain/failure_messages/sign_in_failure_message.h"
#include "application/domain/repositories/server_profile_repository.h"
#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/reporting/client_error_reporter.h"

namespace zelmor {

ValidateServerUseCase::ValidateServerUseCase(std::shared_ptr<ServerProfileRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<ServerBootstrapEntity>> ValidateServerUseCase::execute(ValidateServerParams params)
{
    std::exception_ptr failure;
    try {
        const ServerBootstrapEntity verified = co_await _repository->validateServer(params.selector);
        co_return Result<ServerBootstrapEntity>::right(verified);
    } catch (...) {
        // The exception_ptr keeps the exception alive after the handler ends, so both the report
        // and the message below can use it.
        failure = std::current_exception();
    }
    reportErrorInBackground(failure, QStringLiteral("validate_server"));
    co_return Result<ServerBootstrapEntity>::left(CacheFailure(signInFailureMessage(failure)));
}

SaveServerProfileUseCase::SaveServerProfileUseCase(std::shared_ptr<ServerProfileRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<ServerProfileEntity>> SaveServerProfileUseCase::execute(SaveServerProfileParams params)
{
    std::exception_ptr failure;
    try {
        // The order here is base URL, name, socket URL, unlike the fields of
        // SaveServerProfileParams; all three are QStrings, so a swap is easy to miss.
        co_return Result<ServerProfileEntity>::right(co_await _repository->saveServer(params.baseUrl, params.name, params.socketUrl));
    } catch (...) {
        failure = std::current_exception();
    }
    reportErrorInBackground(failure, QStringLiteral("save_server_profile"));
    co_return Result<ServerProfileEntity>::left(CacheFailure(signInFailureMessage(failure)));
}

GetActiveServerUseCase::GetActiveServerUseCase(std::shared_ptr<ServerProfileRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<std::optional<ServerProfileEntity>>> GetActiveServerUseCase::execute()
{
    std::exception_ptr failure;
    try {
        // An empty optional is still a right value, so callers must check both the side and the
        // optional.
        co_return Result<std::optional<ServerProfileEntity>>::right(co_await _repository->getActiveServer());
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Result<std::optional<ServerProfileEntity>>::left(CacheFailure(plainFailureMessage(failure)));
}

} // namespace zelmor
