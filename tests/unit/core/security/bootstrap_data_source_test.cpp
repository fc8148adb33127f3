/*
 * Runs the bootstrap data source against real local HTTPS servers and checks which answers become
 * a trusted profile and which failure code the others give. The fixture signs a document with a
 * test root key, announces that key through the environment and serves the document, while a test
 * may swap the reply before fetching. Failures arrive as CustomerBootstrapTrustException with a
 * code, except for a blank selector, which is an ArgumentError. Time comes from a virtual clock,
 * so timeouts need no real waiting.
 */
#include "application/data/data_sources/server/endpoint_profile_bootstrap_data_source.h"
#include "bootstrap_trust_fixture.h"

#include "coro_test.h"
#include "test_https_server.h"

#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// A customer server on 127.0.0.2 (127.0.0.1 and localhost name the local mock profile) that
// publishes its bootstrap document, or whatever the test wants instead.
class BootstrapDataSource : public ::testing::Test
{
protected:
    // The order matters. The server has to run before the document is built, because its origin
    // goes into the document, and the allowed domain is inserted before signing, so that the
    // signature covers it.
    void SetUp() override
    {
        previousKeys = qgetenv("ZELMOR_EXTRA_ROOT_KEYS");
        qputenv("ZELMOR_EXTRA_ROOT_KEYS", ("test-root:" + TestRootKey::instance().publicText()).toLatin1());
        ASSERT_TRUE(server.start(QHostAddress(QStringLiteral("127.0.0.2"))));
        const QString origin = server.origin();
        const QString wssOrigin = QString(origin).replace(QStringLiteral("https://"), QStringLiteral("wss://"));
        QJsonObject document = bootstrapDocument(QStringLiteral("127.0.0.2"), origin, wssOrigin);
        document.insert("allowed_domains", QJsonArray { "127.0.0.2" });
        served = QJsonDocument(signDocument(document)).toJson();
        // Reads reply at each request instead of copying it now, so a test can assign another
        // answer later.
        server.setHandler([this](const TestHttpRequest &) { return reply; });
        reply = TestHttpReply::json(200, served);
    }
    // The environment belongs to the whole process, so the earlier value is put back for other
    // tests.
    void TearDown() override { qputenv("ZELMOR_EXTRA_ROOT_KEYS", previousKeys); }

    // Turns the outcome into a string, so that a wrongly accepted server shows up as "(trusted)"
    // in the mismatch. Other exception types pass straight through.
    QString failureCode(const QString &selector)
    {
        try {
            runUntilDone(source.validateServer(selector));
        } catch (const CustomerBootstrapTrustException &e) {
            return e.code();
        }
        return QStringLiteral("(trusted)");
    }

    QByteArray previousKeys;
    // Declared before source, whose verifier is built from it: members are initialised in the
    // order of declaration. The fixed time lies before the expiry that the first test reads back.
    VirtualClock clock { QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC) };
    EndpointProfileBootstrapDataSource source { std::make_shared<const CustomerBootstrapTrustVerifier>(clock) };
    TestHttpsServer server;
    QByteArray served;
    TestHttpReply reply;
};

} // namespace

TEST_F(BootstrapDataSource, FetchesAndVerifiesTheDocument)
{
    const auto model = runUntilDone(source.validateServer(server.origin()));
    EXPECT_TRUE(model.trusted());
    EXPECT_EQ(model.displayName(), QStringLiteral("Acme Panel"));
    EXPECT_EQ(model.apiBaseUrl(), server.origin() + QStringLiteral("/api/customer/v1"));
    // The expiry is read from the signed document, not worked out from the current time.
    EXPECT_EQ(model.trustExpiresAt(), QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, "/.well-known/zelmor/customer-bootstrap.json");
    EXPECT_EQ(server.requests().first().headers.value("accept"), "application/json");
    // The document is requested without credentials.
    EXPECT_FALSE(server.requests().first().headers.contains("authorization"));
}

