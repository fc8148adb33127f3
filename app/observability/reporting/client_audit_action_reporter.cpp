/*
 * Builds a sanitized record for each audited client action and files it through the shared
 * reporting policy and delivery. record stamps the time and calls report, which asks for the gate,
 * completes the idempotency key and hands the request to deliver; flushPending later replays what
 * was queued. The gate is resolved anew on each call. The store and clock are borrowed, so a
 * lifetime guard is taken before the first wait and checked before members are used again.
 */
#include "observability/reporting/client_audit_action_reporter.h"

#include "core/config/app_endpoint_registry.h"
#include "core/config/client_platform.h"
#include "core/network/http_client.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include <QRandomGenerator>

namespace zelmor {

namespace {

// Read in both directions, so the word written for a category is the word it is parsed from. The
// words are also part of the idempotency key: changing one changes the keys of new records.
const std::pair<ClientAuditActionCategory, const char *> categoryWords[] = {
    { ClientAuditActionCategory::login, "login" },
    { ClientAuditActionCategory::logout, "logout" },
    { ClientAuditActionCategory::deviceRegistration, "device_registration" },
    { ClientAuditActionCategory::pttJoin, "ptt_join" },
    { ClientAuditActionCategory::pttDenied, "ptt_denied" },
    { ClientAuditActionCategory::sos, "sos" },
    { ClientAuditActionCategory::reportUpload, "report_upload" },
    { ClientAuditActionCategory::configRefresh, "config_refresh" },
};

const std::pair<ClientAuditActionOutcome, const char *> outcomeWords[] = {
    { ClientAuditActionOutcome::requested, "requested" },
    { ClientAuditActionOutcome::succeeded, "succeeded" },
    { ClientAuditActionOutcome::denied, "denied" },
    { ClientAuditActionOutcome::failed, "failed" },
    { ClientAuditActionOutcome::skipped, "skipped" },
    { ClientAuditActionOutcome::queued, "queued" },
};

// Text supplied by callers goes through the guard before it enters a record. Category and outcome
// need no such step, as their words come from the fixed tables.
QString token(const QString &value, const QString &fallback)
{
    return Cli001SensitiveDataGuard::sanitizeClassificationToken(value, fallback);
}

} // namespace

QString clientAuditActionCategoryWire(ClientAuditActionCategory category)
{
    for (const auto &[value, word] : categoryWords)
        if (value == category)
            return QString::fromLatin1(word);
    // Reached only by a value without a row in the table, so a new category needs one or it is
    // sent as an empty word.
    return {};
}

QString clientAuditActionOutcomeWire(ClientAuditActionOutcome outcome)
{
    for (const auto &[value, word] : outcomeWords)
        if (value == outcome)
            return QString::fromLatin1(word);
    return {};
}

// The match is exact and case-sensitive: "ptt_join" gives pttJoin, "PTT_JOIN" gives nothing.
std::optional<ClientAuditActionCategory> clientAuditActionCategoryFromWire(const QString &word)
{
    for (const auto &[value, w] : categoryWords)
        if (word == QLatin1String(w))
            return value;
    return std::nullopt;
}

std::optional<ClientAuditActionOutcome> clientAuditActionOutcomeFromWire(const QString &word)
{
    for (const auto &[value, w] : outcomeWords)
        if (word == QLatin1String(w))
            return value;
    return std::nullopt;
}

QJsonObject ClientAuditActionPayload::toSanitizedJson() const
{
    // occurred_at carries milliseconds only; the microseconds appear in the idempotency key. The
    // endpoint profile is the one current when the record is built, and a queued record keeps it.
    QJsonObject json {
        { QStringLiteral("schema_version"), QStringLiteral("client_audit_action_v1") },
        { QStringLiteral("event_type"), QStringLiteral("client_action") },
        { QStringLiteral("action_category"), clientAuditActionCategoryWire(category) },
        { QStringLiteral("action_outcome"), clientAuditActionOutcomeWire(outcome) },
        { QStringLiteral("occurred_at"), occurredAt.toUTC().toString(Qt::ISODateWithMs) },
        { QStringLiteral("endpoint_profile"), appEndpointProfileText(AppEndpointRegistry::resolveCurrent().profile) },
        { QStringLiteral("platform_class"), ClientPlatform::customerPlatform() },
    };
    // Unset optional members are left out altogether, while a trigger that is set but empty is
    // still written.
    if (trigger)
        json.insert(QStringLiteral("trigger"), token(*trigger, QStringLiteral("unspecified")));
    if (reasonCode)
        json.insert(QStringLiteral("reason_code"), token(*reasonCode, QStringLiteral("unspecified")));
    if (channelScopePresent)
        json.insert(QStringLiteral("channel_scope_present"), *channelScopePresent);
    if (reportType)
        json.insert(QStringLiteral("report_type"), token(*reportType, QStringLiteral("unspecified")));
    return json;
}

QString ClientAuditActionPayload::idempotencyKey() const
{
    // For a login that succeeded at 1700000000123456 with tail 0a1b2c3d the key is
    // "login:succeeded:1700000000123456:0a1b2c3d". Without occurredAtUs the milliseconds are
    // scaled up, and the number ends in 123000.
    const qint64 micros = occurredAtUs != 0 ? occurredAtUs : occurredAt.toMSecsSinceEpoch() * 1000;
    QString key = clientAuditActionCategoryWire(category) + QLatin1Char(':') + clientAuditActionOutcomeWire(outcome) + QLatin1Char(':')
        + QString::number(micros);
    if (!keyTail.isEmpty())
        key += QLatin1Char(':') + keyTail;
    return key;
}

QString ClientAuditActionReporter::randomTail()
{
    // One 32-bit number, padded with zeros to a fixed width: 0x1f becomes "0000001f".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

// prefs and clock are kept by reference and must outlive the reporter. An empty tail source falls
// back to randomTail, so _tail can be called without a check.
ClientAuditActionReporter::ClientAuditActionReporter(
    std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs, Clock &clock, TailSource tail)
    : _http(std::move(http))
    , _prefs(prefs)
    , _policy(prefs)
    , _clock(clock)
    , _tail(tail ? std::move(tail) : TailSource(&ClientAuditActionReporter::randomTail))
{ }

QCoro::Task<ClientAuditActionReportResult> ClientAuditActionReporter::record(ClientAuditActionCategory category,
    ClientAuditActionOutcome outcome, std::optional<QString> trigger, std::optional<QString> reasonCode,
    std::optional<bool> channelScopePresent, std::optional<QString> reportType)
{
    // One reading of the clock for both, so the key's microseconds are the sent time's.
    const qint64 nowUs = _clock.nowUtcUs();
    // The division drops the last three digits: 1700000000123456 microseconds become 1700000000123
    // milliseconds. The empty braces are keyTail, which report fills in.
    ClientAuditActionPayload payload { category, outcome, QDateTime::fromMSecsSinceEpoch(nowUs / 1000, Qt::UTC), std::move(trigger),
        std::move(reasonCode), channelScopePresent, std::move(reportType), {}, nowUs };
    co_return co_await report(std::move(payload));
}

QCoro::Task<ClientAuditActionReportResult> ClientAuditActionReporter::report(ClientAuditActionPayload payload)
{
    // Taken while the reporter surely exists; after the wait below, the guard is the only way to
    // tell whether the members may still be used.
    const Lifetime::Guard alive = _lifetime.guard();
    const Cli001ReportingGate gate = co_await _policy.resolveReportEndpoint(Cli001ReportingPolicy::auditEventKind, false);
    ReportDelivery::stopUnlessHeld(alive);
    switch (gate.code) {
    case Cli001ReportingGateCode::ready:
        break;
    case Cli001ReportingGateCode::sessionUnavailable:
        co_return ClientAuditActionReportResult::skippedSessionUnavailable;
    case Cli001ReportingGateCode::endpointUnavailable:
        co_return ClientAuditActionReportResult::skippedEndpointUnavailable;
    // Telemetry was not required above, so what arrives here is bootstrapUnavailable.
    default:
        co_return ClientAuditActionReportResult::skippedPolicyUnavailable;
    }
    // A tail set by the caller is kept, so reporting the same payload again gives the same key. It
    // must be settled before idempotencyKey is called below.
    if (payload.keyTail.isEmpty())
        payload.keyTail = _tail();
    ReportDeliveryRequest request;
    request.path = gate.endpointPath;
    request.record = payload.toSanitizedJson();
    request.idempotencyKey = payload.idempotencyKey();
    request.kind = OfflinePayloadKind::auditAction;
    // Comes from the configuration the gate was decided on, so path and limit belong together.
    request.capacity = int(gate.config->telemetryPolicy().maxOfflineItems);
    request.accountId = gate.activeAccountId;
    // Passes the guard on, because deliver uses the borrowed store and clock after waits of its
    // own.
    request.reporter = alive;
    // No member is used once this returns, so the guard needs no further check here.
    switch (co_await ReportDelivery::deliver(_http, _prefs, _clock, std::move(request))) {
    case ReportDeliveryOutcome::sent:
        co_return ClientAuditActionReportResult::sent;
    case ReportDeliveryOutcome::denied:
        co_return ClientAuditActionReportResult::skippedServerDenied;
    case ReportDeliveryOutcome::queued:
        co_return ClientAuditActionReportResult::queued;
    case ReportDeliveryOutcome::queueDisabled:
        break;
    }
    co_return ClientAuditActionReportResult::skippedQueueDisabled;
}

QCoro::Task<int> ClientAuditActionReporter::flushPending()
{
    const Lifetime::Guard alive = _lifetime.guard();
    const Cli001ReportingGate gate = co_await _policy.resolveReportEndpoint(Cli001ReportingPolicy::auditEventKind, false);
    ReportDelivery::stopUnlessHeld(alive);
    // Queued items belong to an account; without an active one there is nothing to choose them by.
    if (!gate.isReady() || !gate.activeAccountId)
        co_return 0;
    // The queue lives in this coroutine while replay holds a reference to it, so the replay has to
    // be awaited here and its task not handed back to the caller.
    OfflinePayloadQueue queue(_prefs, std::make_shared<Cli001OfflinePayloadGuard>());
    // The stored keys are sent again, which lets the server recognise a record it already has. No
    // envelope is given, so payloads go out with the members they were queued with.
    co_return co_await ReportDelivery::replay(
        _http, queue, *gate.activeAccountId, _clock.nowUtc(), OfflinePayloadKind::auditAction, gate.endpointPath, true);
}

} // namespace zelmor
