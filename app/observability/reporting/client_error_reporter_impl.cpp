/*
 * Turns exceptions and Qt log messages into records of class words, counts and hashes, and hands
 * them to the shared delivery, which sends or queues them. Framework messages arrive in a
 * process-wide handler, hop to the UI thread and then take the same captureError path as caught
 * exceptions. There the policy, the session and the rate guard are asked in that order. The
 * handler finds its reporter through a global pointer, set by installGlobalHandlers and cleared by
 * the destructor. flushPending replays queued reports.
 */
#include "observability/reporting/client_error_reporter_impl.h"

#include "build_settings.h"
#include "core/async/async.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/client_platform.h"
#include "core/helper/errors/errors.h"
#include "core/network/http_client.h"
#include "core/network/offline_payload_queue.h"
#include "observability/cli_001/cli_001_reporting_policy.h"
#include "observability/reporting/client_audit_action_reporter.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include <QCoreApplication>
#include <QPointer>

#include <functional>
#include <typeinfo>

namespace zelmor {

namespace {

// Not owned. Null until a reporter installs itself and again once that reporter is destroyed; the
// handler then only forwards messages.
ClientErrorReporterImpl *g_installed = nullptr;
QtMessageHandler g_previousHandler = nullptr;

// Rethrows to reach the object behind the pointer; typeid on the reference then names the thrown
// class, not std::exception. The text depends on the compiler and only feeds fingerprints here.
QString typeNameOf(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromLatin1(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Order matters: the client's own categories are refused first, even when critical. Other critical
// messages pass whatever their category, warnings only from the QML and JS ones: a warning in
// "qt.qml.binding" passes, one in "qt.network" does not.
bool isFrameworkError(QtMsgType type, const QMessageLogContext &context)
{
    const QLatin1String category(context.category ? context.category : "");
    // The client's own categories log what the guarded zone already reports.
    if (category.startsWith(QLatin1String("zelmor")))
        return false;
    if (type == QtCriticalMsg)
        return true;
    if (type != QtWarningMsg)
        return false;
    return category == QLatin1String("qml") || category == QLatin1String("js") || category.startsWith(QLatin1String("qt.qml"));
}

QCoro::Task<> captureFramework(ClientErrorReporterImpl *reporter, FrameworkErrorDetails details)
{
    co_await reporter->captureFrameworkError(std::move(details));
}

void frameworkMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The framework's own presentation first: the console still shows everything.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    // Without an application object there is no UI thread to post to, so such a message is only
    // forwarded.
    if (!g_installed || !isFrameworkError(type, context) || !QCoreApplication::instance())
        return;
    // The context holds raw pointers meant for the duration of this call, so its texts are copied
    // before the work is queued.
    FrameworkErrorDetails details { message,
        context.file ? QStringLiteral("%1:%2").arg(QString::fromUtf8(context.file)).arg(context.line) : QString(),
        QString::fromLatin1(context.category ? context.category : "default") };
    // Messages arrive on any thread; reports are made on the UI thread only.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [details] {
            // Asked again, because the reporter may have been destroyed between posting and
            // running.
            if (!g_installed)
                return;
            ClientErrorReporterImpl *reporter = g_installed;
            ClientErrorReporter::safely(std::bind_front(&captureFramework, reporter, details));
        },
        Qt::QueuedConnection);
}

} // namespace

// The product wraps modulo 2^32, and zero padding keeps the width at 8. Empty text gives the start
// value, "811c9dc5".
QString fnv1aFingerprint(const QString &text)
{
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would flip the upper 24 bits too.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

QString clientErrorClassWord(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("unhandled_exception");
    // Handlers are tried from top to bottom, so a class must stand above any base of it listed
    // here. A plain std::runtime_error reaches the last one.
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException &) {
        return QStringLiteral("timeout");
    } catch (const FormatError &) {
        return QStringLiteral("format");
    } catch (const StateError &) {
        return QStringLiteral("state");
    } catch (const ArgumentError &) {
        return QStringLiteral("argument");
    } catch (const std::invalid_argument &) {
        return QStringLiteral("argument");
    } catch (const std::out_of_range &) {
        return QStringLiteral("argument");
    } catch (const FrameworkError &) {
        return ClientErrorReporterImpl::frameworkClassWord;
    } catch (...) {
        return QStringLiteral("unhandled_exception");
    }
}

