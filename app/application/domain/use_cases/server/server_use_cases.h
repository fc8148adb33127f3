#pragma once

#include "application/domain/entities/server_profile_entity.h"
#include "core/helper/either.h"
#include "core/security/server_bootstrap_entity.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zelmor {

class ServerProfileRepository;

struct ValidateServerParams
{
    QString selector;
};
struct SaveServerProfileParams
{
    QString name;
    QString baseUrl;
    QString socketUrl;
    bool trusted = true; // set by the state holder; the save does not read it
};

// Failures carry the sign-in sentence and are reported as non-fatal errors ("validate_server").
class ValidateServerUseCase
{
public:
    explicit ValidateServerUseCase(std::shared_ptr<ServerProfileRepository> repository);
    QCoro::Task<Result<ServerBootstrapEntity>> execute(ValidateServerParams params);

private:
    std::shared_ptr<ServerProfileRepository> _repository;
};

// Failures carry the sign-in sentence and are reported as non-fatal errors ("save_server_profile").
class SaveServerProfileUseCase
{
public:
    explicit SaveServerProfileUseCase(std::shared_ptr<ServerProfileRepository> repository);
    QCoro::Task<Result<ServerProfileEntity>> execute(SaveServerProfileParams params);

private:
    std::shared_ptr<ServerProfileRepository> _repository;
};

class GetActiveServerUseCase
{
public:
    explicit GetActiveServerUseCase(std::shared_ptr<ServerProfileRepository> repository);
    QCoro::Task<Result<std::optional<ServerProfileEntity>>> execute();

private:
    std::shared_ptr<ServerProfileRepository> _repository;
};

// Registered without an operation of their own.
struct GetServersUseCase
{
    std::shared_ptr<ServerProfileRepository> repository;
};
struct SwitchServerUseCase
{
    std::shared_ptr<ServerProfileRepository> repository;
};
struct DeleteServerProfileUseCase
{
    std::shared_ptr<ServerProfileRepository> repository;
};

} // namespace zelmor
