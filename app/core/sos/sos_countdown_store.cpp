/*
 * Keeps one SOS countdown as three preference keys and judges its state against a time the caller
 * passes in. ensureActive() asks readActive() first and writes the keys only when that gives
 * nothing; clear() takes them back.
 */
#include "core/sos/sos_countdown_store.h"

#include "core/helper/iso_time.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

bool SosCountdownState::isExpired(const QDateTime &now) const
{
    return !(deadline > now);
}

qint64 SosCountdownState::remainingSeconds(const QDateTime &now) const
{
    const qint64 ms = now.msecsTo(deadline);
    // Without this, a deadline 3000 ms past would give -2.
    if (ms <= 0)
        return 0;
    // Exact seconds stay as they are: 4000 ms gives 4999 / 1000 = 4.
    return (ms + 999) / 1000;
}

bool SosCountdownState::isStale(const QDateTime &now) const
{
    // Exactly 5000 ms past is not yet stale; 5001 ms is.
    return deadline.msecsTo(now) > staleAfterMs;
}

SosCountdownStore::SosCountdownStore(SharedPrefsStorageService &prefs, Clock &clock)
    : _prefs(prefs)
    , _clock(clock)
{ }

std::optional<SosCountdownState> SosCountdownStore::readActive() const
{
    if (!_prefs.getBoolValue(activeKey))
        return std::nullopt;
    const auto started = parseIsoDateTime(_prefs.getStringValue(startedKey));
    const auto deadline = parseIsoDateTime(_prefs.getStringValue(deadlineKey));
    if (!started || !deadline)
        return std::nullopt;
    return SosCountdownState { deadline->toUTC(), started->toUTC() };
}

QCoro::Task<SosCountdownState> SosCountdownStore::ensureActive(qint64 durationMs)
{
    // An expired countdown also counts here, and `durationMs` is then ignored; only clear() makes
    // room for a new one.
    if (auto running = readActive())
        co_return SosCountdownState(*running);
    const QDateTime now = _clock.nowUtc();
    const SosCountdownState fresh { now.addMSecs(durationMs), now };
    co_await _prefs.setBoolValue(activeKey, true);
    co_await _prefs.setStringValue(startedKey, toIsoUtc(fresh.started));
    co_await _prefs.setStringValue(deadlineKey, toIsoUtc(fresh.deadline));
    co_return SosCountdownState(fresh);
}

QCoro::Task<> SosCountdownStore::clear()
{
    // Once the flag is down, readActive() gives none, even while the times are still stored.
    co_await _prefs.setBoolValue(activeKey, false);
    co_await _prefs.removeKey(startedKey);
    co_await _prefs.removeKey(deadlineKey);
}

} // namespace zelmor