ClientErrorReporterImpl::ClientErrorReporterImpl(
    std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs, std::shared_ptr<ClientAuditActionReporter> audit, Clock &clock)
    : _http(std::move(http))
    , _prefs(prefs)
    , _audit(std::move(audit))
    , _clock(clock)
    , _guard(clock)
{ }

ClientErrorReporterImpl::~ClientErrorReporterImpl()
{
    // The message handler itself stays installed; with the pointer cleared it only passes messages
    // on.
    if (g_installed == this)
        g_installed = nullptr;
}

QJsonObject ClientErrorReporterImpl::buildRecord(const std::exception_ptr &error, const QStringList &stack, bool fatal,
    const QString &source, const QString &context, const QString &library) const
{
    const QString stackText = stack.join(QLatin1Char('\n'));
    // One list entry may hold several lines, so frames are counted after joining and splitting:
    // the entries "a\nb" and "" make 2 frames.
    int frames = 0;
    for (const QString &line : stack.join(QLatin1Char('\n')).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            ++frames;
    // The error fingerprint covers type, text and stack, so one error reached by two paths gets
    // two values; the stack fingerprint covers the stack alone. The frame count is capped: 250
    // frames are recorded as 100.
    QJsonObject record {
        { QStringLiteral("schema_version"), QStringLiteral("client_error_report_v1") },
        { QStringLiteral("captured_at"), _clock.nowUtc().toString(Qt::ISODateWithMs) },
        { QStringLiteral("report_type"), QStringLiteral("client_error") },
        { QStringLiteral("severity"), fatal ? QStringLiteral("fatal") : QStringLiteral("error") },
        { QStringLiteral("source"), Cli001SensitiveDataGuard::sanitizeClassificationToken(source, QStringLiteral("unknown"), 48) },
        { QStringLiteral("error_class"), clientErrorClassWord(error) },
        { QStringLiteral("error_fingerprint"),
            fnv1aFingerprint(typeNameOf(error) + QLatin1Char('|') + errorText(error) + QLatin1Char('|') + stackText) },
        { QStringLiteral("stack_fingerprint"), fnv1aFingerprint(stackText) },
        { QStringLiteral("stack_frame_count"), std::min(frames, 100) },
        { QStringLiteral("endpoint_profile"), appEndpointProfileText(AppEndpointRegistry::resolveCurrent().profile) },
        { QStringLiteral("platform"), ClientPlatform::customerPlatform() },
        { QStringLiteral("app_version"), QString::fromLatin1(build::appVersion) },
    };
    if (!context.isEmpty())
        record.insert(QStringLiteral("context_code"), fnv1aFingerprint(context));
    if (!library.isEmpty())
        record.insert(QStringLiteral("library_code"), fnv1aFingerprint(library));
    return record;
}

// The arguments are taken by value because the coroutine still needs them after it has been
// suspended in the session check.
QCoro::Task<ClientErrorReportResult> ClientErrorReporterImpl::captureError(
    std::exception_ptr error, QStringList stack, bool fatal, QString source, QString context, QString library)
{
    const Cli002IncidentObservabilityDecision decision
        = Cli002IncidentObservabilityPolicy::evaluate(Cli001ReportingPolicy::storedConfig(_prefs));
    if (!decision.allowed) {
        if (decision.reason == QLatin1String("policy_disabled"))
            co_return ClientErrorReportResult::skippedPolicyDisabled;
        if (decision.reason == QLatin1String("endpoint_unavailable"))
            co_return ClientErrorReportResult::skippedEndpointUnavailable;
        co_return ClientErrorReportResult::skippedPolicyUnavailable;
    }
    if (!co_await Cli001ReportingPolicy::hasSession(_prefs))
        co_return ClientErrorReportResult::skippedPolicyUnavailable;

    const QJsonObject record = buildRecord(error, stack, fatal, source, context, library);
    // The stack is left out here, unlike in the record's error fingerprint, so the same error
    // coming from different paths shares one rate limit. Severity is part of the key, so fatal and
    // other reports are counted apart.
    const QString bucket = QStringList { record.value(QStringLiteral("source")).toString(),
        record.value(QStringLiteral("error_class")).toString(), fnv1aFingerprint(typeNameOf(error) + QLatin1Char('|') + errorText(error)),
        fatal ? QStringLiteral("fatal") : QStringLiteral("error") }
                               .join(QLatin1Char('|'));
    // Comes after the policy and session checks, so a report stopped by those does not count as an
    // attempt.
    if (!_guard.recordAttempt(bucket, fatal ? 2 : 1, decision.windowMs).allowed)
        co_return ClientErrorReportResult::skippedRateLimited;

    ReportDeliveryRequest request;
    request.path = decision.endpointPath;
    request.record = record;
    request.kind = OfflinePayloadKind::report;
    request.capacity = decision.maxOfflineItems;
    request.accountId = Cli001ReportingPolicy::activeAccountId(_prefs);
    switch (co_await ReportDelivery::deliver(_http, _prefs, _clock, std::move(request))) {
    case ReportDeliveryOutcome::sent:
        recordUpload(false);
        co_return ClientErrorReportResult::sent;
    case ReportDeliveryOutcome::denied:
        co_return ClientErrorReportResult::skippedServerDenied;
    case ReportDeliveryOutcome::queued:
        recordUpload(true);
        co_return ClientErrorReportResult::queued;
    case ReportDeliveryOutcome::queueDisabled:
        break;
    }
    co_return ClientErrorReportResult::skippedQueueDisabled;
}

// Wrapping the message in FrameworkError is what yields the framework class word. There is no
// stack, so the frame count is 0, and the place of the error is not part of the rate bucket.
QCoro::Task<ClientErrorReportResult> ClientErrorReporterImpl::captureFrameworkError(FrameworkErrorDetails details)
{
    co_return co_await captureError(
        std::make_exception_ptr(FrameworkError(details.message)), {}, false, frameworkSource, details.context, details.library);
}

void ClientErrorReporterImpl::recordUpload(bool queued)
{
    if (!_audit)
        return;
    // Captures nothing on purpose: captures live in the lambda object, which is gone when this
    // function returns, while parameters are kept in the coroutine's frame. The shared pointer
    // passed in keeps the audit reporter alive until the detached task ends.
    auto record = [](std::shared_ptr<ClientAuditActionReporter> audit, bool queued) -> QCoro::Task<> {
        try {
            co_await audit->record(ClientAuditActionCategory::reportUpload,
                queued ? ClientAuditActionOutcome::queued : ClientAuditActionOutcome::succeeded, std::nullopt, std::nullopt, std::nullopt,
                QStringLiteral("client_error"));
        } catch (...) {
            // The upload itself went; a failed audit of it changes nothing.
        }
    };
    startDetached(record(_audit, queued), QStringLiteral("client_error_reporter"));
}

void ClientErrorReporterImpl::installGlobalHandlers()
{
    // A second call on this object would store frameworkMessageHandler as its own predecessor, and
    // the next message would recurse without end.
    if (_handlersInstalled)
        return;
    _handlersInstalled = true;
    g_installed = this;
    g_previousHandler = qInstallMessageHandler(frameworkMessageHandler);
}

QCoro::Task<int> ClientErrorReporterImpl::flushPending()
{
    const Cli002IncidentObservabilityDecision decision
        = Cli002IncidentObservabilityPolicy::evaluate(Cli001ReportingPolicy::storedConfig(_prefs));
    // The same policy and session conditions as for a new report; a refusal answers 0 and leaves
    // the queue as it is.
    if (!decision.allowed || !co_await Cli001ReportingPolicy::hasSession(_prefs))
        co_return 0;
    const auto account = Cli001ReportingPolicy::activeAccountId(_prefs);
    if (!account)
        co_return 0;
    // The queue gets room for at least one item, even when the policy's limit is 0.
    OfflinePayloadQueue queue(_prefs, std::make_shared<Cli001OfflinePayloadGuard>(), {}, std::max(1, decision.maxOfflineItems));
    co_return co_await ReportDelivery::replay(
        _http, queue, *account, _clock.nowUtc(), OfflinePayloadKind::report, decision.endpointPath, false);
}

} // namespace zelmor
