/*
 * Checks the stored session at start, on ticks and on return to the foreground, and asks
 * SessionRenewal for a new one when its expiry is near. Both renewal paths share _renewing, so a
 * second attempt ends at once while the first awaits, and one retry slot, whose id is 0 when free.
 * Until start() sets _prefs, both paths return without renewing. Work runs as detached coroutines,
 * so callers on timers don't wait for it.
 */
#include "core/auth/session_keeper.h"

#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/auth/session_refresher.h"
#include "core/auth/session_renewal.h"
#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

SessionKeeper &SessionKeeper::instance()
{
    static SessionKeeper keeper;
    return keeper;
}

void SessionKeeper::attach(std::shared_ptr<SessionRefresher> refresher)
{
    _refresher = std::move(refresher);
}

void SessionKeeper::start(SharedPrefsStorageService &prefs)
{
    if (_ticker)
        return;
    _prefs = &prefs;
    _ticker = std::make_unique<Ticker>(
        Clock::instance(), tickMs, nullptr, [this] { startDetached(renewIfDueSoon(), QStringLiteral("session_keeper")); });
    // Checked now too, so a session already near its expiry doesn't wait for a tick.
    startDetached(renewIfDueSoon(), QStringLiteral("session_keeper"));
    startDetached(refreshPolicy(), QStringLiteral("session_keeper"));
}

bool SessionKeeper::isDueSoon(const SharedPrefsStorageService &prefs)
{
    if (!prefs.getBoolValue(SessionKeys::apiSessionPresent) || !prefs.getBoolValue(SessionKeys::apiRefreshSessionPresent))
        return false;
    const auto expiry = parseIsoDateTime(prefs.getStringValue(SessionKeys::apiSessionExpiresAt));
    if (!expiry)
        return false;
    // The limit itself counts as due, and so does a past expiry: at 12:00:00 UTC, 12:10:00 is due
    // and 12:10:01 is not.
    return !(expiry->toUTC() > Clock::instance().nowUtc().addSecs(dueWithinSecs));
}

QCoro::Task<> SessionKeeper::renewIfDueSoon()
{
    if (!_prefs || _renewing)
        co_return;
    if (!isDueSoon(*_prefs))
        co_return;
    // Set before the await, because ticks and timers can call in while this coroutine is
    // suspended.
    _renewing = true;
    SessionRenewalOutcome outcome = SessionRenewalOutcome::unreachable;
    try {
        outcome = co_await SessionRenewal::renew();
    } catch (const StateError &) {
        // Nothing attached to renew with: no retry would help.
        _renewing = false;
        throw;
    } catch (...) { }
    // A refusal takes the retry path as well; that retry tests the stored flags and the expiry
    // again.
    if (outcome == SessionRenewalOutcome::renewed)
        cancelRetry();
    else
        scheduleRetry();
    _renewing = false;
}

void SessionKeeper::cancelRetry()
{
    // The id belongs to the clock that issued it, so that clock is remembered and asked to cancel.
    if (_retryTimer && _retryClock)
        _retryClock->cancel(_retryTimer);
    _retryTimer = 0;
}

void SessionKeeper::scheduleRetry()
{
    if (_retryTimer)
        return;
    _retryClock = &Clock::instance();
    _retryTimer = _retryClock->schedule(retryMs, nullptr, [this] {
        // Freed first: if this attempt fails, scheduleRetry would otherwise find the slot taken
        // and arm nothing.
        _retryTimer = 0;
        startDetached(renewIfDueSoon(), QStringLiteral("session_keeper"));
    });
}

void SessionKeeper::armImmediateRenewal()
{
    // Replaces a pending retry that would test the expiry; the new one renews however far off the
    // expiry is.
    cancelRetry();
    _retryClock = &Clock::instance();
    _retryTimer = _retryClock->schedule(retryMs, nullptr, [this] {
        _retryTimer = 0;
        startDetached(renewNow(), QStringLiteral("session_keeper"));
    });
}

QCoro::Task<> SessionKeeper::renewSoon()
{
    if (!_prefs)
        co_return;
    armImmediateRenewal();
}

QCoro::Task<> SessionKeeper::renewNow()
{
    if (!_prefs || _renewing || !_prefs->getBoolValue(SessionKeys::apiRefreshSessionPresent))
        co_return;
    _renewing = true;
    SessionRenewalOutcome outcome = SessionRenewalOutcome::unreachable;
    try {
        outcome = co_await SessionRenewal::renew();
    } catch (const StateError &) {
        _renewing = false;
        throw;
    } catch (...) { }
    // Failure arms this same path again; the chain ends with a success or once the refresh flag is
    // no longer stored.
    if (outcome == SessionRenewalOutcome::renewed)
        cancelRetry();
    else
        armImmediateRenewal();
    _renewing = false;
}

void SessionKeeper::onResumed()
{
    startDetached(renewIfDueSoon(), QStringLiteral("session_keeper"));
    startDetached(refreshPolicy(), QStringLiteral("session_keeper"));
}

QCoro::Task<> SessionKeeper::refreshPolicy()
{
    // The local copy keeps the refresher alive across the await even if attach() replaces it.
    const std::shared_ptr<SessionRefresher> refresher = _refresher;
    if (!refresher)
        throw StateError(QStringLiteral("The session keeper has no refresher attached"));
    try {
        co_await refresher->refreshCustomerPolicy();
    } catch (...) { }
}

void SessionKeeper::resetForTests()
{
    cancelRetry();
    _ticker.reset();
    _renewing = false;
    _prefs = nullptr;
}

} // namespace zelmor
