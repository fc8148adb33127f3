/*
 * Runs the update queries down to real HTTPS requests against two local servers. A test stores the
 * trusted server in the preferences, sets the shared reply and calls; the client takes its base
 * from those keys, the data source turns the JSON into a right value or an error record on the
 * left, and the bloc turns that into states. Without a trusted server a call fails before a
 * request is made. Both servers give the same reply, so the recorded requests tell which one was
 * asked.
 */
#include "application/data/data_sources/update/update_client.h"
#include "application/data/data_sources/update/update_remote_data_source.h"
#include "application/data/repositories/update_repository_impl.h"
#include "application/domain/use_cases/update/update_use_cases.h"
#include "application/presentation/manager/blocs/update_bloc/update_bloc.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/network/customer_http_policy.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include "coro_test.h"
#include "test_https_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::TestHttpReply;
using zelmor::testing::TestHttpRequest;
using zelmor::testing::TestHttpsServer;
using zelmor::testing::TestPki;
using zelmor::testing::waitUntil;

namespace {

class UpdateServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestPki::trustTestCa();
        prefs = std::make_unique<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("prefs.ini")));
        runUntilDone(prefs->init());
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(second.start(QHostAddress(QStringLiteral("127.0.0.2"))));
        // The handlers read the member when a request arrives, so assigning reply in a test
        // changes the next answer without a new handler.
        first.setHandler([this](const TestHttpRequest &) { return reply; });
        second.setHandler([this](const TestHttpRequest &) { return reply; });
        // The update HTTP client's own base is some other server: the client must not use it.
        http = HttpClient::create(CustomerHttpPolicy::baseOptions(QStringLiteral("https://stale.invalid/api/customer/v1")));
        client = provideUpdateClient(http, *prefs);
        remote = std::make_shared<UpdateRemoteDataSource>(client);
    }

    void trust(const TestHttpsServer &server)
    {
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, server.origin() + QStringLiteral("/api/customer/v1")));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl,
            server.origin().replace(QStringLiteral("https"), QStringLiteral("wss")) + QStringLiteral("/rtc/signaling")));
        runUntilDone(
            prefs->setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(QDateTime::currentDateTimeUtc().addDays(1))));
    }

    // Members are destroyed in reverse order, so the client goes before the preferences it was
    // made with, and those before the directory that holds their file.
    QTemporaryDir dir;
    std::unique_ptr<SharedPrefsStorageService> prefs;
    TestHttpsServer first;
    TestHttpsServer second;
    TestHttpReply reply
        = TestHttpReply::json(200, R"({"success":true,"data":{"platform":"linux_desktop","version":"2.0.0","force_update":true}})");
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<UpdateClient> client;
    std::shared_ptr<UpdateRemoteDataSource> remote;
};

} // namespace

// One v1 at the end is removed, with or without a slash after it, and the result ends in a slash.
// Of two version segments the inner one stays: /api/v1/v1 becomes /api/v1/.
TEST(UpdateClientBase, dropsOneTrailingVersionSegment)
{
    EXPECT_EQ(UpdateClient::baseFor(QStringLiteral("https://h/api/customer/v1")), QStringLiteral("https://h/api/customer/"));
    EXPECT_EQ(UpdateClient::baseFor(QStringLiteral("https://h/api/customer/v1/")), QStringLiteral("https://h/api/customer/"));
    EXPECT_EQ(UpdateClient::baseFor(QStringLiteral("https://h/api/customer")), QStringLiteral("https://h/api/customer/"));
    EXPECT_EQ(UpdateClient::baseFor(QStringLiteral("https://h/api/v1/v1")), QStringLiteral("https://h/api/v1/"));
}

