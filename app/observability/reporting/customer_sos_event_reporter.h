#pragma once

#include "core/time/clock.h"
#include "observability/cli_001/cli_001_reporting_policy.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class HttpClient;
class SharedPrefsStorageService;

enum class SosEventType { start, end };
// "sos_start", "sos_end".
QString sosEventTypeWire(SosEventType type);

enum class SosEventReportResult {
    sent,
    queued,
    skippedPolicyUnavailable,
    skippedEndpointUnavailable,
    skippedServerDenied,
    skippedQueueDisabled,
};

// How the filing of one SOS start or end stands, as the user is told.
enum class SosEventSubmissionStatus { pending, acknowledged, failed, disabled };

struct SosEventSubmissionState
{
    SosEventSubmissionStatus status = SosEventSubmissionStatus::pending;
    QString message;
    bool operator==(const SosEventSubmissionState &) const = default;
};

struct SosEventPayload
{
    SosEventType type = SosEventType::start;
    QDateTime occurredAt;
    QString requestId;
    std::optional<QString> channelId;
    QString signalingStatus;
    std::optional<QString> reason;

    // The record as stored and sent, without the per-send envelope.
    [[nodiscard]] QJsonObject toSanitizedJson() const;
    // The trimmed request id and the event word: a replay carries the key of its first attempt.
    [[nodiscard]] QString idempotencyKey() const;
};

// Files each SOS start and end with the customer server. What cannot be sent now is queued
// without credentials; the session token and device fingerprint are added at every send.
// Work still waiting when the reporter goes stops there (a StateError), leaving what it was lent.
class CustomerSosEventReporter
{
public:
    CustomerSosEventReporter(std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs, Clock &clock = Clock::instance());

    QCoro::Task<SosEventReportResult> submit(SosEventPayload payload);
    // Replays the queued records with a fresh envelope; answers how many went out. Run on every
    // connect of the channel socket.
    QCoro::Task<int> flushPending();

    // What goes with every send: the platform, the session token and the device fingerprint,
    // read anew each time.
    QCoro::Task<QJsonObject> envelope();

private:
    std::shared_ptr<HttpClient> _http;
    SharedPrefsStorageService &_prefs;
    Cli001ReportingPolicy _policy;
    Clock &_clock;
    Lifetime _lifetime;
};

} // namespace zelmor

Q_DECLARE_METATYPE(zelmor::SosEventSubmissionState)
