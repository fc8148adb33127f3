#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

namespace zelmor {

enum class ClientErrorReportResult {
    sent,
    queued,
    skippedPolicyUnavailable,
    skippedPolicyDisabled,
    skippedEndpointUnavailable,
    skippedRateLimited,
    skippedServerDenied,
    skippedQueueDisabled,
};

// Reports unexpected errors to the customer server (ClientErrorReporterImpl). Registered in the
// service locator under this type; start-up and the guarded zone use it only once registered.
class ClientErrorReporter
{
public:
    // Answers the reporter, or throws when there is none.
    using Source = std::function<std::shared_ptr<ClientErrorReporter>()>;

    virtual ~ClientErrorReporter() = default;

    virtual QCoro::Task<ClientErrorReportResult> captureError(
        std::exception_ptr error, QStringList stack, bool fatal, QString source, QString context = {}, QString library = {})
        = 0;
    // Hooks the framework's and the platform's error callbacks; once per process.
    virtual void installGlobalHandlers() = 0;
    // Re-sends queued reports; the number sent.
    virtual QCoro::Task<int> flushPending() = 0;

    // Runs one report behind a process-wide busy flag: while one runs, another is dropped,
    // and errors of the report itself are swallowed.
    static void safely(std::function<QCoro::Task<>()> report);

    // Where reportErrorInBackground sends, for the whole process; the composition root installs
    // it. `source` is asked at each report, so installing does not build the reporter.
    static void install(Source source);
};

// Reports `error` (with the current stack) through the installed reporter, without waiting; a
// failed report is ignored: the error was handled where it happened. With no reporter to send
// through, the error is logged as critical under "zelmor.report" instead.
void reportErrorInBackground(std::exception_ptr error, const QString &source, bool fatal = false);

} // namespace zelmor
