/*
 * Gives the report tests a server inside the process and the cached configuration the reporters
 * read. ReportServer sits in an HttpClient as an interceptor, so a request is answered before it
 * reaches the network. ReportConfig writes the configuration as JSON, and ReportingFixture stores
 * it in the prefs together with a token and an account. Tests change `status` or call configure(),
 * let a reporter send, and then read the request back through body(), wire() or wireKeys().
 */
#pragma once

// A customer server for the reporters: answers each report path with the status the test sets
// (0: no answer at all) and records every request.
#include "core/account_scope/account_scope_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/helper/ordered_json.h"
#include "core/network/http_client.h"
#include "core/policy/customer_feature_policy.h"

#include "prefs_fixture.h"

#include <QTest>

#include <QJsonDocument>
#include <QJsonObject>

namespace zelmor::testing {

class ReportServer : public HttpInterceptor
{
public:
    // Applies to the paths that have no entry of their own in statusByPath.
    int status = 202;
    QMap<QString, int> statusByPath;
    // In order of arrival, with the requests that were refused or got no answer among them.
    QList<HttpRequestOptions> seen;

    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        // Recorded before the status is looked up, so a test can also count the tries that failed.
        seen.append(request);
        const int answer = statusByPath.value(request.path, status);
        if (answer == 0)
            co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::connectionError, request, QStringLiteral("down")), true);
        HttpResponse response;
        response.request = request;
        response.statusCode = answer;
        // The request's own rule decides what counts as success. A refused status still carries
        // the response, so the caller can tell a 429 from a 500.
        if (request.acceptsStatus(answer))
            co_return HttpRequestStep::resolve(response);
        co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::badResponse, request, QStringLiteral("status"), response), true);
    }

    // Matches the exact path and returns copies in order of arrival, so the list does not grow
    // with later requests.
    [[nodiscard]] QList<HttpRequestOptions> to(const QString &path) const
    {
        QList<HttpRequestOptions> out;
        for (const auto &r : seen)
            if (r.path == path)
                out.append(r);
        return out;
    }
};

// The defaults give a configuration with telemetry on and the four report paths set; a test
// changes just the member it is about.
struct ReportConfig
{
    bool telemetry = true;
    int sampleIntervalSeconds = 60;
    int maxOfflineItems = 50;
    QString incident = QStringLiteral("/reports/incident");
    QString audit = QStringLiteral("/reports/audit-events");
    QString presence = QStringLiteral("/reports/presence");
    QString sos = QStringLiteral("/reports/sos-events");
    QJsonObject featureFlags;

    [[nodiscard]] QString json() const
    {
        QJsonObject endpoints;
        // An empty path leaves the member out instead of writing an empty text, which is how a
        // test describes a server that does not offer that report.
        if (!incident.isEmpty())
            endpoints.insert(QStringLiteral("incident"), incident);
        if (!audit.isEmpty())
            endpoints.insert(QStringLiteral("audit_event"), audit);
        if (!presence.isEmpty())
            endpoints.insert(QStringLiteral("presence"), presence);
        if (!sos.isEmpty())
            endpoints.insert(QStringLiteral("sos_event"), sos);
        const QJsonObject config {
            { QStringLiteral("api_version"), QStringLiteral("customer-c0-v1") },
            { QStringLiteral("rtc_signaling_url"), QStringLiteral("wss://ops.example.com/rtc/signaling") },
            { QStringLiteral("telemetry_policy"),
                QJsonObject { { QStringLiteral("enabled"), telemetry },
                    { QStringLiteral("endpoint_path"), QStringLiteral("/reports/telemetry") },
                    { QStringLiteral("sample_interval_seconds"), sampleIntervalSeconds },
                    { QStringLiteral("max_offline_items"), maxOfflineItems } } },
            { QStringLiteral("feature_flags"), featureFlags },
            { QStringLiteral("report_endpoints"), endpoints },
            { QStringLiteral("channel_sync_interval_seconds"), 60 },
            { QStringLiteral("turn_credential_hints"),
                QJsonObject { { QStringLiteral("credential_endpoint_path"), QStringLiteral("/rtc/turn") },
                    { QStringLiteral("preload"), false }, { QStringLiteral("ttl_hint_seconds"), 600 } } },
        };
        return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
    }
};

// Signed in as account "acc-1" with a cached configuration and a fake server.
class ReportingFixture : public PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // A fixed noon in UTC, so times in the records can be compared as literal text.
        clock.setWallTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
        // This client belongs to the fixture and is not the shared customer client, so a test has
        // to hand it to the reporter.
        http->addInterceptor(server);
        configure(ReportConfig {});
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-secret-123"));
        setString(AccountScopeKeys::activeAccountId, QStringLiteral("acc-1"));
    }
    // Replaces the whole configuration: members that a second call does not set go back to their
    // defaults.
    void configure(const ReportConfig &config) { setString(CustomerFeaturePolicySnapshot::configKey, config.json()); }
    // The record as the server reads it off the wire.
    static QJsonObject body(const HttpRequestOptions &request) { return QJsonDocument::fromJson(wire(request)).object(); }
    // Expects an OrderedJson body. With another type, such as a form, value() gives an empty
    // record and not an error.
    static QByteArray wire(const HttpRequestOptions &request) { return orderedJsonText(request.data.value<OrderedJson>()); }
    // The members' names in the order they went out.
    static QStringList wireKeys(const HttpRequestOptions &request)
    {
        // Read from the ordered record and not from body(), because QJsonObject sorts its keys and
        // the sent order would be lost.
        QStringList keys;
        for (const auto &[key, value] : request.data.value<OrderedJson>())
            keys << key;
        return keys;
    }

    // Shared with the client, so changing the status here takes effect on the next request.
    std::shared_ptr<ReportServer> server = std::make_shared<ReportServer>();
    std::shared_ptr<HttpClient> http = HttpClient::create({ QStringLiteral("https://ops.example.com/api/customer/v1") });
};

} // namespace zelmor::testing
