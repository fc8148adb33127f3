/*
 * Connects the features page's source interface to the capability ledger: statuses() reads the
 * preferences afresh on each call, while markSeen() starts its writes and returns without waiting
 * for them.
 */
#include "core/permissions/app_capability_ledger.h"

#include "core/async/async.h"
#include "core/time/clock.h"

namespace zelmor {

LedgerCapabilityStatusSource::LedgerCapabilityStatusSource(std::shared_ptr<SharedPrefsStorageService> prefs)
    : _prefs(std::move(prefs))
{ }

QList<AppCapabilityStatus> LedgerCapabilityStatusSource::statuses()
{
    return AppCapabilityLedger::statuses(*_prefs);
}

void LedgerCapabilityStatusSource::markSeen()
{
    startDetached(AppCapabilityLedger::instance().markSeen(*_prefs, Clock::instance()), QStringLiteral("app_features"));
}

} // namespace zelmor
