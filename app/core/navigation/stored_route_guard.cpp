/*
 * Answers the router's questions from the preferences, mostly through the static tests of
 * BootstrapRouteGuard. Nothing is cached, so each redirect sees the current values. The store is
 * held by reference and must outlive the guard.
 */
#include "core/navigation/stored_route_guard.h"

#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

StoredRouteGuard::StoredRouteGuard(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

bool StoredRouteGuard::hasTrustedActiveBootstrap() const
{
    return BootstrapRouteGuard::hasTrustedActiveBootstrap(_prefs);
}

bool StoredRouteGuard::hasRoutableSignedInAccount() const
{
    return BootstrapRouteGuard::hasRoutableSignedInAccount(_prefs);
}

void StoredRouteGuard::clearStaleSignIn(bool clearSecureSession)
{
    // The redirect cannot wait, so the stored flags may still be set when this returns. The signal
    // at the end of the clearing makes the router look again.
    startDetached(BootstrapRouteGuard::clearStaleSignIn(_prefs, clearSecureSession), QStringLiteral("route_guard"));
}

bool StoredRouteGuard::hasRecoverableCustomerSession() const
{
    return BootstrapRouteGuard::hasRecoverableCustomerSession(_prefs);
}

bool StoredRouteGuard::isStoredGuestVisit() const
{
    return BootstrapRouteGuard::isStoredGuestVisit(_prefs);
}

bool StoredRouteGuard::mustChangePassword() const
{
    return _prefs.getBoolValue(SessionKeys::mustChangePassword);
}

} // namespace zelmor
