#pragma once

#include "core/time/clock.h"
#include "observability/cli_001/cli_001_reporting_policy.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class HttpClient;
class SharedPrefsStorageService;

enum class ClientAuditActionCategory { login, logout, deviceRegistration, pttJoin, pttDenied, sos, reportUpload, configRefresh };
enum class ClientAuditActionOutcome { requested, succeeded, denied, failed, skipped, queued };
QString clientAuditActionCategoryWire(ClientAuditActionCategory category);
QString clientAuditActionOutcomeWire(ClientAuditActionOutcome outcome);
std::optional<ClientAuditActionCategory> clientAuditActionCategoryFromWire(const QString &word);
std::optional<ClientAuditActionOutcome> clientAuditActionOutcomeFromWire(const QString &word);

enum class ClientAuditActionReportResult {
    sent,
    queued,
    skippedPolicyUnavailable,
    skippedSessionUnavailable,
    skippedEndpointUnavailable,
    skippedServerDenied,
    skippedQueueDisabled,
};

struct ClientAuditActionPayload
{
    ClientAuditActionCategory category = ClientAuditActionCategory::login;
    ClientAuditActionOutcome outcome = ClientAuditActionOutcome::requested;
    QDateTime occurredAt;
    std::optional<QString> trigger;
    std::optional<QString> reasonCode;
    std::optional<bool> channelScopePresent;
    std::optional<QString> reportType;
    // Makes two actions of one category and outcome in the same microsecond distinct; the
    // server may still read the "category:outcome:" prefix.
    QString keyTail;
    // When the action happened, in microseconds since the epoch; 0: occurredAt's milliseconds.
    qint64 occurredAtUs = 0;

    [[nodiscard]] QJsonObject toSanitizedJson() const;
    [[nodiscard]] QString idempotencyKey() const;
};

// One small record per audited client action, each with an idempotency key so a replayed
// record is not counted twice. Work still waiting when the reporter goes stops there (a
// StateError), leaving what it was lent.
class ClientAuditActionReporter
{
public:
    using TailSource = std::function<QString()>;

    ClientAuditActionReporter(
        std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs, Clock &clock = Clock::instance(), TailSource tail = {});

    QCoro::Task<ClientAuditActionReportResult> record(ClientAuditActionCategory category, ClientAuditActionOutcome outcome,
        std::optional<QString> trigger = std::nullopt, std::optional<QString> reasonCode = std::nullopt,
        std::optional<bool> channelScopePresent = std::nullopt, std::optional<QString> reportType = std::nullopt);
    QCoro::Task<ClientAuditActionReportResult> report(ClientAuditActionPayload payload);
    QCoro::Task<int> flushPending();

    // Eight random hex digits from the system's secure source.
    static QString randomTail();

private:
    std::shared_ptr<HttpClient> _http;
    SharedPrefsStorageService &_prefs;
    Cli001ReportingPolicy _policy;
    Clock &_clock;
    TailSource _tail;
    Lifetime _lifetime;
};

} // namespace zelmor
