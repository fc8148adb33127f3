/*
 * Decides whether and where a report may go, posts it once, and drops or queues what did not get
 * through. A reporter first gets a gate from resolveReportEndpoint, then passes the gate's path
 * and account to deliver. Both deliver and replay send through post, which puts the members in
 * wire order and turns an HTTP failure into an outcome. The offline queue links them: deliver adds
 * items, and replay takes out those that went through. A coroutine here can outlive the reporter
 * that started it, so deliver checks the reporter's guard after a wait before it touches the store
 * or the clock again.
 */
#include "observability/cli_001/cli_001_reporting_policy.h"

#include "core/account_scope/account_scope_keys.h"
#include "core/helper/ordered_json.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/policy/customer_feature_policy.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include <QJsonDocument>

namespace zelmor {

Cli001ReportingPolicy::Cli001ReportingPolicy(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

std::optional<CustomerBootstrapConfigModel> Cli001ReportingPolicy::storedConfig(const SharedPrefsStorageService &prefs)
{
    return CustomerFeaturePolicySnapshot::storedConfig(prefs);
}

std::optional<QString> Cli001ReportingPolicy::activeAccountId(const SharedPrefsStorageService &prefs)
{
    // A missing value and one of blanks only end the same way. " 42 " gives "42", the form that is
    // later compared exactly with the account stored on a queued item.
    const QString id = prefs.getStringValue(AccountScopeKeys::activeAccountId).value_or(QString()).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QCoro::Task<bool> Cli001ReportingPolicy::hasSession(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    // A failure while reading the token counts as no session, so the gate can answer
    // sessionUnavailable instead of passing the exception on.
    try {
        co_return (co_await CustomerApiClient::instance().token(prefs)).has_value();
    } catch (...) {
        co_return false;
    }
}

// The first check to fail names the code, in the order configuration, telemetry, session,
// endpoint. With neither a session nor an endpoint the answer is therefore sessionUnavailable. The
// configuration stays in the gate on the later refusals, but the path and account are set only at
// the end.
QCoro::Task<Cli001ReportingGate> Cli001ReportingPolicy::resolveReportEndpoint(QString kind, bool requireTelemetry) const
{
    // The policy goes with its reporter, which may be gone when the session check answers; the
    // store is the owner's and lives on.
    SharedPrefsStorageService &prefs = _prefs;
    Cli001ReportingGate gate;
    gate.config = storedConfig(prefs);
    if (!gate.config) {
        gate.code = Cli001ReportingGateCode::bootstrapUnavailable;
        co_return gate;
    }
    // Only callers that ask for it are bound by the telemetry switch; audit records pass false and
    // go out with telemetry off.
    if (requireTelemetry && !gate.config->telemetryPolicy().enabled) {
        gate.code = Cli001ReportingGateCode::telemetryDisabled;
        co_return gate;
    }
    if (!co_await hasSession(prefs)) {
        gate.code = Cli001ReportingGateCode::sessionUnavailable;
        co_return gate;
    }
    // A kind the configuration does not list gives an empty path and is refused just like a path
    // the guard rejects.
    const QString path = gate.config->reportEndpoints().value(kind).trimmed();
    if (path.isEmpty() || !Cli001SensitiveDataGuard::isSafeRelativeEndpoint(path)) {
        gate.code = Cli001ReportingGateCode::endpointUnavailable;
        co_return gate;
    }
    gate.code = Cli001ReportingGateCode::ready;
    gate.endpointPath = path;
    // Read after the session check, so an account switch during that wait is seen. It may be empty
    // in a ready gate: the report can then be sent but not queued.
    gate.activeAccountId = activeAccountId(prefs);
    co_return gate;
}

bool isQueueableReportStatus(std::optional<int> status)
{
    // A status of 0 is treated as no answer at all. Of real answers, 503 lies in the 5xx range and
    // may wait, while 404 matches nothing and is a refusal.
    if (!status || *status == 0)
        return true;
    const int s = *status;
    return s == 408 || s == 425 || s == 429 || (s >= 500 && s <= 599);
}

namespace {

// The servers read the records' members in the order their schemas list them; the envelope
// follows the record. A stored record comes back from the queue as a sorted object, so the order
// is kept here by schema rather than by whoever built the record.
const QHash<QString, QStringList> &schemaKeyOrder()
{
    // Built on first use and then shared. A member left out of its schema's list is still sent,
    // but after the envelope, so a new schema member needs its place here.
    static const QHash<QString, QStringList> orders {
        { QStringLiteral("client_error_report_v1"),
            { QStringLiteral("schema_version"), QStringLiteral("captured_at"), QStringLiteral("report_type"), QStringLiteral("severity"),
                QStringLiteral("source"), QStringLiteral("error_class"), QStringLiteral("error_fingerprint"),
                QStringLiteral("stack_fingerprint"), QStringLiteral("stack_frame_count"), QStringLiteral("endpoint_profile"),
                QStringLiteral("platform"), QStringLiteral("app_version"), QStringLiteral("context_code"),
                QStringLiteral("library_code") } },
        { QStringLiteral("client_audit_action_v1"),
            { QStringLiteral("schema_version"), QStringLiteral("event_type"), QStringLiteral("action_category"),
                QStringLiteral("action_outcome"), QStringLiteral("occurred_at"), QStringLiteral("endpoint_profile"),
                QStringLiteral("platform_class"), QStringLiteral("trigger"), QStringLiteral("reason_code"),
                QStringLiteral("channel_scope_present"), QStringLiteral("report_type") } },
        { QStringLiteral("client_presence_availability_v1"),
            { QStringLiteral("schema_version"), QStringLiteral("captured_at"), QStringLiteral("event_type"), QStringLiteral("availability"),
                QStringLiteral("app_lifecycle"), QStringLiteral("foreground"), QStringLiteral("endpoint_profile"),
                QStringLiteral("platform_class"), QStringLiteral("network_quality"), QStringLiteral("reason_code") } },
        { QStringLiteral("customer_sos_event_v1"),
            { QStringLiteral("schema_version"), QStringLiteral("event_type"), QStringLiteral("occurred_at"), QStringLiteral("request_id"),
                QStringLiteral("channel_id"), QStringLiteral("endpoint_profile"), QStringLiteral("signaling_status"),
                QStringLiteral("reason_code") } },
    };
    return orders;
}

const QStringList envelopeKeyOrder { QStringLiteral("client_platform"), QStringLiteral("session_token"), QStringLiteral("device") };

} // namespace

OrderedJson ReportDelivery::inWireOrder(const QJsonObject &record)
{
    // An unknown or missing schema_version gives an empty list, so such a record starts with
    // whatever envelope members it has.
    QStringList order = schemaKeyOrder().value(record.value(QStringLiteral("schema_version")).toString());
    order += envelopeKeyOrder;
    OrderedJson out;
    // Absent members are skipped, not sent as null. An audit record holding device, event_type,
    // note and schema_version leaves as schema_version, event_type, device, note: the first three
    // from this loop, note from the next.
    for (const QString &key : std::as_const(order))
        if (record.contains(key))
            out.append({ key, record.value(key).toVariant() });
    // Members no schema names (a record of another kind) follow in the object's own order.
    for (auto it = record.begin(); it != record.end(); ++it)
        if (!order.contains(it.key()))
            out.append({ it.key(), it.value().toVariant() });
    return out;
}

// The arguments are taken by value so that the coroutine owns them while the request is on its
// way.
QCoro::Task<ReportSendOutcome> ReportDelivery::post(
    std::shared_ptr<HttpClient> http, QString path, QJsonObject record, std::optional<QString> idempotencyKey)
{
    HttpOptions options;
    options.extra.insert(skipRetryOption, true);
    if (idempotencyKey)
        options.headers.set(idempotencyHeader, *idempotencyKey);
    // Named arguments: GCC 12 destroys brace-made temporaries in a co_await statement twice.
    const QVariant body = QVariant::fromValue(inWireOrder(record));
    const QVariantMap noQuery;
    try {
        co_await http->post(path, body, noQuery, options);
        co_return ReportSendOutcome::sent;
    } catch (const HttpRequestError &error) {
        // An error without a response has no status and so becomes queueable, while one with a 403
        // becomes denied.
        const std::optional<int> status = error.response() ? std::optional<int>(error.statusCode()) : std::nullopt;
        co_return isQueueableReportStatus(status) ? ReportSendOutcome::queueable : ReportSendOutcome::denied;
    }
}

namespace {

// Account, kind and path must all match. Items queued for another account, or under a path
// configured earlier, stay where they are.
QCoro::Task<> dropQueuedOfKind(std::reference_wrapper<OfflinePayloadQueue> queue, QString accountId, OfflinePayloadKind kind, QString path)
{
    for (const OfflinePayloadQueueItem &item : queue.get().readAll()) {
        if (item.kind == kind && item.endpointPath == path && item.activeAccountIdAtEnqueue == accountId)
            co_await queue.get().remove(item.id);
    }
}

} // namespace

QCoro::Task<ReportDeliveryOutcome> ReportDelivery::deliver(std::shared_ptr<HttpClient> http,
    std::reference_wrapper<SharedPrefsStorageService> prefs, std::reference_wrapper<Clock> clock, ReportDeliveryRequest request)
{
    // A copy, so that request.record stays free of the envelope and can be queued without
    // credentials. An envelope member replaces a record member of the same name.
    QJsonObject sent = request.record;
    for (auto it = request.envelope.begin(); it != request.envelope.end(); ++it)
        sent.insert(it.key(), it.value());
    // A request without a reporter is not checked; its caller has to keep the store and the clock
    // alive until this ends.
    const auto stillHeld = [&request] {
        if (request.reporter)
            stopUnlessHeld(*request.reporter);
    };
    const ReportSendOutcome outcome = co_await post(http, request.path, sent, request.idempotencyKey);
    stillHeld();
    // A refusal returns before the queue is touched, so older queued items stay even when
    // replacesQueued is set.
    if (outcome == ReportSendOutcome::denied)
        co_return ReportDeliveryOutcome::denied;
    if (outcome == ReportSendOutcome::sent) {
        // The server now has the newer report; an older one left in the queue would be replayed
        // after it.
        if (request.replacesQueued && request.accountId) {
            OfflinePayloadQueue queue(prefs.get(), std::make_shared<Cli001OfflinePayloadGuard>());
            co_await dropQueuedOfKind(queue, *request.accountId, request.kind, request.path);
            stillHeld();
        }
        co_return ReportDeliveryOutcome::sent;
    }
    // Checked before anything is removed: when the new record cannot be queued, the older ones
    // keep their place.
    if (request.capacity < 1 || !request.accountId)
        co_return ReportDeliveryOutcome::queueDisabled;
    OfflinePayloadQueue queue(prefs.get(), std::make_shared<Cli001OfflinePayloadGuard>(), {}, request.capacity);
    // The old items go before the new one is added, since the new item would match the same
    // account, kind and path and be removed with them.
    if (request.replacesQueued) {
        co_await dropQueuedOfKind(queue, *request.accountId, request.kind, request.path);
        stillHeld();
    }
    // The record goes in without its envelope and with the key of the attempt just made, so a
    // replay can repeat that key. The enqueue time is read now, after the failed post, not when
    // the event happened.
    co_await queue.enqueue(
        *request.accountId, clock.get().nowUtc(), request.path, request.kind, request.record, request.idempotencyKey, request.ttlMs);
    co_return ReportDeliveryOutcome::queued;
}

QCoro::Task<int> ReportDelivery::replay(std::shared_ptr<HttpClient> http, std::reference_wrapper<OfflinePayloadQueue> queue,
    QString accountId, QDateTime now, OfflinePayloadKind kind, QString path, bool withIdempotencyKey, QJsonObject envelope)
{
    int sent = 0;
    for (const OfflinePayloadQueueItem &item : queue.get().pending(accountId, now)) {
        // Skipped items are not marked attempted, so a replay of one kind leaves the others as
        // they were.
        if (item.kind != kind || item.endpointPath != path)
            continue;
        // The queue holds a missing key as an empty string; no header is sent for it.
        const auto key = withIdempotencyKey && !item.idempotencyKey.isEmpty() ? std::optional<QString>(item.idempotencyKey) : std::nullopt;
        QJsonObject payload = item.payload;
        for (auto it = envelope.begin(); it != envelope.end(); ++it)
            payload.insert(it.key(), it.value());
        // Queueable and denied are treated alike here: the item is marked and the loop goes on. An
        // error that post does not turn into an outcome ends the loop and leaves the remaining
        // items queued.
        if (co_await post(http, path, payload, key) == ReportSendOutcome::sent) {
            // Removed only after the server took it. If the work stops between the two steps the
            // item is sent again, which is where the idempotency key matters.
            co_await queue.get().remove(item.id);
            ++sent;
        } else {
            co_await queue.get().markAttempted(item.id);
        }
    }
    co_return sent;
}

// Throwing, unlike returning a result, also ends the coroutine that called this, so none of its
// later statements can reach a borrowed reference.
void ReportDelivery::stopUnlessHeld(const Lifetime::Guard &reporter)
{
    if (!reporter)
        throw StateError(QStringLiteral("the reporter was let go before its report ended"));
}

} // namespace zelmor