// The base is the trusted server's on every call: after a change of server the queries follow it.
TEST_F(UpdateServiceTest, queriesGoToTheServerTrustedNow)
{
    trust(first);
    const auto answer = runUntilDone(remote->checkVersion(QStringLiteral("proj")));
    ASSERT_TRUE(answer.isRight());
    EXPECT_EQ(
        answer.rightValue(), (VersionCheckEntity { true, QString(), QStringLiteral("linux_desktop"), QStringLiteral("2.0.0"), true }));
    ASSERT_EQ(first.requests().size(), 1);
    EXPECT_EQ(first.requests()[0].method, "POST");
    // The trusted base ended in /api/customer/v1; with v1 dropped, the project path follows
    // directly on /api/customer/.
    EXPECT_EQ(first.requests()[0].target, "/api/customer/project/proj/linux_desktop/check_version");

    // Neither the client nor the data source is rebuilt, so the switch has to come from the stored
    // keys.
    trust(second);
    reply
        = TestHttpReply::json(200, R"({"success":true,"message":"fine","data":{"platform":"Android","official":"","direct":"https://d"}})");
    const auto sources = runUntilDone(remote->getAppSources(QStringLiteral("proj")));
    ASSERT_TRUE(sources.isRight());
    // value(0) yields an empty request when none has arrived, so a miss fails this check instead
    // of reading past the list.
    EXPECT_EQ(second.requests().value(0).target, "/api/customer/project/proj/linux_desktop/sources");
    EXPECT_EQ(first.requests().size(), 1);
    EXPECT_EQ(sources.rightValue().message, QStringLiteral("fine"));
    EXPECT_TRUE(sources.rightValue().hasDirect());
    EXPECT_TRUE(sources.rightValue().hasValidSources());
}

TEST_F(UpdateServiceTest, failuresBecomeErrorRecords)
{
    // Without a trusted server nothing is sent.
    auto untrusted = runUntilDone(remote->checkMaintenance(QStringLiteral("proj")));
    ASSERT_TRUE(untrusted.isLeft());
    EXPECT_EQ(untrusted.leftValue().message, QStringLiteral("Network error"));
    // No server was asked, so both the text and the 500 are made on the client side.
    EXPECT_EQ(untrusted.leftValue().status, 500);
    EXPECT_TRUE(first.requests().isEmpty());

    trust(first);
    struct Case
    {
        TestHttpReply reply;
        // Null stands for a reply that cannot be read; then just the prefix of the message is
        // checked.
        const char *message;
        // Empty means the status is left unchecked, not that it has to be absent.
        std::optional<qint64> status;
    };
    // An HTTP 200 does not make a success. With success false the server's message is passed on,
    // and a body that cannot be read gives 500 although the transport went well. The text "no" in
    // place of a boolean makes such a body, as does HTML.
    const Case cases[] = {
        { TestHttpReply::json(200, R"({"success":false,"message":"Maintenance"})"), "Maintenance", std::nullopt },
        { TestHttpReply::json(404, R"({"success":false,"status":404,"message":"Unknown project.","error":"project_not_found"})"),
            "Unknown project.", 404 },
        // Read strictly, an error object where a code text belongs is not a readable record.
        { TestHttpReply::json(404, R"({"success":false,"message":"Unknown project.","error":{"code":"project_not_found"}})"), nullptr,
            500 },
        { TestHttpReply::json(200, R"({"success":true,"data":{"platform":"p","maintenance":"no"}})"), nullptr, 500 },
        { TestHttpReply::text(200, "<html>"), nullptr, 500 },
    };
    for (const Case &c : cases) {
        reply = c.reply;
        const auto answer = runUntilDone(remote->checkMaintenance(QStringLiteral("proj")));
        ASSERT_TRUE(answer.isLeft()) << c.reply.body.constData();
        if (c.message) {
            EXPECT_EQ(answer.leftValue().message, QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(answer.leftValue().message.startsWith(QStringLiteral("Unexpected: "))) << answer.leftValue().message.toStdString();
        }
        if (c.status) {
            EXPECT_EQ(answer.leftValue().status, c.status);
        }
    }
}

TEST_F(UpdateServiceTest, theStateHolderEmitsTheAnswerOrTheFailureMessage)
{
    trust(first);
    auto repository = std::make_shared<UpdateRepositoryImpl>(remote);
    UpdateBloc bloc(std::make_shared<CheckVersionUseCase>(repository), std::make_shared<GetAppSourcesUseCase>(repository),
        std::make_shared<CheckMaintenanceUseCase>(repository));
    EXPECT_TRUE(std::holds_alternative<UpdateInitial>(bloc.state()));
    QList<int> seen;
    bloc.listen(&bloc, [&seen](const UpdateState &state) { seen << int(state.index()); });

    bloc.add(CheckVersionEvent { QStringLiteral("proj") });
    // Idle alone could already hold before the event is taken up, so the count of two states is
    // awaited as well.
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle() && seen.size() == 2; }));
    ASSERT_TRUE(std::holds_alternative<VersionChecked>(bloc.state()));
    EXPECT_TRUE(std::get<VersionChecked>(bloc.state()).entity.forceUpdate);

    reply = TestHttpReply::json(200, R"({"success":false,"message":"Maintenance"})");
    bloc.add(CheckMaintenanceEvent { QStringLiteral("proj") });
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle() && seen.size() == 4; }));
    EXPECT_EQ(bloc.state(), UpdateState(UpdateError { QStringLiteral("Maintenance") }));
    // Each event emits 1 first and then its outcome: 2 is VersionChecked, 5 is UpdateError.
    EXPECT_EQ(seen, (QList<int> { 1, 2, 1, 5 }));
}
