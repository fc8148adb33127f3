#include "core/reporting/client_error_reporter.h"

#include "core/async/async.h"

namespace zelmor {

namespace {
bool g_reporting = false;

QCoro::Task<> runGuarded(std::function<QCoro::Task<>()> report)
{
    g_reporting = true;
    try {
        co_await report();
    } catch (...) {
        // A failing report must not feed the handler that called it.
    }
    g_reporting = false;
}
} // namespace

void ClientErrorReporter::safely(std::function<QCoro::Task<>()> report)
{
    if (g_reporting)
        return;
    // runGuarded never throws, so it can run detached without the zone.
    runGuarded(std::move(report));
}

} // namespace zelmor
