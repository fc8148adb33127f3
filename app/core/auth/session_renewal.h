#pragma once

#include <QCoroTask>

#include <memory>

namespace zelmor {

class SessionRefresher;

enum class SessionRenewalOutcome {
    renewed, // a new session is stored (or a refusal crossed a renewal that had just succeeded)
    refused, // the server refused for good, or the refreshed account may no longer enter
    unreachable, // nothing decided: no account, no repository, a network or retryable failure
};

// One process-wide, single-flight renewal of the customer session: concurrent callers share one
// refresh request and one outcome. Throws only StateError, when no refresher is attached.
class SessionRenewal
{
public:
    static constexpr qint64 crossingWindowMs = 30'000;

    // The account layer's refresher; the composition attaches it once, before any request can
    // meet a 401. Null detaches (tests).
    static void attach(std::shared_ptr<SessionRefresher> refresher);
    static QCoro::Task<SessionRenewalOutcome> renew();
    // A renewal succeeded less than 30 s ago: a refusal now most likely spent a refresh token
    // that renewal had already replaced.
    static bool renewedRecently();
    // Forgets the remembered success (tests).
    static void resetForTests();
};

} // namespace zelmor
