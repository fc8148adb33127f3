#pragma once

#include "core/time/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// A running SOS countdown.
struct SosCountdownState
{
    QDateTime deadline; // UTC
    QDateTime started; // UTC

    // The deadline is not after `now`.
    [[nodiscard]] bool isExpired(const QDateTime &now) const;
    // Whole seconds left, rounded up (1 ms gives 1, 1001 ms gives 2); 0 once expired.
    [[nodiscard]] qint64 remainingSeconds(const QDateTime &now) const;
    // The deadline passed more than `staleAfterMs` ago: the countdown was left behind (the
    // client was closed or crashed) and must not raise an SOS without a fresh cancel window.
    [[nodiscard]] bool isStale(const QDateTime &now) const;
    static constexpr qint64 staleAfterMs = 5000;
    bool operator==(const SosCountdownState &) const = default;
};

// Keeps the one running SOS countdown in the preferences, so that it survives a restart of the
// application. Created where it is used.
class SosCountdownStore
{
public:
    static inline const QString activeKey = QStringLiteral("sos_countdown_active");
    static inline const QString startedKey = QStringLiteral("sos_countdown_started_utc");
    static inline const QString deadlineKey = QStringLiteral("sos_countdown_deadline_utc");

    explicit SosCountdownStore(SharedPrefsStorageService &prefs, Clock &clock = Clock::instance());

    // The stored countdown, expired or not; none unless it is marked active and both times read.
    [[nodiscard]] std::optional<SosCountdownState> readActive() const;
    // The running countdown (its deadline stays), else a new one from now.
    QCoro::Task<SosCountdownState> ensureActive(qint64 durationMs);
    QCoro::Task<> clear();

private:
    SharedPrefsStorageService &_prefs;
    Clock &_clock;
};

} // namespace zelmor
