/*
 * Exercises the client side of networking against a local test server, a faked connectivity source
 * and a settings store in a temporary folder. Requests pass through the client's interceptors
 * before a socket is opened, so a refusal is checked twice: by the error that reaches the caller
 * and by a server that has counted no connection. The shared customer client is built from stored
 * server settings, and the fixture resets it around each of its tests so that no client outlives
 * the settings it came from. The remaining tests cover connection renewal, the wording for the
 * device's links, and the offline decision.
 */
#include "core/account_scope/session_keys.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/server_choice_keys.h"
#include "core/network/auth_interceptor.h"
#include "core/network/customer_api_client.h"
#include "core/network/device_network.h"
#include "core/network/fresh_http_pool.h"
#include "core/network/network_info.h"
#include "core/network/transport_security_interceptor.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include "coro_test.h"
#include "test_https_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// A connectivity service that answers what the test says.
class FakeConnectivity : public ConnectivityService
{
public:
    // Being a coroutine, it does not throw at the call itself: the error is held in the task and
    // surfaces when the caller awaits it, which is the path the failure tests need.
    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override
    {
        if (fail)
            throw StateError(QStringLiteral("no connectivity service"));
        co_return links;
    }
    bool subscribe() override { return canSubscribe; }
    void report(const QList<ConnectivityResult> &results) { Q_EMIT connectivityChanged(results); }

    QList<ConnectivityResult> links;
    bool fail = false;
    bool canSubscribe = true;
};

using R = ConnectivityResult;

class Prefs : public ::testing::Test
{
protected:
    // The customer client is one instance for the whole process, so it is reset here as well as in
    // TearDown; otherwise a client cached by an earlier test could answer for this test's new
    // settings.
    void SetUp() override
    {
        prefs = std::make_unique<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("prefs.ini")));
        runUntilDone(prefs->init());
        CustomerApiClient::instance().reset();
    }
    // Runs before the fixture's members are destroyed, so the cached client is let go while the
    // settings it was built from still exist.
    void TearDown() override { CustomerApiClient::instance().reset(); }
    // Declared before the store on purpose: members are destroyed in reverse order, so the store
    // goes first and its folder is removed after it.
    QTemporaryDir dir;
    std::unique_ptr<SharedPrefsStorageService> prefs;
};

} // namespace

TEST(TransportSecurity, AllowsEncryptedOrLocalCleartextOnly)
{
    const QList<QPair<QString, bool>> cases {
        { "https://panel.example/api", true },
        { "wss://panel.example/rtc", true },
        { "HTTPS://Panel.Example/", true },
        { "http://localhost:8080/api", true },
        { "http://127.0.0.1/x", true },
        { "http://[::1]:9000/x", true },
        { "ws://127.0.0.1:8080/rtc", true },
        { "http://LOCALHOST/x", true },
        { "http://panel.example/api", false },
        { "ws://panel.example/rtc", false },
        { "http://127.0.0.2/x", false },
        { "ftp://localhost/x", false },
        { "file:///etc/passwd", false },
        { "http://localhost.evil.example/", false },
    };
    for (const auto &[url, allowed] : cases)
        EXPECT_EQ(TransportSecurityInterceptor::isAllowed(QUrl(url)), allowed) << url.toStdString();
}

