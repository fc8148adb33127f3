/*
 * Declares the update checks' events, states and holder. An event names a project; the use case
 * chosen by its type gives an entity, which comes back in the state of that check. Both sides are
 * variants of plain values that compare by content.
 */
#pragma once

#include "application/domain/entities/update/update_entities.h"
#include "core/state/state_holder.h"

#include <memory>
#include <variant>

namespace zelmor {

// Declared only, which is enough for shared pointers; the source file includes the definitions to
// call them.
class CheckVersionUseCase;
class CheckMaintenanceUseCase;
class GetAppSourcesUseCase;

struct CheckVersionEvent
{
    QString projectId;
    bool operator==(const CheckVersionEvent &) const = default;
};
struct GetAppSourcesEvent
{
    QString projectId;
    bool operator==(const GetAppSourcesEvent &) const = default;
};
struct CheckMaintenanceEvent
{
    QString projectId;
    bool operator==(const CheckMaintenanceEvent &) const = default;
};
using UpdateEvent = std::variant<CheckVersionEvent, GetAppSourcesEvent, CheckMaintenanceEvent>;

struct UpdateInitial
{
    // Without fields, two values are always equal.
    bool operator==(const UpdateInitial &) const = default;
};
// Does not say which check is running.
struct UpdateLoading
{
    bool operator==(const UpdateLoading &) const = default;
};
struct VersionChecked
{
    VersionCheckEntity entity;
    bool operator==(const VersionChecked &) const = default;
};
struct AppSourcesLoaded
{
    AppSourcesEntity entity;
    bool operator==(const AppSourcesLoaded &) const = default;
};
struct MaintenanceChecked
{
    MaintenanceCheckEntity entity;
    bool operator==(const MaintenanceChecked &) const = default;
};
// Used for all three checks; the message alone gives no type of check.
struct UpdateError
{
    QString message;
    bool operator==(const UpdateError &) const = default;
};
using UpdateState = std::variant<UpdateInitial, UpdateLoading, VersionChecked, AppSourcesLoaded, MaintenanceChecked, UpdateError>;

// Runs the update service's checks for the entry flow: each event emits loading, then the answer
// or the failure's message.
class UpdateBloc : public StateHolder<UpdateState, UpdateEvent>
{
public:
    // All three use cases must be non-null, since onEvent calls them without testing.
    UpdateBloc(std::shared_ptr<CheckVersionUseCase> checkVersion, std::shared_ptr<GetAppSourcesUseCase> getAppSources,
        std::shared_ptr<CheckMaintenanceUseCase> checkMaintenance, QObject *parent = nullptr);

protected:
    QCoro::Task<> onEvent(UpdateEvent event) override;

private:
    std::shared_ptr<CheckVersionUseCase> _checkVersion;
    std::shared_ptr<GetAppSourcesUseCase> _getAppSources;
    std::shared_ptr<CheckMaintenanceUseCase> _checkMaintenance;
};

} // namespace zelmor
