// Audit records against the panel's report endpoint: which answers park a record offline and
// which drop it, one attempt each, and the replay with the record's own "Idempotency-Key".
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "core/account_scope/account_scope_keys.h"
#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/helper/iso_time.h"
#include "core/network/auth_interceptor.h"
#include "core/network/customer_http_policy.h"
#include "core/network/customer_retry_interceptor.h"
#include "core/network/http_client.h"
#include "core/policy/customer_feature_policy.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "observability/reporting/client_audit_action_reporter.h"

#include "coro_test.h"
#include "panel_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Signs an operator in against the simulated panel, then sends audit records through the client's
// real interceptor chain. SetUp fills prefs with the server choice, session token and bootstrap
// config, and both the AuthInterceptor and the reporter are built on that same prefs object. The
// test shapes one panel answer per case, records one event, and checks the returned result as well
// as the panel's request log. Parked records pile up in the reporter across the cases, so the
// replay checks have to follow the loop.
const QString kAuditPath = QStringLiteral("/api/customer/v1/reports/audit-events");

class AuditReportsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelFixture::beginTest();
        const auto &panel = PanelFixture::info();
        prefs = std::make_unique<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath("prefs.ini"));
        runUntilDone(prefs->init());
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, panel.apiBase));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, panel.signalingUrl));
        runUntilDone(
            prefs->setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(QDateTime::currentDateTimeUtc().addDays(30))));
        runUntilDone(prefs->setStringList(CustomerTrustedHosts::allowedDomainsKey, { panel.host }));
        runUntilDone(prefs->setSecureStringValue(DeviceIdentityKeys::customerDeviceId, QStringLiteral("device-under-test")));
        auto remote = std::make_shared<CustomerAuthRemoteDataSourceImpl>(
            HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase)), *prefs, nullptr, restrictions);
        const auto device = CustomerDeviceDescriptorModel::forDevice("device-under-test", currentCustomerClientPlatform(), "desktop");
        const auto answer = runUntilDone(remote->login(device, "operator", "operator-pass-1"));
        // A fatal failure here leaves SetUp before answer.session is dereferenced, and GoogleTest
        // then skips the test body, so the still empty audit pointer is not used.
        ASSERT_TRUE(answer.canEnterApp());
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, answer.session->accessToken));
        runUntilDone(prefs->setStringValue(AccountScopeKeys::activeAccountId, QStringLiteral("acct-operator")));
        // The access token just returned by login is needed for this call, so login has to come
        // first.
        const auto config = runUntilDone(remote->loadBootstrapConfig(answer.session->accessToken));
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::configKey,
            QString::fromUtf8(QJsonDocument::fromVariant(config.toJson()).toJson(QJsonDocument::Compact))));
        // The shared customer client as the composition builds it: token, then retries.
        http = HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase));
        http->addInterceptor(std::make_shared<AuthInterceptor>(*prefs));
        // With the retry interceptor in the chain, the single-post check in the test carries
        // weight: a retried audit post would appear in the log as an extra entry.
        http->addInterceptor(std::make_shared<CustomerRetryInterceptor>(http, 2, std::vector<qint64> { 10, 10 }));
        audit = std::make_unique<ClientAuditActionReporter>(http, *prefs);
    }
    void TearDown() override { runUntilDone(PanelFixture::reset()); }

    // The audit posts the panel saw, oldest first.
    static QJsonArray auditPosts()
    {
        QJsonArray posts;
        // The full log is fetched anew on each call and the login and config requests are filtered
        // out, so counts taken before and after an action can be subtracted.
        for (const QJsonValue &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            if (e.value("method").toString() == "POST" && e.value("path").toString() == kAuditPath)
                posts.append(e);
        }
        return posts;
    }

    // Members are destroyed in reverse order, so prefs is gone before the directory holding its
    // file is removed.
    QTemporaryDir dir;
    std::unique_ptr<SharedPrefsStorageService> prefs;
    ActiveRestrictionStore restrictions;
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<ClientAuditActionReporter> audit;
};

} // namespace

TEST_F(AuditReportsPanelTest, TransientAnswersParkTheRecordOthersDropItAndAReplayKeepsItsKey)
{
    struct Case
    {
        int status;
        ClientAuditActionReportResult expected;
    };
    // Timeouts, throttling and server errors park the record; answers that reject the request
    // itself drop it, 409 and 422 included. Five rows park and four drop.
    const std::vector<Case> cases = {
        { 408, ClientAuditActionReportResult::queued },
        { 425, ClientAuditActionReportResult::queued },
        { 429, ClientAuditActionReportResult::queued },
        { 500, ClientAuditActionReportResult::queued },
        { 503, ClientAuditActionReportResult::queued },
        { 400, ClientAuditActionReportResult::skippedServerDenied },
        { 404, ClientAuditActionReportResult::skippedServerDenied },
        { 409, ClientAuditActionReportResult::skippedServerDenied },
        { 422, ClientAuditActionReportResult::skippedServerDenied },
    };
    QStringList parkedKeys;
    for (const Case &c : cases) {
        // The match limits the shaped answer to audit posts. It serves one request, which is why
        // the sos record after the last case meets a normal answer.
        runUntilDone(PanelFixture::control(
            "POST", "/next", { { "match", QJsonObject { { "method", "POST" }, { "path", kAuditPath } } }, { "status", c.status } }));
        // The log keeps growing over the cases, so each one is measured against its own starting
        // count.
        const int before = auditPosts().size();
        const auto result = runUntilDone(audit->record(
            ClientAuditActionCategory::pttDenied, ClientAuditActionOutcome::denied, std::nullopt, QStringLiteral("floor_busy"), true));
        EXPECT_EQ(result, c.expected) << c.status;
        const QJsonArray posts = auditPosts();

        // Fatal, because posts.last() below needs at least one entry.
        ASSERT_EQ(posts.size(), before + 1) << c.status << ": one attempt, no retries";
        const QString key = posts.last().toObject().value("headers").toObject().value("idempotency-key").toString();
        // The key opens with category and outcome. That prefix is the same for every case here, so
        // only what follows it can tell the records apart.
        EXPECT_TRUE(key.startsWith(QStringLiteral("ptt_denied:denied:"))) << key.toStdString();
        if (c.expected == ClientAuditActionReportResult::queued)
            parkedKeys << key;
    }

    // A good answer is sent at once; the replay sends every parked record once, with its key.
    EXPECT_EQ(runUntilDone(audit->record(ClientAuditActionCategory::sos, ClientAuditActionOutcome::succeeded)),
        ClientAuditActionReportResult::sent);
    // Taken after the sos post: nine cases plus that one make 10, so the replays start at index
    // 10.
    const int before = auditPosts().size();
    // Five is expected, from 408, 425, 429, 500 and 503. Had the successful sos send already
    // flushed the parked records, this would return 0.
    EXPECT_EQ(runUntilDone(audit->flushPending()), int(parkedKeys.size()));
    const QJsonArray replays = auditPosts();
    QStringList replayedKeys;
    for (qsizetype i = before; i < replays.size(); ++i)
        replayedKeys << replays[i].toObject().value("headers").toObject().value("idempotency-key").toString();
    // List equality covers order as well as content: the replay must go oldest first, with no key
    // missing, repeated or newly made.
    EXPECT_EQ(replayedKeys, parkedKeys);
    EXPECT_EQ(runUntilDone(audit->flushPending()), 0) << "nothing is left";
    // A set drops duplicates, so equal sizes mean that no two parked records share a key.
    EXPECT_EQ(QSet<QString>(parkedKeys.begin(), parkedKeys.end()).size(), parkedKeys.size()) << "keys are distinct";
}
