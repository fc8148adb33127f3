/*
 * Turns timestamps of recent socket failures, reconnects and media failures into pacing answers.
 * The record calls append monotonic times to lists; the decision calls prune a list to its window,
 * count what is left and pick a delay. Both sides share one quality state: too many entries in a
 * window mark it low, which tightens later decisions, while a success, a network change or the end
 * of the hold puts it back online. A decision does not record the attempt it allows, so the caller
 * must report what it then did.
 */
#include "core/network/client_operation_guardrails.h"

#include <algorithm>

namespace zelmor {

QString clientConnectivityQualityName(ClientConnectivityQuality quality)
{
    switch (quality) {
    case ClientConnectivityQuality::online:
        return QStringLiteral("online");
    case ClientConnectivityQuality::lowConnectivity:
        return QStringLiteral("lowConnectivity");
    case ClientConnectivityQuality::offline:
        return QStringLiteral("offline");
    }
    return {};
}

namespace {

// Keeps the times that are less than `windowMs` old, or at most `windowMs` old when `inclusive`.
void prune(QList<qint64> &times, qint64 now, qint64 windowMs, bool inclusive)
{
    times.removeIf([&](qint64 at) { return inclusive ? now - at > windowMs : now - at >= windowMs; });
}

} // namespace

ClientOperationGuardrails::ClientOperationGuardrails(Clock &clock)
    : _clock(clock)
{ }

ClientConnectivityQuality ClientOperationGuardrails::quality()
{
    // No timer drives this return: it happens when a caller asks after the hold has run out. Each
    // new mark restarts the hold.
    if (_quality == ClientConnectivityQuality::lowConnectivity && _lowConnectivityMs
        && nowMs() - *_lowConnectivityMs >= lowConnectivityHoldMs) {
        _quality = ClientConnectivityQuality::online;
        // Up to two failures from the last 45 s can still be held without having renewed the mark.
        // With them gone, three fresh ones are needed to go low again.
        _socketFailureTimes.clear();
    }
    return _quality;
}

ClientGuardrailDecision ClientOperationGuardrails::reconnectDecision()
{
    const bool low = quality() == ClientConnectivityQuality::lowConnectivity;
    // A reconnect exactly 120 s old still counts; one older does not.
    prune(_reconnectTimes, nowMs(), reconnectWindowMs, true);
    const int held = int(_reconnectTimes.size());
    const int limit = low ? 5 : 8;
    if (held < limit) {
        const qint64 delay = reconnectDelayForAttempt(held, low);
        return { true, delay == 0 ? QStringLiteral("reconnect_now") : QStringLiteral("reconnect_backoff_active"), delay, 10'000 };
    }
    // Past the limit the reconnect is still allowed, but waits 20 s. The mark below lowers the
    // limit from 8 to 5 for the next calls and restarts the hold.
    ++_reconnectLimitHits;
    markLowConnectivity(QStringLiteral("reconnect_attempt_limit"));
    return { true, QStringLiteral("reconnect_backoff_capped"), 20'000, 10'000 };
}

// Doubles from 2 s per attempt up to a cap. Attempts 1 to 5 wait 2, 4, 8, 15 and 15 s online, and
// 2, 4, 8, 16 and 20 s when low; attempt 0 goes at once.
qint64 ClientOperationGuardrails::reconnectDelayForAttempt(int attempt, bool low)
{
    if (attempt < 1)
        return 0;
    const int exponent = std::clamp(attempt - 1, 0, 4);
    return std::min<qint64>(2'000LL << exponent, low ? 20'000 : 15'000);
}

void ClientOperationGuardrails::recordReconnectScheduled()
{
    _reconnectTimes.append(nowMs());
}

void ClientOperationGuardrails::recordReconnectSucceeded()
{
    _reconnectTimes.clear();
    _socketFailureTimes.clear();
    backOnline();
}

void ClientOperationGuardrails::recordDisconnect()
{
    countSocketFailure(QStringLiteral("socket_disconnected"));
}

void ClientOperationGuardrails::recordSocketRequestFailed(bool timedOut)
{
    ++_socketRequestFailures;
    if (timedOut)
        ++_socketRequestTimeouts;
    countSocketFailure(timedOut ? QStringLiteral("socket_request_timeout") : QStringLiteral("socket_request_failed"));
}

void ClientOperationGuardrails::recordSocketRequestSucceeded()
{
    _socketFailureTimes.clear();
    _reconnectTimes.clear();
    backOnline();
}

void ClientOperationGuardrails::recordNetworkChanged()
{
    // Failures seen on the old link say nothing about the new one, so media history goes too. The
    // running totals and the last location time stay.
    _reconnectTimes.clear();
    _socketFailureTimes.clear();
    _mediaFailureTimes.clear();
    backOnline();
}

ClientGuardrailDecision ClientOperationGuardrails::mediaAttemptDecision(const QString &key)
{
    const bool low = quality() == ClientConnectivityQuality::lowConnectivity;
    auto &times = _mediaFailureTimes[key];
    prune(times, nowMs(), mediaFailureWindowMs, false);
    const int failures = int(times.size());
    // operator[] has just inserted a list for an unknown key, so an empty one is taken out again.
    // The remove leaves `times` dangling, which is why the count is copied first.
    if (times.isEmpty())
        _mediaFailureTimes.remove(key);
    if (failures < (low ? 2 : 3))
        return { true, QStringLiteral("media_attempt_allowed"), 0, 0 };
    ++_pacedMediaAttempts;
    markLowConnectivity(QStringLiteral("media_retry_guardrail"));
    return { true, QStringLiteral("media_retry_paced"), 3'000, 0 };
}

void ClientOperationGuardrails::recordMediaFailure(const QString &key, MediaFailureKind kind)
{
    const qint64 now = nowMs();
    auto &times = _mediaFailureTimes[key];
    times.append(now);
    if (kind == MediaFailureKind::producer)
        ++_producerFailures;
    else
        ++_consumerFailures;
    prune(times, now, mediaFailureWindowMs, false);
    // The third failure of one key within 60 s marks the state low. Keys count separately: two
    // failures on each of two keys do not.
    if (times.size() > 2)
        markLowConnectivity(QStringLiteral("media_retry_failure"));
}

void ClientOperationGuardrails::recordMediaSuccess(const QString &key)
{
    _mediaFailureTimes.remove(key);
    // One key's success lifts the state for all, but the socket failures stay listed, so a single
    // further one can mark it low again.
    backOnline();
}

ClientGuardrailDecision ClientOperationGuardrails::locationDecision(qint64 requestedIntervalMs)
{
    // The floor wins over a shorter request: asking for 5 000 ms gives 15 000 online and 60 000
    // when low, while 90 000 stays as asked. The first send passes at once.
    const qint64 floor = quality() == ClientConnectivityQuality::lowConnectivity ? 60'000 : 15'000;
    if (!_lastLocationSentMs || nowMs() - *_lastLocationSentMs >= std::max(requestedIntervalMs, floor))
        return { true, QStringLiteral("location_allowed"), 0, 0 };
    return { false, QStringLiteral("location_cadence_guardrail"), 0, 0 };
}

void ClientOperationGuardrails::recordLocationSent()
{
    _lastLocationSentMs = nowMs();
}

ClientOperationDiagnostics ClientOperationGuardrails::snapshot() const
{
    ClientOperationDiagnostics diagnostics;
    diagnostics.quality = _quality;
    diagnostics.reconnectAttemptsInWindow = int(_reconnectTimes.size());
    diagnostics.reconnectLimitHits = _reconnectLimitHits;
    diagnostics.socketRequestFailures = _socketRequestFailures;
    diagnostics.socketRequestTimeouts = _socketRequestTimeouts;
    diagnostics.producerFailures = _producerFailures;
    diagnostics.consumerFailures = _consumerFailures;
    diagnostics.pacedMediaAttempts = _pacedMediaAttempts;
    diagnostics.lowConnectivityAt = _lowConnectivityAt;
    diagnostics.lowConnectivityReason = _lowConnectivityReason;
    return diagnostics;
}

void ClientOperationGuardrails::countSocketFailure(const QString &reason)
{
    const qint64 now = nowMs();
    _socketFailureTimes.append(now);
    prune(_socketFailureTimes, now, socketFailureWindowMs, true);
    if (_socketFailureTimes.size() > 2)
        markLowConnectivity(reason);
}

void ClientOperationGuardrails::markLowConnectivity(const QString &reason)
{
    _quality = ClientConnectivityQuality::lowConnectivity;
    // The hold is measured on the monotonic clock, so a change of the wall clock cannot stretch or
    // cut it; the UTC time is for the diagnostics.
    _lowConnectivityMs = nowMs();
    _lowConnectivityAt = _clock.nowUtc();
    _lowConnectivityReason = reason;
}

void ClientOperationGuardrails::backOnline()
{
    // The time and reason of the last low spell stay, so a snapshot can still show them while
    // online.
    _quality = ClientConnectivityQuality::online;
}

} // namespace zelmor
