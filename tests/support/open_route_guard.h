#pragma once

#include "core/navigation/app_router.h"

namespace zelmor::testing {

// A signed-in user on a trusted server: every route may be shown.
class OpenRouteGuard final : public RouteGuard
{
public:
    [[nodiscard]] bool hasTrustedActiveBootstrap() const override { return true; }
    [[nodiscard]] bool hasRoutableSignedInAccount() const override { return true; }
    [[nodiscard]] bool hasRecoverableCustomerSession() const override { return true; }
    [[nodiscard]] bool isStoredGuestVisit() const override { return false; }
    [[nodiscard]] bool mustChangePassword() const override { return false; }
    void clearStaleSignIn(bool) override { }
};

} // namespace zelmor::testing
