/*
 * Turns location permission statuses into the three outcomes the app acts on, and keeps a count of
 * refusals in the preferences. request() looks at the current status first and goes on to the
 * prompt only if that can still change something; check() stops at the status. Both end in
 * outcomeOf() unless request() can answer early, and the counting flag decides whether a denial
 * raises the stored count.
 */
#include "core/permissions/app_permission_requester.h"

#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {

class RealPermissionGateway final : public PermissionGateway
{
public:
    QCoro::Task<PermissionStatus> status(Permission permission) override { return PlatformPermissions::status(permission); }
    QCoro::Task<PermissionStatus> request(Permission permission) override { return PlatformPermissions::request(permission); }
};

PermissionGateway &realGateway()
{
    static RealPermissionGateway gateway;
    return gateway;
}

bool countsAsGranted(PermissionStatus status)
{
    return status == PermissionStatus::granted || status == PermissionStatus::limited;
}

bool onlySettingsHelp(PermissionStatus status)
{
    return status == PermissionStatus::permanentlyDenied || status == PermissionStatus::restricted;
}

} // namespace

PermissionGateway::~PermissionGateway() = default;

AppPermissionRequester::AppPermissionRequester(SharedPrefsStorageService &prefs, PermissionGateway *gateway)
    : _prefs(prefs)
    , _gateway(gateway ? gateway : &realGateway())
{ }

qint64 AppPermissionRequester::refusalCount() const
{
    return _prefs.getIntValue(refusalsKey, 0);
}

QCoro::Task<> AppPermissionRequester::forgetRefusals()
{
    co_await _prefs.setIntValue(refusalsKey, 0);
}

QCoro::Task<AppPermissionOutcome> AppPermissionRequester::outcomeOf(PermissionStatus status, bool counting)
{
    if (countsAsGranted(status)) {
        // A grant ends the run of refusals, so a later denial counts from 1 again.
        co_await _prefs.setIntValue(refusalsKey, 0);
        co_return AppPermissionOutcome::granted;
    }
    // Comes before the count, so a status that prompting cannot change leaves the stored number as
    // it is.
    if (onlySettingsHelp(status))
        co_return AppPermissionOutcome::needsSettings;
    if (!counting)
        co_return AppPermissionOutcome::denied;
    // With a limit of 2, the first denied answer stores 1 and gives denied, the second stores 2
    // and gives needsSettings, and after that request() no longer prompts until the count is
    // cleared.
    const qint64 refusals = refusalCount() + 1;
    co_await _prefs.setIntValue(refusalsKey, refusals);
    co_return refusals >= refusalsBeforeSettings ? AppPermissionOutcome::needsSettings : AppPermissionOutcome::denied;
}

QCoro::Task<AppPermissionOutcome> AppPermissionRequester::request()
{
    const PermissionStatus current = co_await _gateway->status(Permission::locationWhenInUse);
    if (countsAsGranted(current))
        co_return AppPermissionOutcome::granted;
    if (onlySettingsHelp(current) || refusalCount() >= refusalsBeforeSettings)
        co_return AppPermissionOutcome::needsSettings;
    const PermissionStatus answer = co_await _gateway->request(Permission::locationWhenInUse);
    co_return co_await outcomeOf(answer, true);
}

QCoro::Task<AppPermissionOutcome> AppPermissionRequester::check()
{
    const PermissionStatus current = co_await _gateway->status(Permission::locationWhenInUse);
    co_return co_await outcomeOf(current, false);
}

} // namespace zelmor
