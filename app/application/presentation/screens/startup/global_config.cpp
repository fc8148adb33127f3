#include "application/presentation/screens/startup/global_config.h"

#include "core/account_scope/account_log.h"
#include "core/account_scope/session_keys.h"
#include "core/auth/session_state.h"
#include "core/config/client_platform.h"
#include "core/di/service_locator.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/services/accessory_control_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

QCoro::Task<> GlobalConfig::initConfig(RegisterServices registerServices, StartupStepListener step)
{
    step(QStringLiteral("loading its parts"));
    co_await registerServices();

    step(QStringLiteral("reading what is saved on this device"));
    co_await clearStoredSignInThatCannotEnter(prefs());

    step(QStringLiteral("setting the screen up"));
    // A desktop window has no preferred orientation to ask for.
}

QCoro::Task<> GlobalConfig::clearStoredSignInThatCannotEnter(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    // Signed-in flags outlive a key store that keeps secrets in memory only: without a token the
    // talk page would open on a session nobody can use.
    if (co_await BootstrapRouteGuard::storedSessionLost(prefs)) {
        qCInfo(lcAccount) << "The stored session's secrets are gone: signing out";
        SessionState::instance().noteSessionEnded();
        co_await BootstrapRouteGuard::clearStaleSignIn(prefs, true);
        co_return;
    }
    // The secure session stays: a later sign-in of the same account can still use its refresh.
    if (prefs.get().getBoolValue(SessionKeys::isUserLogin) && !BootstrapRouteGuard::hasRoutableSignedInAccount(prefs))
        co_await BootstrapRouteGuard::clearStaleSignIn(prefs, false);
}

QCoro::Task<> GlobalConfig::initDeferred()
{
    co_await AccessoryControlService::instance().init();
    co_await WhatKindOfDevice::current();
}

} // namespace zelmor
