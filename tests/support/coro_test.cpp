/*
 * Pumps the Qt event loop until a condition holds or real time runs out.
 */
#include "coro_test.h"

#include "core/database/local_database.h"
#include "core/network/http_client.h"

namespace zelmor::testing {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again, since the condition may have come true in the last pass before the deadline.
    return done();
}

bool waitForNothingUnderWay(int timeoutMs)
{
    return waitUntil([] { return LocalDatabase::suspendedOnJobs() == 0 && HttpClient::requestsUnderWayAnywhere() == 0; }, timeoutMs);
}

} // namespace zelmor::testing
