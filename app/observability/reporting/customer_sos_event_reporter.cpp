/*
 * Builds SOS start and end records, sends them through the shared report delivery and replays
 * those left in the queue. A submit asks the policy for an endpoint, turns the payload into a
 * record, gathers the credentials in a separate envelope and hands both over, then maps the
 * delivery outcome to its own result. A flush passes the same gate and builds a new envelope for
 * the queued records. Each coroutine takes a lifetime guard before its first wait and checks it
 * before touching members again.
 */
#include "observability/reporting/customer_sos_event_reporter.h"

#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/client_platform.h"
#include "core/network/http_client.h"
#include "core/network/offline_payload_queue.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include <QCryptographicHash>

namespace zelmor {

namespace {

// Free text becomes a short classification token here; blank or sensitive-looking text becomes the
// fallback.
QString token(const QString &value, const QString &fallback)
{
    return Cli001SensitiveDataGuard::sanitizeClassificationToken(value, fallback);
}

} // namespace

QString sosEventTypeWire(SosEventType type)
{
    return type == SosEventType::start ? QStringLiteral("sos_start") : QStringLiteral("sos_end");
}

QJsonObject SosEventPayload::toSanitizedJson() const
{
    // A missing channel is written as an explicit null, whereas a missing reason leaves its key
    // out. The time is converted to UTC, so the sender's time zone does not show in the record.
    QJsonObject json {
        { QStringLiteral("schema_version"), QStringLiteral("customer_sos_event_v1") },
        { QStringLiteral("event_type"), sosEventTypeWire(type) },
        { QStringLiteral("occurred_at"), occurredAt.toUTC().toString(Qt::ISODateWithMs) },
        { QStringLiteral("request_id"), requestId },
        { QStringLiteral("channel_id"), channelId ? QJsonValue(*channelId) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("endpoint_profile"), appEndpointProfileText(AppEndpointRegistry::resolveCurrent().profile) },
        { QStringLiteral("signaling_status"), token(signalingStatus, QStringLiteral("unknown")) },
    };
    // A blank reason counts as none. "Timed Out" becomes "timed_out", and a reason that looks
    // sensitive becomes "unspecified".
    if (reason && !reason->trimmed().isEmpty())
        json.insert(QStringLiteral("reason_code"), token(*reason, QStringLiteral("unspecified")));
    return json;
}

QString SosEventPayload::idempotencyKey() const
{
    // Request "r1" gives "r1:sos_start" and "r1:sos_end", so the start and end of one request do
    // not collide.
    return requestId.trimmed() + QLatin1Char(':') + sosEventTypeWire(type);
}

CustomerSosEventReporter::CustomerSosEventReporter(std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs, Clock &clock)
    : _http(std::move(http))
    , _prefs(prefs)
    , _policy(prefs)
    , _clock(clock)
{ }

QCoro::Task<QJsonObject> CustomerSosEventReporter::envelope()
{
    // Taken before the first suspension, while the reporter certainly exists; taken later, it
    // would itself read a member that may be gone.
    const Lifetime::Guard alive = _lifetime.guard();
    SharedPrefsStorageService &prefs = _prefs;
    QJsonObject envelope { { QStringLiteral("client_platform"),
        QJsonObject { { QStringLiteral("os_family"), ClientPlatform::customerPlatform() } } } };
    const QString session = (co_await prefs.getSecureStringValue(SessionKeys::apiToken)).value_or(QString()).trimmed();
    ReportDelivery::stopUnlessHeld(alive);
    if (!session.isEmpty())
        envelope.insert(QStringLiteral("session_token"), session);
    // Past this wait the code touches only locals, so the guard needs no further check.
    const QString device = (co_await prefs.getSecureStringValue(DeviceIdentityKeys::customerDeviceId)).value_or(QString()).trimmed();
    if (!device.isEmpty()) {
        // The device id itself is not put in the envelope. The digest is 64 hex digits, so the
        // value with its "sha256:" prefix is 71 characters long.
        const QByteArray digest = QCryptographicHash::hash(device.toUtf8(), QCryptographicHash::Sha256).toHex();
        envelope.insert(QStringLiteral("device"),
            QJsonObject { { QStringLiteral("device_fingerprint_hash"), QStringLiteral("sha256:") + QString::fromLatin1(digest) } });
    }
    co_return envelope;
}

QCoro::Task<SosEventReportResult> CustomerSosEventReporter::submit(SosEventPayload payload)
{
    const Lifetime::Guard alive = _lifetime.guard();
    const Cli001ReportingGate gate = co_await _policy.resolveReportEndpoint(Cli001ReportingPolicy::sosEventKind, false);
    ReportDelivery::stopUnlessHeld(alive);
    // Only ready goes on. A missing endpoint has its own result; every other gate code falls under
    // the policy result.
    switch (gate.code) {
    case Cli001ReportingGateCode::ready:
        break;
    case Cli001ReportingGateCode::endpointUnavailable:
        co_return SosEventReportResult::skippedEndpointUnavailable;
    default:
        co_return SosEventReportResult::skippedPolicyUnavailable;
    }
    ReportDeliveryRequest request;
    request.path = gate.endpointPath;
    request.record = payload.toSanitizedJson();
    // Credentials never rest in the queue: the envelope is added again when it goes out.
    request.envelope = co_await envelope();
    ReportDelivery::stopUnlessHeld(alive);
    // Built from the request id and type alone, so it does not change with the time, status or
    // credentials.
    request.idempotencyKey = payload.idempotencyKey();
    request.kind = OfflinePayloadKind::sosEvent;
    request.capacity = int(gate.config->telemetryPolicy().maxOfflineItems);
    request.accountId = gate.activeAccountId;
    request.reporter = alive;
    switch (co_await ReportDelivery::deliver(_http, _prefs, _clock, std::move(request))) {
    case ReportDeliveryOutcome::sent:
        co_return SosEventReportResult::sent;
    case ReportDeliveryOutcome::denied:
        co_return SosEventReportResult::skippedServerDenied;
    case ReportDeliveryOutcome::queued:
        co_return SosEventReportResult::queued;
    case ReportDeliveryOutcome::queueDisabled:
        break;
    }
    // Reached when delivery reports queueDisabled, which breaks out of the switch instead of
    // returning.
    co_return SosEventReportResult::skippedQueueDisabled;
}

QCoro::Task<int> CustomerSosEventReporter::flushPending()
{
    const Lifetime::Guard alive = _lifetime.guard();
    const Cli001ReportingGate gate = co_await _policy.resolveReportEndpoint(Cli001ReportingPolicy::sosEventKind, false);
    ReportDelivery::stopUnlessHeld(alive);
    // The replay is for one account, so without an active one nothing is sent and the answer is 0,
    // the same as for a gate that is not ready.
    if (!gate.isReady() || !gate.activeAccountId)
        co_return 0;
    // Passed beside the queue, not written into its records: assertSafePayload would refuse the
    // session_token key, which it reads as "sessiontoken".
    const QJsonObject extra = co_await envelope();
    ReportDelivery::stopUnlessHeld(alive);
    OfflinePayloadQueue queue(_prefs, std::make_shared<Cli001OfflinePayloadGuard>());
    co_return co_await ReportDelivery::replay(
        _http, queue, *gate.activeAccountId, _clock.nowUtc(), OfflinePayloadKind::sosEvent, gate.endpointPath, true, extra);
}

} // namespace zelmor