TEST_F(BootstrapDataSource, AnswersThatAreNoDocumentAreNotAZelmorServer)
{
    // Puts a second manifest_id in front of the signed one. A reader that keeps the last value
    // would see the signed document unchanged, so the duplicate itself has to cause the refusal.
    QByteArray duplicated = served;
    duplicated.replace("\"manifest_id\"", "\"manifest_id\": \"m-2\", \"manifest_id\"");
    // The 500 reply carries the valid signed document, which shows that a good body does not make
    // up for a failed status.
    const QList<TestHttpReply> replies {
        TestHttpReply::json(404, R"({"error":"not_found"})"), TestHttpReply::json(500, served), TestHttpReply::text(200, "hello"),
        TestHttpReply::json(200, "[1,2]"), TestHttpReply::json(200, duplicated), // one reader for signature and content: no second opinion
    };
    for (const auto &answer : replies) {
        reply = answer;
        EXPECT_EQ(failureCode(server.origin()).toStdString(), "bootstrap_not_a_zelmor_server") << answer.body.left(40).toStdString();
    }
}

TEST_F(BootstrapDataSource, FetchFailuresAndLocalRefusals)
{
    // Starts a second server, in untrusted mode. Its code must differ from the one for a server
    // that cannot be reached, checked next.
    TestHttpsServer untrusted(TestHttpsServer::Mode::serveUntrusted);
    ASSERT_TRUE(untrusted.start(QHostAddress(QStringLiteral("127.0.0.2"))));
    EXPECT_EQ(failureCode(untrusted.origin()).toStdString(), "bootstrap_manifest_untrusted");

    const QString refused = QStringLiteral("https://127.0.0.2:%1").arg(unusedLocalPort());
    EXPECT_EQ(failureCode(refused).toStdString(), "bootstrap_manifest_unavailable");

    EXPECT_EQ(failureCode(QStringLiteral("mock")).toStdString(), "local_mock_requires_mock_backend_flag");
    // failureCode would not catch this one, since a blank selector is a caller's mistake and not a
    // trust failure.
    EXPECT_THROW(runUntilDone(source.validateServer(QStringLiteral("   "))), ArgumentError);

    // The second argument replaces the source of root keys with one that returns none. The server
    // still offers its properly signed document, so the missing key is the only reason left to
    // refuse it.
    EndpointProfileBootstrapDataSource keyless(
        std::make_shared<const CustomerBootstrapTrustVerifier>(clock), [] { return QList<AdminRootKey> {}; });
    try {
        runUntilDone(keyless.validateServer(server.origin()));
        ADD_FAILURE() << "trusted without a root key";
    } catch (const CustomerBootstrapTrustException &e) {
        EXPECT_EQ(e.code().toStdString(), "missing_admin_root_key");
    }
}

// A server that takes the connection but never completes it, or never answers, runs into the
// client's limits (connect 10 s, receive 20 s) on the clock the client uses.
TEST_F(BootstrapDataSource, ASilentOrStalledServerTimesOut)
{
    // Puts the virtual clock in place for this scope, so that advancing it is what triggers the
    // client's limits.
    ScopedClock scoped { clock };
    TestHttpsServer silent(TestHttpsServer::Mode::silent);
    ASSERT_TRUE(silent.start(QHostAddress(QStringLiteral("127.0.0.2"))));
    // Starts the call without waiting for it, so that the test can move the clock while it is
    // pending.
    auto connecting = begin(source.validateServer(silent.origin()));
    // The clock may move only once the connection is under way; advanced earlier, the time could
    // pass before the client starts counting.
    ASSERT_TRUE(waitUntil([&] { return silent.connectionsAccepted() == 1; }));
    clock.advance(10'000);
    ASSERT_TRUE(waitUntil([&] { return connecting.isDone(); }));
    try {
        // Rethrows the failure of the finished call, so reaching the next line means that the
        // server was accepted.
        connecting.result();
        ADD_FAILURE() << "a silent server was trusted";
    } catch (const CustomerBootstrapTrustException &e) {
        EXPECT_EQ(e.code().toStdString(), "bootstrap_manifest_timeout");
    }

    // Here the connection completes and the request arrives, but no answer follows, so the receive
    // limit applies instead of the connect limit.
    reply.stall = TestHttpReply::Stall::beforeAnswer;
    auto waiting = begin(source.validateServer(server.origin()));
    // The silent server is a separate object, so this is the first request the fixture's server
    // sees in this test.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    clock.advance(20'000);
    ASSERT_TRUE(waitUntil([&] { return waiting.isDone(); }));
    try {
        waiting.result();
        ADD_FAILURE() << "a server that never answered was trusted";
    } catch (const CustomerBootstrapTrustException &e) {
        EXPECT_EQ(e.code().toStdString(), "bootstrap_manifest_timeout");
    }
}
