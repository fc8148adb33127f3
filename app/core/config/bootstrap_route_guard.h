#pragma once

#include <QCoroTask>

namespace zelmor {

class SharedPrefsStorageService;

// Storage-only tests of whether the active server is trusted and whether a stored sign-in may
// still enter, and the clearing of the active server record.
class BootstrapRouteGuard
{
public:
    static bool hasTrustedActiveBootstrap(const SharedPrefsStorageService &prefs);
    static bool isStoredGuestVisit(const SharedPrefsStorageService &prefs);
    static bool hasRecoverableCustomerSession(const SharedPrefsStorageService &prefs);
    // Forgets the active server record; accounts and sessions stay.
    static QCoro::Task<> clearActiveBootstrap(SharedPrefsStorageService &prefs);
    // The routable-account test and the stale sign-in clearing belong with the account scopes
    // and the session state; they are added there.
};

} // namespace zelmor