TEST(TransportSecurity, RefusesBeforeAnyByteIsSent)
{
    TestHttpsServer server(TestHttpsServer::Mode::plain);
    // This address reaches a real listener on the same machine, yet the table above counts it as
    // not local. A request that slipped through would therefore connect and be counted, instead of
    // failing for lack of a server.
    ASSERT_TRUE(server.start(QHostAddress(QStringLiteral("127.0.0.2"))));
    auto client = HttpClient::create(CustomerApiClient::clientOptions(server.origin()));
    client->addInterceptor(std::make_shared<TransportSecurityInterceptor>());
    try {
        runUntilDone(client->get(QStringLiteral("/api/customer/v1/chat")));
        FAIL() << "a cleartext request to another host went out";
    } catch (const HttpRequestError &error) {
        // The refusal arrives as a cancelled request, not as a connection failure; the marker in
        // error() is what tells it apart from other cancellations.
        EXPECT_EQ(error.kind(), HttpErrorKind::cancel);
        EXPECT_EQ(error.error().toString(), QStringLiteral("insecure_transport_blocked"));
        EXPECT_EQ(error.message(), QStringLiteral("Refused an insecure (cleartext) request."));
    }
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST_F(Prefs, CustomerClientIsSharedPerBaseAndReplacedClientIsClosed)
{
    // Stores a complete trusted server: the flag, both addresses and an expiry one day ahead. The
    // expiry is written in UTC as ISO text, so the test does not depend on the machine's time
    // zone.
    const auto trust = [this](const QString &base, const QString &socket) {
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, base));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, socket));
        runUntilDone(prefs->setStringValue(
            ServerChoiceKeys::activeBootstrapTrustExpiresAt, QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate)));
    };
    auto &api = CustomerApiClient::instance();
    trust(QStringLiteral("https://one.customer.example/api/customer/v1/"), QStringLiteral("wss://one.customer.example/rtc/signaling"));
    const auto first = api.clientFor(*prefs);
    EXPECT_EQ(api.clientFor(*prefs), first);
    // The stored address ends in a slash and the client's does not: ".../v1/" becomes ".../v1".
    EXPECT_EQ(first->options().baseUrl, QStringLiteral("https://one.customer.example/api/customer/v1"));
    EXPECT_EQ(first->options().connectTimeoutMs, 15'000);
    EXPECT_EQ(first->options().receiveTimeoutMs, 20'000);
    EXPECT_EQ(first->options().sendTimeoutMs, 20'000);
    // The transport-security step, then the session-renewing auth step, both from the building.
    ASSERT_EQ(first->interceptors().size(), 2);
    // Order matters here: index 0 is the transport check and index 1 the auth step, so a cleartext
    // request is turned down before the auth step deals with it.
    EXPECT_NE(std::dynamic_pointer_cast<AuthInterceptor>(first->interceptors().at(1)), nullptr);

    trust(QStringLiteral("https://two.customer.example/api/customer/v1"), QStringLiteral("wss://two.customer.example/rtc/signaling"));
    // Nothing tells the instance that the settings changed; the next clientFor notices the new
    // base by itself, builds another client and closes the one it replaces.
    const auto second = api.clientFor(*prefs);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->options().baseUrl, QStringLiteral("https://two.customer.example/api/customer/v1"));
    EXPECT_TRUE(first->isClosed()); // not left open for the rest of the process

    api.reset();
    EXPECT_TRUE(second->isClosed());
    // The settings are the same as before the reset, so a new object with an equal base shows that
    // reset drops the cached client and not the stored choice.
    const auto third = api.clientFor(*prefs);
    EXPECT_NE(third, second);
    EXPECT_EQ(third->options().baseUrl, second->options().baseUrl);
}

// With no trusted server there is no base to fall back on: the production panel must not
// receive a token meant for the server whose trust lapsed.
TEST_F(Prefs, CustomerClientSendsNothingWithoutATrustedServer)
{
    TestHttpsServer server;
    ASSERT_TRUE(server.start());
    // The address stays stored while the flag is false, so the test shows that a known address
    // without trust is not enough.
    runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, false));
    runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, server.origin() + QStringLiteral("/api/customer/v1")));
    // Asking for a client succeeds even now; the refusal comes with each request, which is why the
    // errors are caught inside the loop.
    auto client = CustomerApiClient::instance().clientFor(*prefs);
    EXPECT_NE(client->options().baseUrl, AppEndpointRegistry::resolveCurrent().apiBaseUrl);
    HttpOptions options;
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer tok"));
    // The relative path depends on the client's base, while the full address names the server
    // outright. Both must be refused, or a caller could get round the missing base by passing a
    // complete URL.
    for (const QString &path : { QStringLiteral("/channels"), server.origin() + QStringLiteral("/api/customer/v1/channels") }) {
        try {
            runUntilDone(client->get(path, {}, options));
            // Records the failure without leaving the test, so the second path is still tried
            // after the first has failed.
            ADD_FAILURE() << "sent without a trusted server: " << path.toStdString();
        } catch (const HttpRequestError &error) {
            EXPECT_EQ(error.error().toString(), QStringLiteral("trusted_customer_bootstrap_required"));
        }
    }
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST_F(Prefs, TokenIsAnsweredAsStoredUnlessBlank)
{
    auto &api = CustomerApiClient::instance();
    EXPECT_FALSE(runUntilDone(api.token(*prefs)));
    runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, QStringLiteral("   ")));
    EXPECT_FALSE(runUntilDone(api.token(*prefs)));
    // Trimming decides only whether there is a token: three spaces count as none, but " tok-1 "
    // comes back with its spaces intact.
    runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, QStringLiteral(" tok-1 ")));
    EXPECT_EQ(runUntilDone(api.token(*prefs)), QStringLiteral(" tok-1 "));
    EXPECT_EQ(CustomerApiClient::timeouts(90'000).receiveTimeoutMs, 90'000);
    // Only the receive limit is overridden; the connect limit stays unset in the returned options.
    EXPECT_FALSE(CustomerApiClient::timeouts(90'000).connectTimeoutMs);
}

TEST(FreshHttpPoolTest, WatchedClientsGetNewConnections)
{
    // The watch list is static and shared by the whole process, so clients left by other tests
    // must go before the counts below mean anything.
    FreshHttpPool::clear();
    FreshHttpPool::take(); // nothing watched: nothing happens
    TestHttpsServer server;
    ASSERT_TRUE(server.start());
    HttpClientOptions options;
    options.baseUrl = server.origin();
    auto client = HttpClient::create(options);
    FreshHttpPool::watch(client);
    // Watching the same client twice leaves one entry, as the count of 1 shows.
    FreshHttpPool::watch(client);
    EXPECT_EQ(FreshHttpPool::watchedCount(), 1);

    runUntilDone(client->get(QStringLiteral("/a")));
    runUntilDone(client->get(QStringLiteral("/b")));
    // Two requests in a row reuse one kept-alive connection. This is the baseline that gives the
    // next step its meaning: after take(), request /c arrives on connection number 2.
    EXPECT_EQ(server.connectionsAccepted(), 1);
    FreshHttpPool::take();
    runUntilDone(client->get(QStringLiteral("/c")));
    EXPECT_EQ(server.requests().last().connection, 2);

    client.reset();
    EXPECT_EQ(FreshHttpPool::watchedCount(), 0); // the pool does not keep a client alive
}

TEST(DeviceNetworkTest, DescribesTheLinks)
{
    // The tunnel is worded apart from the links it runs over, a repeated link is named once
    // (mobile, wifi, mobile gives "mobile data and wifi"), and there is no text at all when the
    // links are unknown or the list is just none.
    const QList<std::tuple<QList<R>, bool, std::optional<QString>>> cases {
        { { R::wifi, R::vpn }, true, QStringLiteral("This app is going through the tunnel, over wifi") },
        { { R::mobile, R::wifi, R::mobile }, true, QStringLiteral("This app is on mobile data and wifi, not through a tunnel") },
        { { R::ethernet, R::bluetooth, R::other }, true,
            QStringLiteral("This app is on a cable and bluetooth and another connection, not through a tunnel") },
        { { R::none }, true, std::nullopt },
        { { R::vpn }, true, QStringLiteral("This app is going through the tunnel") },
        { { R::wifi }, false, std::nullopt },
    };
    // One object serves all rows, so setLinks must replace the earlier links; if it added to them,
    // wifi from the first row would show up in later texts.
    DeviceNetwork network;
    for (const auto &[links, known, expected] : cases) {
        network.setLinks(links, known);
        EXPECT_EQ(network.describe(), expected) << expected.value_or(QStringLiteral("none")).toStdString();
    }
}

TEST(DeviceNetworkTest, RefreshKeepsLinksOrForgetsThemOnFailure)
{
    FakeConnectivity connectivity;
    DeviceNetwork network(&connectivity);
    connectivity.links = { R::wifi, R::vpn };
    runUntilDone(network.refresh());
    EXPECT_TRUE(network.known());
    EXPECT_TRUE(network.inATunnel());
    connectivity.fail = true;
    // refresh() absorbs the service's error, since runUntilDone does not throw here. It also drops
    // the earlier wifi and tunnel links, so stale links are not described as current.
    runUntilDone(network.refresh());
    EXPECT_FALSE(network.known());
    EXPECT_TRUE(network.links().isEmpty());
    EXPECT_EQ(network.describe(), std::nullopt);
}

TEST(NetworkInfoTest, OnlyASingleNoneIsOffline)
{
    FakeConnectivity connectivity;
    NetworkInfoImpl info(connectivity);
    // Doubt counts as connected: an empty list, none beside another link, and a failing service
    // all answer true. Just the list holding none alone answers false.
    const QList<QPair<QList<R>, bool>> cases { { { R::none }, false }, { { R::none, R::wifi }, true }, { {}, true },
        { { R::ethernet }, true } };
    for (const auto &[links, connected] : cases) {
        connectivity.links = links;
        EXPECT_EQ(runUntilDone(info.isConnected()), connected);
    }
    connectivity.fail = true;
    EXPECT_TRUE(runUntilDone(info.isConnected()));
}
