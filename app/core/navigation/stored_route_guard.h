#pragma once

#include "core/navigation/app_router.h"

namespace zelmor {

class SharedPrefsStorageService;

// The redirect's view of the stored sign-in, read from the preferences.
class StoredRouteGuard final : public RouteGuard
{
public:
    explicit StoredRouteGuard(SharedPrefsStorageService &prefs);

    bool hasTrustedActiveBootstrap() const override;
    bool hasRoutableSignedInAccount() const override;
    bool hasRecoverableCustomerSession() const override;
    bool isStoredGuestVisit() const override;
    bool mustChangePassword() const override;
    void clearStaleSignIn(bool clearSecureSession) override;

private:
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
