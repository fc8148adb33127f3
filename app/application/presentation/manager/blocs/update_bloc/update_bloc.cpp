/*
 * Turns each update event into one use case call and its result into a state. Loading is emitted
 * first, then the matching call is awaited, and stateOf maps the answer to a loaded state or an
 * error.
 */
#include "application/presentation/manager/blocs/update_bloc/update_bloc.h"

#include "application/domain/use_cases/update/update_use_cases.h"

#include <QPointer>

namespace zelmor {

UpdateBloc::UpdateBloc(std::shared_ptr<CheckVersionUseCase> checkVersion, std::shared_ptr<GetAppSourcesUseCase> getAppSources,
    std::shared_ptr<CheckMaintenanceUseCase> checkMaintenance, QObject *parent)
    : StateHolder(UpdateInitial {}, parent)
    , _checkVersion(std::move(checkVersion))
    , _getAppSources(std::move(getAppSources))
    , _checkMaintenance(std::move(checkMaintenance))
{ }

namespace {
// The error, or `Loaded` holding the entity.
template <typename Loaded, typename Entity> UpdateState stateOf(const Result<Entity> &result)
{
    // Only the failure's message is kept; its type is lost to listeners.
    if (result.isLeft())
        return UpdateError { result.leftValue().message() };
    return Loaded { result.rightValue() };
}
} // namespace

// The event is taken by value, so it lives in the coroutine and the pointers from get_if stay
// valid across the awaits.
QCoro::Task<> UpdateBloc::onEvent(UpdateEvent event)
{
    // Guards the emits after each await: if the holder was destroyed meanwhile, the answer is
    // dropped.
    QPointer<QObject> self(this);
    emitState(UpdateLoading {});
    if (const auto *e = std::get_if<CheckMaintenanceEvent>(&event)) {
        const CheckMaintenanceParams params { e->projectId };
        const auto result = co_await _checkMaintenance->execute(params);
        if (self)
            emitState(stateOf<MaintenanceChecked>(result));
    } else if (const auto *e = std::get_if<CheckVersionEvent>(&event)) {
        const CheckVersionParams params { e->projectId };
        const auto result = co_await _checkVersion->execute(params);
        if (self)
            emitState(stateOf<VersionChecked>(result));
    } else if (const auto *e = std::get_if<GetAppSourcesEvent>(&event)) {
        const GetAppSourcesParams params { e->projectId };
        const auto result = co_await _getAppSources->execute(params);
        if (self)
            emitState(stateOf<AppSourcesLoaded>(result));
    }
}

} // namespace zelmor
