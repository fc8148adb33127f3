#pragma once

#include "core/time/clock.h"

#include <QCoroTask>

#include <memory>

namespace zelmor {

class SessionRefresher;
class SharedPrefsStorageService;

// Keeps the customer session alive while the app runs: renews a session that expires within
// 600 s (checked every 120 s), retries a failed renewal after 20 s, renews 20 s after a 401 that
// renewal did not fix, and reloads the customer configuration on return to the foreground.
class SessionKeeper
{
public:
    static constexpr qint64 tickMs = 120'000;
    static constexpr qint64 dueWithinSecs = 600;
    static constexpr qint64 retryMs = 20'000;

    static SessionKeeper &instance();

    // The account layer's refresher for the policy reload, attached once by the composition;
    // renewals go through SessionRenewal, which has its own. Null detaches (tests).
    void attach(std::shared_ptr<SessionRefresher> refresher);
    // Once per process; later calls do nothing.
    void start(SharedPrefsStorageService &prefs);
    QCoro::Task<> renewIfDueSoon();
    static bool isDueSoon(const SharedPrefsStorageService &prefs);
    void onResumed();
    // Throws StateError when no refresher is attached.
    QCoro::Task<> refreshPolicy();
    // After a 401 that renewal did not fix while a refresh token is kept.
    QCoro::Task<> renewSoon();

    [[nodiscard]] bool isStarted() const { return _prefs != nullptr; }
    [[nodiscard]] bool hasRetryPending() const { return _retryTimer != 0; }
    // Back to not started, timers cancelled (tests).
    void resetForTests();

private:
    SessionKeeper() = default;
    void scheduleRetry();
    void armImmediateRenewal();
    QCoro::Task<> renewNow();
    void cancelRetry();

    std::unique_ptr<Ticker> _ticker;
    TimerId _retryTimer = 0;
    Clock *_retryClock = nullptr;
    bool _renewing = false;
    SharedPrefsStorageService *_prefs = nullptr;
    std::shared_ptr<SessionRefresher> _refresher;
};

} // namespace zelmor
