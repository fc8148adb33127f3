#pragma once

#include "core/permissions/platform_permissions.h"

#include <QCoroTask>
#include <QString>

namespace zelmor {

class SharedPrefsStorageService;

enum class AppPermissionOutcome { granted, denied, needsSettings };

// Where the requester asks for status and prompts.
class PermissionGateway
{
public:
    virtual ~PermissionGateway();
    virtual QCoro::Task<PermissionStatus> status(Permission permission) = 0;
    virtual QCoro::Task<PermissionStatus> request(Permission permission) = 0;
};

// The location-while-in-use permission with a memory of refusals: after two refusals in a row
// the user is sent to the settings instead of being prompted again and again.
class AppPermissionRequester
{
public:
    static inline const QString refusalsKey = QStringLiteral("permission_refusals_location");
    static constexpr qint64 refusalsBeforeSettings = 2;

    // Without a gateway the requester asks PlatformPermissions.
    explicit AppPermissionRequester(SharedPrefsStorageService &prefs, PermissionGateway *gateway = nullptr);

    // Prompts only when that can still help.
    QCoro::Task<AppPermissionOutcome> request();
    // The present status, without prompting and without counting a refusal.
    QCoro::Task<AppPermissionOutcome> check();
    [[nodiscard]] qint64 refusalCount() const;
    QCoro::Task<> forgetRefusals();

private:
    QCoro::Task<AppPermissionOutcome> outcomeOf(PermissionStatus status, bool counting);

    SharedPrefsStorageService &_prefs;
    PermissionGateway *_gateway;
};

// The localisation keys of the location permission's texts.
struct AppPermissionNames
{
    static inline const QString locationTitleKey = QStringLiteral("permission.location.title");
    static inline const QString locationReasonKey = QStringLiteral("permission.location.reason");
};

} // namespace zelmor
