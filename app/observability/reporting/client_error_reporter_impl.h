#pragma once

#include "core/helper/errors/errors.h"
#include "core/reporting/client_error_reporter.h"
#include "core/time/clock.h"
#include "observability/cli_002/cli_002_incident_observability_policy.h"
#include "security/cli_002/cli_002_observability_abuse_guard.h"

#include <QJsonObject>

#include <memory>

namespace zelmor {

class ClientAuditActionReporter;
class HttpClient;
class SharedPrefsStorageService;

// An error of the UI framework (a QML or Qt critical message) as the global handler sees it.
class FrameworkError : public ZelmorException
{
public:
    using ZelmorException::ZelmorException;
};

struct FrameworkErrorDetails
{
    QString message;
    QString context; // where it happened ("file:line"), when known
    QString library; // the logging category
};

// 32-bit FNV-1a over the UTF-8 bytes, 8 lower-case hex digits.
QString fnv1aFingerprint(const QString &text);
// "timeout", "format", "state", "argument", the framework word, or "unhandled_exception".
QString clientErrorClassWord(const std::exception_ptr &error);

// Turns errors into short records with fingerprints and counts only: no message or stack text
// leaves the device.
class ClientErrorReporterImpl final : public ClientErrorReporter
{
public:
    static inline const QString frameworkSource = QStringLiteral("qt_framework");
    static inline const QString frameworkClassWord = QStringLiteral("qt");

    ClientErrorReporterImpl(std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs,
        std::shared_ptr<ClientAuditActionReporter> audit, Clock &clock = Clock::instance());
    ~ClientErrorReporterImpl() override;

    QCoro::Task<ClientErrorReportResult> captureError(
        std::exception_ptr error, QStringList stack, bool fatal, QString source, QString context = {}, QString library = {}) override;
    QCoro::Task<ClientErrorReportResult> captureFrameworkError(FrameworkErrorDetails details);
    void installGlobalHandlers() override;
    QCoro::Task<int> flushPending() override;

    [[nodiscard]] bool handlersInstalled() const { return _handlersInstalled; }
    [[nodiscard]] const Cli002ObservabilityAbuseGuard &abuseGuard() const { return _guard; }

    QJsonObject buildRecord(const std::exception_ptr &error, const QStringList &stack, bool fatal, const QString &source,
        const QString &context, const QString &library) const;

private:
    void recordUpload(bool queued);

    std::shared_ptr<HttpClient> _http;
    SharedPrefsStorageService &_prefs;
    std::shared_ptr<ClientAuditActionReporter> _audit;
    Clock &_clock;
    Cli002ObservabilityAbuseGuard _guard;
    bool _handlersInstalled = false;
};

} // namespace zelmor
