#pragma once

#include "core/navigation/app_router.h"

#include <functional>

namespace zelmor {

class SharedPrefsStorageService;

// The redirect's view of the stored sign-in, read from the preferences. The routable-account
// test and the stale sign-in clearing come from the account scopes and session state; until
// they are set, no stored account counts as routable and nothing is cleared.
class StoredRouteGuard final : public RouteGuard
{
public:
    explicit StoredRouteGuard(SharedPrefsStorageService &prefs);

    void setRoutableSignedInAccount(std::function<bool()> test) { _routable = std::move(test); }
    void setClearStaleSignIn(std::function<void(bool clearSecureSession)> clear) { _clear = std::move(clear); }

    bool hasTrustedActiveBootstrap() const override;
    bool hasRoutableSignedInAccount() const override { return _routable && _routable(); }
    bool hasRecoverableCustomerSession() const override;
    bool isStoredGuestVisit() const override;
    bool mustChangePassword() const override;
    void clearStaleSignIn(bool clearSecureSession) override
    {
        if (_clear)
            _clear(clearSecureSession);
    }

private:
    SharedPrefsStorageService &_prefs;
    std::function<bool()> _routable;
    std::function<void(bool)> _clear;
};

} // namespace zelmor
