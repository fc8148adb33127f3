#pragma once

#include "core/async/async.h"
#include "core/customer_contract/customer_bootstrap_config_model.h"
#include "core/helper/ordered_json.h"
#include "core/network/offline_payload_queue.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class Clock;
class HttpClient;
class SharedPrefsStorageService;

enum class Cli001ReportingGateCode { ready, bootstrapUnavailable, telemetryDisabled, sessionUnavailable, endpointUnavailable };

struct Cli001ReportingGate
{
    Cli001ReportingGateCode code = Cli001ReportingGateCode::bootstrapUnavailable;
    std::optional<CustomerBootstrapConfigModel> config;
    QString endpointPath; // only when ready
    std::optional<QString> activeAccountId; // only when ready, and then only with an account

    [[nodiscard]] bool isReady() const { return code == Cli001ReportingGateCode::ready; }
};

// Where each kind of report goes: a relative path from the customer's configuration, read afresh
// on every call so a new configuration, sign-out or account switch applies to the next report.
class Cli001ReportingPolicy
{
public:
    static inline const QString incidentKind = QStringLiteral("incident");
    static inline const QString auditEventKind = QStringLiteral("audit_event");
    static inline const QString presenceKind = QStringLiteral("presence");
    static inline const QString sosEventKind = QStringLiteral("sos_event");

    explicit Cli001ReportingPolicy(SharedPrefsStorageService &prefs);

    // Never throws: an unreadable configuration is bootstrapUnavailable.
    QCoro::Task<Cli001ReportingGate> resolveReportEndpoint(QString kind, bool requireTelemetry) const;

    // The cached customer configuration, or nothing when it is missing or does not read.
    static std::optional<CustomerBootstrapConfigModel> storedConfig(const SharedPrefsStorageService &prefs);
    // "active_account_id", trimmed; nothing when blank.
    static std::optional<QString> activeAccountId(const SharedPrefsStorageService &prefs);
    // The session token is present and not blank.
    static QCoro::Task<bool> hasSession(std::reference_wrapper<SharedPrefsStorageService> prefs);

private:
    SharedPrefsStorageService &_prefs;
};

// How one report attempt ended, by the delivery rule every reporter shares.
enum class ReportSendOutcome { sent, queueable, denied };

// No status (nothing arrived), 408, 425, 429 and 5xx may be tried again later; anything else
// is the server's refusal.
bool isQueueableReportStatus(std::optional<int> status);

// One report for `ReportDelivery::deliver`: where it goes, what it says, and how it waits when it
// cannot go now.
struct ReportDeliveryRequest
{
    QString path;
    QJsonObject record; // what is sent and, when it cannot go, queued
    QJsonObject envelope; // merged in as it goes out; never queued (credentials)
    std::optional<QString> idempotencyKey;
    OfflinePayloadKind kind = OfflinePayloadKind::report;
    int capacity = 0; // "max_offline_items"; below 1 nothing is queued
    std::optional<QString> accountId; // without one nothing is queued
    qint64 ttlMs = OfflinePayloadQueue::defaultTtlMs;
    // A newer report of this kind and path replaces the account's queued ones, sent or queued.
    bool replacesQueued = false;
    // The reporter's own guard: once it has ended, nothing it lent (store, clock) is touched.
    std::optional<Lifetime::Guard> reporter;
};

enum class ReportDeliveryOutcome { sent, denied, queued, queueDisabled };

class ReportDelivery
{
public:
    static inline const QString skipRetryOption = QStringLiteral("zelmor_skip_retry");
    static inline const QString idempotencyHeader = QStringLiteral("Idempotency-Key");

    // One POST without the client's retries. HTTP-client failures become outcomes; any other
    // error reaches the caller.
    static QCoro::Task<ReportSendOutcome> post(
        std::shared_ptr<HttpClient> http, QString path, QJsonObject record, std::optional<QString> idempotencyKey = std::nullopt);

    // The one way a reporter files a record: posted once; what may be tried again later is queued
    // for the account (the queue's rule keeps SOS records), what the server refused is dropped.
    static QCoro::Task<ReportDeliveryOutcome> deliver(std::shared_ptr<HttpClient> http,
        std::reference_wrapper<SharedPrefsStorageService> prefs, std::reference_wrapper<Clock> clock, ReportDeliveryRequest request);

    // Re-sends the account's queued items of `kind` stored for `path`, oldest first; sent items
    // are removed, failed ones marked attempted. Items of another path stay. `envelope` is merged
    // into each payload as it goes out (what the queue must not hold). Answers the number sent.
    static QCoro::Task<int> replay(std::shared_ptr<HttpClient> http, std::reference_wrapper<OfflinePayloadQueue> queue, QString accountId,
        QDateTime now, OfflinePayloadKind kind, QString path, bool withIdempotencyKey, QJsonObject envelope = {});

    // A reporter's work outlives the reporter when its owner lets it go while an answer is on its
    // way; what the owner lent it (the store, the clock) may be gone too. Called after each wait:
    // throws a StateError once `reporter` has ended, so the work stops before touching them.
    // The record's members in the order its schema lists them, then the envelope's, then any
    // others; what post sends.
    [[nodiscard]] static OrderedJson inWireOrder(const QJsonObject &record);

    static void stopUnlessHeld(const Lifetime::Guard &reporter);
};

} // namespace zelmor
