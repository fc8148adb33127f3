#include "core/reporting/client_error_reporter.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"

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

// Holds the reporter while its report runs.
QCoro::Task<> send(std::shared_ptr<ClientErrorReporter> reporter, std::exception_ptr error, QStringList stack, bool fatal, QString source)
{
    co_await reporter->captureError(error, std::move(stack), fatal, std::move(source));
}
} // namespace

void ClientErrorReporter::safely(std::function<QCoro::Task<>()> report)
{
    if (g_reporting)
        return;
    // runGuarded never throws, so it can run detached without the zone.
    runGuarded(std::move(report));
}

void reportErrorInBackground(std::exception_ptr error, const QString &source, bool fatal)
{
    if (!sl().isRegistered<ClientErrorReporter>())
        return;
    startDetachedIgnoringErrors(send(sl().get<ClientErrorReporter>(), error, GuardedZone::captureStack(), fatal, source));
}

} // namespace zelmor
