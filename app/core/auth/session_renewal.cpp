/*
 * Runs the renewal request through one SingleFlight and turns its result or exception into an
 * outcome. The flight, the refresher and the time of the last success are function-local statics,
 * shared by all callers. That time lets a refusal arriving just after a success count as renewed.
 */
#include "core/auth/session_renewal.h"

#include "core/async/async.h"
#include "core/auth/session_refresher.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/helper/errors/errors.h"
#include "core/time/clock.h"

#include <optional>

namespace zelmor {

namespace {

SingleFlight<SessionRenewalOutcome> &inFlight()
{
    static SingleFlight<SessionRenewalOutcome> flight;
    return flight;
}

std::shared_ptr<SessionRefresher> &attached()
{
    static std::shared_ptr<SessionRefresher> refresher;
    return refresher;
}

std::optional<qint64> &lastSuccessMs()
{
    static std::optional<qint64> last;
    return last;
}

QCoro::Task<SessionRenewalOutcome> runRenewal()
{
    // Kept for the whole request, whatever is attached meanwhile.
    const std::shared_ptr<SessionRefresher> refresher = attached();
    // Thrown outside the try, since the catch-all below would turn it into unreachable.
    if (!refresher)
        throw StateError(QStringLiteral("Session renewal has no refresher attached"));
    try {
        const std::optional<bool> mayEnter = co_await refresher->refreshSession();
        if (!mayEnter)
            co_return SessionRenewalOutcome::unreachable;
        if (*mayEnter) {
            lastSuccessMs() = Clock::instance().monotonicMs();
            co_return SessionRenewalOutcome::renewed;
        }
        co_return SessionRenewalOutcome::refused;
    } catch (const AccountRepositoryException &e) {
        // Tested before the crossing window, so a retryable failure stays unreachable even just
        // after a success.
        if (e.retryable() && !e.terminal())
            co_return SessionRenewalOutcome::unreachable;
        // With a success at 100000 ms, a terminal refusal at 129999 ms gives renewed, and at
        // 130000 ms refused.
        if (SessionRenewal::renewedRecently())
            co_return SessionRenewalOutcome::renewed;
        co_return e.terminal() ? SessionRenewalOutcome::refused : SessionRenewalOutcome::unreachable;
    } catch (...) {
        co_return SessionRenewalOutcome::unreachable;
    }
}

} // namespace

void SessionRenewal::attach(std::shared_ptr<SessionRefresher> refresher)
{
    attached() = std::move(refresher);
}

QCoro::Task<SessionRenewalOutcome> SessionRenewal::renew()
{
    // Named before the await, as a lambda temporary inside a co_await is destroyed twice by GCC
    // 12.
    std::function<QCoro::Task<SessionRenewalOutcome>()> start = [] { return runRenewal(); };
    auto shared = inFlight().run(start);
    co_return co_await shared;
}

bool SessionRenewal::renewedRecently()
{
    const auto last = lastSuccessMs();
    return last && Clock::instance().monotonicMs() - *last < crossingWindowMs;
}

void SessionRenewal::resetForTests()
{
    lastSuccessMs().reset();
}

} // namespace zelmor
