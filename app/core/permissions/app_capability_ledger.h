#pragma once

#include "core/permissions/app_permissions_controller.h"

#include <QList>

namespace zelmor {

// What the features page reads: what the operator lets this account do, and what changed since
// the user last looked. The composition fills it from the capability ledger.
class CapabilityStatusSource
{
public:
    virtual ~CapabilityStatusSource() = default;
    // One status per catalogue capability, in catalogue order.
    virtual QList<AppCapabilityStatus> statuses() = 0;
    virtual void markSeen() = 0;
};

// The capability ledger on the app's preferences.
class LedgerCapabilityStatusSource final : public CapabilityStatusSource
{
public:
    explicit LedgerCapabilityStatusSource(std::shared_ptr<SharedPrefsStorageService> prefs);
    QList<AppCapabilityStatus> statuses() override;
    void markSeen() override;

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
};

} // namespace zelmor
