#pragma once

#include <QCoroTask>

#include <functional>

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
    // A completed sign-in whose session can still be brought back and whose stored profile of
    // the active server may enter. Unreadable data answers false.
    static bool hasRoutableSignedInAccount(const SharedPrefsStorageService &prefs);
    // Ends a stored sign-in that may no longer enter; profiles, scopes and the active server stay.
    // With `clearSecureSession` false the secure session keys stay (the flags still go).
    static QCoro::Task<> clearStaleSignIn(std::reference_wrapper<SharedPrefsStorageService> prefs, bool clearSecureSession = true);
    // The stored sign-in claims a session whose secrets are gone (a key store that keeps them in
    // memory only, or lost them): neither the access nor the refresh token can be read. An
    // unreadable store answers false: it may still hold them.
    static QCoro::Task<bool> storedSessionLost(std::reference_wrapper<SharedPrefsStorageService> prefs);
    // Forgets the active server record; accounts and sessions stay.
    static QCoro::Task<> clearActiveBootstrap(std::reference_wrapper<SharedPrefsStorageService> prefs);

private:
    static QCoro::Task<> clearStoredSignIn(std::reference_wrapper<SharedPrefsStorageService> prefs, bool clearSecureSession);
};

} // namespace zelmor
