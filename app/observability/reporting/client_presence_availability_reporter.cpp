/*
 * Reports the app's presence state to the server, holding back repeats of an unchanged state. A
 * snapshot first passes the policy gate, then the cadence check, and then goes to the shared
 * delivery as JSON. Once it is sent or queued, its signature and capture time are remembered in
 * memory for the next cadence check. flushPending thins the queue to one presence item and replays
 * that.
 */
#include "observability/reporting/client_presence_availability_reporter.h"

#include "core/config/app_endpoint_registry.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include <algorithm>

namespace zelmor {

namespace {

// Read in both directions, so a new state needs a row here: without one its wire word is empty and
// the word cannot be parsed back.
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

// The match is exact and case-sensitive: "away" is found, "Away" gives nullopt.
std::optional<ClientAvailabilityState> clientAvailabilityStateFromWire(const QString &word)
{
    for (const auto &[value, w] : stateWords)
        if (word == QLatin1String(w))
            return value;
    return std::nullopt;
}

// Capture time and reason code are left out, so snapshots that differ only in those count as the
// same state.
QString ClientPresenceSnapshot::dedupeSignature() const
{
    return QStringList { clientAvailabilityStateWire(availability), token(appLifecycle, QStringLiteral("unknown")),
        foreground ? QStringLiteral("true") : QStringLiteral("false"), token(platformClass, QStringLiteral("unknown")),
        clientConnectivityQualityName(networkQuality) }
        .join(QLatin1Char('|'));
}

// The endpoint profile is looked up when the JSON is built, not when the snapshot was captured.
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
    // The first report and any changed state pass at once; only a repeat has to wait.
    if (!_lastSignature || !_lastCapturedAt || *_lastSignature != snapshot.dedupeSignature())
        return true;
    const qint64 floorMs = snapshot.foreground ? 30'000 : 300'000;
    // The policy can lengthen the wait but not go below the floor. An interval of 60 s gives
    // 60,000 ms in the foreground, while in the background the floor of 300,000 ms wins.
    const qint64 windowMs = std::max(config.telemetryPolicy().sampleIntervalSeconds * 1000, floorMs);
    // Measured between capture times, not against the clock. A repeat exactly at the window
    // passes; one captured before the last report gives a negative span and is held back.
    return _lastCapturedAt->msecsTo(snapshot.capturedAt) >= windowMs;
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
    // Force skips the cadence check alone; the gate above has already been passed. From here on
    // the code relies on a ready gate carrying a config.
    if (!force && !passesCadence(snapshot, *gate.config))
        co_return PresenceReportResult::skippedCadenceGuardrail;

    // Only the newest availability matters: it replaces what is queued, sent or queued itself.
    ReportDeliveryRequest request;
    request.path = gate.endpointPath;
    request.record = snapshot.toSanitizedJson();
    request.kind = OfflinePayloadKind::presence;
    request.capacity = int(gate.config->telemetryPolicy().maxOfflineItems);
    request.accountId = gate.activeAccountId;
    request.ttlMs = queuedLifetimeMs;
    request.replacesQueued = true;
    const ReportDeliveryOutcome outcome = co_await ReportDelivery::deliver(_http, _prefs, _clock, std::move(request));
    if (outcome == ReportDeliveryOutcome::denied)
        co_return PresenceReportResult::skippedServerDenied;
    if (outcome == ReportDeliveryOutcome::queueDisabled)
        co_return PresenceReportResult::skippedQueueDisabled;
    // Reached only when the report was sent or queued. After a denial or a disabled queue the old
    // signature stays, so such an attempt does not start a new waiting period.
    _lastSignature = snapshot.dedupeSignature();
    _lastCapturedAt = snapshot.capturedAt;
    co_return outcome == ReportDeliveryOutcome::sent ? PresenceReportResult::sent : PresenceReportResult::queued;
}

QCoro::Task<int> ClientPresenceAvailabilityReporter::flushPending()
{
    const Cli001ReportingGate gate = co_await _policy.resolveReportEndpoint(Cli001ReportingPolicy::presenceKind, true);
    if (!gate.isReady() || !gate.activeAccountId)
        co_return 0;
    OfflinePayloadQueue queue(_prefs, std::make_shared<Cli001OfflinePayloadGuard>());
    QList<OfflinePayloadQueueItem> items;
    // Both kind and path must match, so items queued for another endpoint are neither removed nor
    // replayed here.
    for (const OfflinePayloadQueueItem &item : queue.pending(*gate.activeAccountId, _clock.nowUtc()))
        if (item.kind == OfflinePayloadKind::presence && item.endpointPath == gate.endpointPath)
            items.append(item);
    // The loop below keeps the last item as the newest, so it relies on pending() listing the
    // oldest first. Of items a, b and c, a and b are removed and c is replayed.
    if (items.isEmpty())
        co_return 0;
    // The newest alone goes out, through the shared replay.
    for (int i = 0; i + 1 < items.size(); ++i)
        co_await queue.remove(items[i].id);
    co_return co_await ReportDelivery::replay(
        _http, queue, *gate.activeAccountId, _clock.nowUtc(), OfflinePayloadKind::presence, gate.endpointPath, false);
}

} // namespace zelmor
