#include "core/reporting/client_error_reporter.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"

#include <QLoggingCategory>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcReport, "zelmor.report")

bool g_reporting = false;

ClientErrorReporter::Source &installedSource()
{
    static ClientErrorReporter::Source source;
    return source;
}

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

void ClientErrorReporter::install(Source source)
{
    installedSource() = std::move(source);
}

void reportErrorInBackground(std::exception_ptr error, const QString &source, bool fatal)
{
    // The program always installs a reporter; without one (tests of single parts) the error is
    // logged loudly, never dropped.
    QString missing = QStringLiteral("no error reporter installed");
    std::shared_ptr<ClientErrorReporter> reporter;
    if (const auto &reporterSource = installedSource()) {
        try {
            reporter = reporterSource();
        } catch (...) {
            missing = errorText(std::current_exception());
        }
    }
    if (!reporter) {
        qCCritical(lcReport).noquote() << QStringLiteral("Error not reported (%1) from %2: %3").arg(missing, source, errorText(error));
        return;
    }
    startDetachedIgnoringErrors(send(std::move(reporter), error, GuardedZone::captureStack(), fatal, source));
}

} // namespace zelmor
