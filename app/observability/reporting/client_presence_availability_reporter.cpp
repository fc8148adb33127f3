#include "observability/reporting/client_presence_availability_reporter.h"

#include "core/config/app_endpoint_registry.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include <algorithm>

namespace zelmor {

namespace {

const std::pair<ClientAvailabilityState, const char *> stateWords[] = {
    { ClientAvailabilityState::available, "available" },
    { ClientAvailabilityState::away, "away" },
    { ClientAvailabilityState::background, "background" },
    { ClientAvailabilityState::offline, "offline" },
};

QString token(const QString &value, const QString &fallback)
{
    return Cli001SensitiveDataGuard::sanitizeClassificationToken(value, fallback);
}

} // namespace

QString clientAvailabilityStateWire(ClientAvailabilityState state)
{
    for (const auto &[value, word] : stateWords)
        if (value == state)
            return QString::fromLatin1(word);
    return {};
}

std::optional<ClientAvailabilityState> clientAvailabilityStateFromWire(const QString &word)
{
    for (const auto &[value, w] : stateWords)
        if (word == QLatin1String(w))
            return value;
    return std::nullopt;
}

QString ClientPresenceSnapshot::dedupeSignature() const
{
    return QStringList { clientAvailabilityStateWire(availability), token(appLifecycle, QStringLiteral("unknown")),
        foreground ? QStringLiteral("true") : QStringLiteral("false"), token(platformClass, QStringLiteral("unknown")),
        clientConnectivityQualityName(networkQuality) }
        .join(QLatin1Char('|'));
}

QJsonObject ClientPresenceSnapshot::toSanitizedJson() const
{
    return {
        { QStringLiteral("schema_version"), QStringLiteral("client_presence_availability_v1") },
        { QStringLiteral("captured_at"), capturedAt.toUTC().toString(Qt::ISODateWithMs) },
        { QStringLiteral("event_type"), QStringLiteral("presence_availability") },
        { QStringLiteral("availability"), clientAvailabilityStateWire(availability) },
        { QStringLiteral("app_lifecycle"), token(appLifecycle, QStringLiteral("unknown")) },
        { QStringLiteral("foreground"), foreground },
        { QStringLiteral("endpoint_profile"), appEndpointProfileText(AppEndpointRegistry::resolveCurrent().profile) },
        { QStringLiteral("platform_class"), token(platformClass, QStringLiteral("unknown")) },
        { QStringLiteral("network_quality"), clientConnectivityQualityName(networkQuality) },
        { QStringLiteral("reason_code"), token(reasonCode, QStringLiteral("unspecified")) },
    };
}

ClientPresenceAvailabilityReporter::ClientPresenceAvailabilityReporter(
    std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs, Clock &clock)
    : _http(std::move(http))
    , _prefs(prefs)
    , _policy(prefs)
    , _clock(clock)
{ }

bool ClientPresenceAvailabilityReporter::passesCadence(
    const ClientPresenceSnapshot &snapshot, const CustomerBootstrapConfigModel &config) const
{
    if (!_lastSignature || !_lastCapturedAt || *_lastSignature != snapshot.dedupeSignature())
        return true;
    const qint64 floorMs = snapshot.foreground ? 30'000 : 300'000;
    const qint64 windowMs = std::max(config.telemetryPolicy().sampleIntervalSeconds * 1000, floorMs);
    return _lastCapturedAt->msecsTo(snapshot.capturedAt) >= windowMs;
}

QCoro::Task<> ClientPresenceAvailabilityReporter::dropQueued(
    std::reference_wrapper<OfflinePayloadQueue> queue, QString accountId, QString path)
{
    for (const OfflinePayloadQueueItem &item : queue.get().readAll()) {
        if (item.kind == OfflinePayloadKind::presence && item.endpointPath == path && item.activeAccountIdAtEnqueue == accountId)
            co_await queue.get().remove(item.id);
    }
}

QCoro::Task<PresenceReportResult> ClientPresenceAvailabilityReporter::report(ClientPresenceSnapshot snapshot, bool force)
{
    const Cli001ReportingGate gate = co_await _policy.resolveReportEndpoint(Cli001ReportingPolicy::presenceKind, true);
    switch (gate.code) {
    case Cli001ReportingGateCode::ready:
        break;
    case Cli001ReportingGateCode::telemetryDisabled:
        co_return PresenceReportResult::skippedPolicyDisabled;
    case Cli001ReportingGateCode::sessionUnavailable:
        co_return PresenceReportResult::skippedSessionUnavailable;
    case Cli001ReportingGateCode::endpointUnavailable:
        co_return PresenceReportResult::skippedEndpointUnavailable;
    default:
        co_return PresenceReportResult::skippedPolicyUnavailable;
    }
    if (!force && !passesCadence(snapshot, *gate.config))
        co_return PresenceReportResult::skippedCadenceGuardrail;

    const QJsonObject record = snapshot.toSanitizedJson();
    const ReportSendOutcome outcome = co_await ReportDelivery::post(_http, gate.endpointPath, record);
    if (outcome == ReportSendOutcome::denied)
        co_return PresenceReportResult::skippedServerDenied;
    if (outcome == ReportSendOutcome::sent) {
        if (gate.activeAccountId) {
            OfflinePayloadQueue queue(_prefs, std::make_shared<Cli001OfflinePayloadGuard>());
            co_await dropQueued(queue, *gate.activeAccountId, gate.endpointPath);
        }
        _lastSignature = snapshot.dedupeSignature();
        _lastCapturedAt = snapshot.capturedAt;
        co_return PresenceReportResult::sent;
    }
    const qint64 capacity = gate.config->telemetryPolicy().maxOfflineItems;
    if (capacity < 1 || !gate.activeAccountId)
        co_return PresenceReportResult::skippedQueueDisabled;
    OfflinePayloadQueue queue(_prefs, std::make_shared<Cli001OfflinePayloadGuard>(), {}, int(capacity));
    co_await dropQueued(queue, *gate.activeAccountId, gate.endpointPath);
    co_await queue.enqueue(
        *gate.activeAccountId, _clock.nowUtc(), gate.endpointPath, OfflinePayloadKind::presence, record, std::nullopt, queuedLifetimeMs);
    _lastSignature = snapshot.dedupeSignature();
    _lastCapturedAt = snapshot.capturedAt;
    co_return PresenceReportResult::queued;
}

QCoro::Task<int> ClientPresenceAvailabilityReporter::flushPending()
{
    const Cli001ReportingGate gate = co_await _policy.resolveReportEndpoint(Cli001ReportingPolicy::presenceKind, true);
    if (!gate.isReady() || !gate.activeAccountId)
        co_return 0;
    OfflinePayloadQueue queue(_prefs, std::make_shared<Cli001OfflinePayloadGuard>());
    QList<OfflinePayloadQueueItem> items;
    for (const OfflinePayloadQueueItem &item : queue.pending(*gate.activeAccountId, _clock.nowUtc()))
        if (item.kind == OfflinePayloadKind::presence && item.endpointPath == gate.endpointPath)
            items.append(item);
    if (items.isEmpty())
        co_return 0;
    for (int i = 0; i + 1 < items.size(); ++i)
        co_await queue.remove(items[i].id);
    const OfflinePayloadQueueItem newest = items.last();
    if (co_await ReportDelivery::post(_http, gate.endpointPath, newest.payload) == ReportSendOutcome::sent) {
        co_await queue.remove(newest.id);
        co_return 1;
    }
    co_await queue.markAttempted(newest.id);
    co_return 0;
}

} // namespace zelmor
