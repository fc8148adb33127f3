/*
 * Turns each server event into a loading state followed by one outcome state. A check ends as
 * configured, notConfigured or error. A validate request runs two use cases in a row, so a profile
 * is saved only from a bootstrap that passed validation, and the first failure ends the run with
 * its message in the error state.
 */
#include "application/presentation/manager/blocs/server_config/server_config_bloc.h"

#include "application/domain/use_cases/server/server_use_cases.h"

namespace zelmor {

using Kind = ServerConfigState::Kind;

ServerConfigBloc::ServerConfigBloc(std::shared_ptr<GetActiveServerUseCase> getActive, std::shared_ptr<SaveServerProfileUseCase> save,
    std::shared_ptr<SwitchServerUseCase> switchServer, std::shared_ptr<ValidateServerUseCase> validate)
    : StateHolder(ServerConfigState {})
    , _getActive(std::move(getActive))
    , _save(std::move(save))
    , _switchServer(std::move(switchServer))
    , _validate(std::move(validate))
{ }

QCoro::Task<> ServerConfigBloc::onEvent(ServerConfigEvent event)
{
    // The bloc can be deleted while a use case is awaited, so this pointer is checked after each
    // wait, before a state is emitted or a member is used.
    QPointer<ServerConfigBloc> self(this);
    emitState(ServerConfigState { Kind::loading, {} });
    if (std::holds_alternative<CheckActiveServerRequested>(event)) {
        const auto result = co_await _getActive->execute();
        if (!self)
            co_return;
        if (result.isLeft())
            emitState(ServerConfigState { Kind::error, result.leftValue().message() });
        else
            emitState(ServerConfigState { result.rightValue() ? Kind::configured : Kind::notConfigured, {} });
        co_return;
    }
    ValidateServerParams params { std::get<ValidateAndSaveServerRequested>(event).selector };
    const auto verified = co_await _validate->execute(params);
    if (!self)
        co_return;
    if (verified.isLeft()) {
        emitState(ServerConfigState { Kind::error, verified.leftValue().message() });
        co_return;
    }
    // A reference into `verified`, which stays in the coroutine frame while the save is awaited.
    const auto &bootstrap = verified.rightValue();
    SaveServerProfileParams save { bootstrap.displayName(), bootstrap.apiBaseUrl(), bootstrap.rtcSignalingUrl(), true };
    const auto saved = co_await _save->execute(save);
    if (!self)
        co_return;
    if (saved.isLeft())
        emitState(ServerConfigState { Kind::error, saved.leftValue().message() });
    else
        emitState(ServerConfigState { Kind::validatedAndSaved, {} });
}

} // namespace zelmor
