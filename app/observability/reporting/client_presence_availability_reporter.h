/*
 * Declares the presence snapshot, the outcomes of a report and the reporter that links the two. A
 * caller fills in a snapshot and passes it to report(), which answers with one outcome;
 * flushPending() handles what an earlier call left queued. The reporter keeps references to the
 * store and the clock, so both must outlive it.
 */
#pragma once

#include "core/network/client_operation_guardrails.h"
#include "core/time/clock.h"
#include "observability/cli_001/cli_001_reporting_policy.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class HttpClient;
class SharedPrefsStorageService;

enum class ClientAvailabilityState { available, away, background, offline };
QString clientAvailabilityStateWire(ClientAvailabilityState state);
std::optional<ClientAvailabilityState> clientAvailabilityStateFromWire(const QString &word);

struct ClientPresenceSnapshot
{
    QDateTime capturedAt;
    ClientAvailabilityState availability = ClientAvailabilityState::available;
    QString appLifecycle;
    bool foreground = false;
    QString platformClass;
    ClientConnectivityQuality networkQuality = ClientConnectivityQuality::online;
    QString reasonCode;

    [[nodiscard]] QString dedupeSignature() const;
    [[nodiscard]] QJsonObject toSanitizedJson() const;
};

// Sent and queued are the outcomes that update the cadence state; the skipped ones leave it alone.
enum class PresenceReportResult {
    sent,
    queued,
    skippedPolicyUnavailable,
    skippedPolicyDisabled,
    skippedSessionUnavailable,
    skippedEndpointUnavailable,
    skippedCadenceGuardrail,
    skippedServerDenied,
    skippedQueueDisabled,
};

// Tells the customer server when the app comes and goes. Unchanged states are held back by a
// cadence guard, and only the newest undelivered state is kept: an older one is worthless.
class ClientPresenceAvailabilityReporter
{
public:
    // 15 minutes, handed to the delivery as the lifetime of a queued report.
    static constexpr qint64 queuedLifetimeMs = 900'000;

    ClientPresenceAvailabilityReporter(
        std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs, Clock &clock = Clock::instance());

    QCoro::Task<PresenceReportResult> report(ClientPresenceSnapshot snapshot, bool force = false);
    QCoro::Task<int> flushPending();

private:
    bool passesCadence(const ClientPresenceSnapshot &snapshot, const CustomerBootstrapConfigModel &config) const;

    std::shared_ptr<HttpClient> _http;
    SharedPrefsStorageService &_prefs;
    Cli001ReportingPolicy _policy;
    Clock &_clock;
    // Set together with the capture time below and not stored, so the first report of a new
    // reporter always passes the cadence check.
    std::optional<QString> _lastSignature;
    std::optional<QDateTime> _lastCapturedAt;
};

} // namespace zelmor
