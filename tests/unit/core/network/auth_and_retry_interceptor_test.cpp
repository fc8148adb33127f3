/*
 * Checks how a client built from the auth and retry interceptors picks its server, signs requests,
 * renews a refused session and repeats failed sends. In the fixture a request passes the auth
 * step, then the retry step, and ends in a recording fake that answers in place of a network.
 * Requests re-sent after a renewal leave through a second client that ends in the same fake, so
 * one list holds first sends and resends alike. Server choice and token are read from the prefs
 * fixture, and retry pauses run on its virtual clock, which the tests move by hand. One test uses
 * a local HTTPS server instead, to see real dropped connections.
 */
#include "application/domain/repositories/account_session_refresher.h"
#include "core/account_scope/session_keys.h"
#include "core/auth/session_renewal.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/network/auth_interceptor.h"
#include "core/network/customer_http_policy.h"
#include "core/network/customer_retry_interceptor.h"

#include "../auth/fake_account_repository.h"
#include "prefs_fixture.h"
#include "test_https_server.h"

#include <QElapsedTimer>

using namespace zelmor;
using zelmor::testing::begin;
using zelmor::testing::runUntilDone;

namespace {

// Both the origin and the path matter: relative paths are appended to this base, and
// TrustedRootTest measures other bases against it.
const QString trustedBase = QStringLiteral("https://radio.customer.example/api/customer/v1");

// The far end of a client: records each request and answers it with `answer`.
class FakeServer : public HttpInterceptor
{
public:
    // With `failure` set, the status and headers are ignored; without it, the status decides
    // between an answer and an error. The default is a plain 200.
    struct Answer
    {
        int status = 200;
        std::optional<HttpErrorKind> failure; // a transport failure instead of an answer
        QMap<QString, QStringList> headers;
        bool neverSent = false; // the failure proves the request never reached the server
    };
    std::function<Answer(const HttpRequestOptions &)> answer = [](const HttpRequestOptions &) { return Answer {}; };
    // Requests as they look after the interceptors before the fake have changed them, in order of
    // arrival. Resends are appended too, so sizes and positions in this list are what the tests
    // count by.
    QList<HttpRequestOptions> seen;

    // Ends the chain on every path, by resolving or rejecting, so nothing goes on to a real
    // connection.
    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        // Recorded before the answer is worked out, so requests that fail are counted as well.
        seen.append(request);
        const Answer a = answer(request);
        if (a.failure) {
            HttpRequestError failure(*a.failure, request, QStringLiteral("down"));
            if (a.neverSent)
                failure.markNeverSent();
            co_return HttpRequestStep::reject(std::move(failure), true);
        }
        HttpResponse response;
        response.request = request;
        response.statusCode = a.status;
        response.headers = a.headers;
        // The request's own status rule decides what is an error. A refused status is rejected as
        // badResponse with the response attached, which is where the tests' e.statusCode() gets
        // its 401.
        if (request.acceptsStatus(a.status))
            co_return HttpRequestStep::resolve(response);
        co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::badResponse, request, QStringLiteral("status"), response), true);
    }
};

} // namespace

class InterceptorTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        // Must come first: the settings below are written to the prefs the base fixture prepares,
        // and the expiry is reckoned from its clock.
        PrefsFixture::SetUp();
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, trustedBase);
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://radio.customer.example/rtc/signaling"));
        // One day ahead on the virtual clock. The longest advance in these tests is a minute, so
        // trust does not run out in the middle of one.
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, clock.nowUtc().addDays(1).toString(Qt::ISODate));
        // The spaces around the panel code and the token are deliberate: the headers are expected
        // as "B7" and "Bearer tok-1", so the values must be trimmed on the way out.
        setString(ServerChoiceKeys::activeCustomerPanelCode, QStringLiteral(" B7 "));
        setSecure(SessionKeys::apiToken, QStringLiteral(" tok-1 "));

        auth = std::make_shared<AuthInterceptor>(prefs);
        // Builds the client that re-sends after a renewal. It has no retry step, only the auth
        // step it is handed and the shared fake, so resends show up in the same `seen` list.
        auth->setResendClientFactory([this](const QString &base, std::shared_ptr<HttpInterceptor> resendAuth) {
            HttpClientOptions options;
            options.baseUrl = base;
            auto c = HttpClient::create(options);
            c->addInterceptor(std::move(resendAuth));
            c->addInterceptor(server);
            return c;
        });
        // The order counts: auth has to see the request before the retry step, and the fake must
        // be last because it answers and lets nothing through.
        client->addInterceptor(auth);
        // Allows two more sends after the first, 250 ms and then 750 ms apart, timed on the
        // fixture's clock. It is given the client itself to send again with.
        client->addInterceptor(std::make_shared<CustomerRetryInterceptor>(client, 2, std::vector<qint64> { 250, 750 }, clock));
        client->addInterceptor(server);
        // The renewal state is static and outlives a test, so it is cleared here to keep one
        // test's outcome from leaking into the next.
        SessionRenewal::resetForTests();
    }
    void TearDown() override
    {
        // A request still on its way after a failed check would later touch this test's clock.
        EXPECT_TRUE(zelmor::testing::waitForNothingUnderWay(10'000));
        // Detaches the refresher, which holds the test's fake repository, from the static renewal
        // before the service locator is emptied.
        SessionRenewal::attach(nullptr);
        sl().reset();
    }

    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    std::shared_ptr<AuthInterceptor> auth;
    // This base is deliberately not the trusted one. A request that arrives at
    // radio.customer.example therefore proves that the address came from the settings.
    std::shared_ptr<HttpClient> client
        = HttpClient::create(CustomerHttpPolicy::baseOptions(QStringLiteral("https://old.example/api/customer/v1")));
};

// Walks one client through the signing rules in sequence. Each step leaves its request in `seen`,
// and the later steps take away first the token and then the trust, so their order cannot be
// changed freely.
TEST_F(InterceptorTest, RequestsArePinnedToTheTrustedServerAndSignedOnlyForIt)
{
    runUntilDone(client->get(QStringLiteral("/config")));
    ASSERT_EQ(server->seen.size(), 1);
    EXPECT_EQ(server->seen[0].uri().toString(), trustedBase + QStringLiteral("/config"));
    EXPECT_EQ(server->seen[0].headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-1"));
    EXPECT_EQ(server->seen[0].headers.value(AuthInterceptor::panelCodeHeader), QStringLiteral("B7"));

    // An Authorization header set by the caller wins over the stored token.
    HttpOptions own;
    own.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer mine"));
    runUntilDone(client->get(QStringLiteral("/config"), {}, own));
    EXPECT_EQ(server->seen.last().headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer mine"));

    // A path that names another origin must not carry the session there: another host, the
    // trusted host in the clear, on another port, or in the clear on the trusted port.
    for (const char *elsewhere :
        { "https://elsewhere.example/api/customer/v1/config", "http://radio.customer.example/api/customer/v1/config",
            "https://radio.customer.example:8443/api/customer/v1/config", "http://radio.customer.example:443/api/customer/v1/config" }) {
        runUntilDone(client->get(QString::fromLatin1(elsewhere)));
        EXPECT_EQ(server->seen.last().uri().toString(), QString::fromLatin1(elsewhere));
        EXPECT_FALSE(server->seen.last().headers.contains(QStringLiteral("Authorization"))) << elsewhere;
        EXPECT_FALSE(server->seen.last().headers.contains(AuthInterceptor::panelCodeHeader)) << elsewhere;
    }
    // The trusted origin spelled with its default port is the same origin.
    runUntilDone(client->get(QStringLiteral("https://radio.customer.example:443/api/customer/v1/config")));
    EXPECT_EQ(server->seen.last().headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-1"));

    // A missing token does not block the request; it goes out unsigned.
    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    runUntilDone(client->get(QStringLiteral("/config")));
    EXPECT_FALSE(server->seen.last().headers.contains(QStringLiteral("Authorization")));

    // Without the trust flag the request has to fail before it reaches the fake, and the error
    // carries the code that callers can recognise.
    runUntilDone(prefs.removeKey(ServerChoiceKeys::activeBootstrapTrusted));
    try {
        runUntilDone(client->get(QStringLiteral("/config")));
        ADD_FAILURE() << "sent without a trusted server";
    } catch (const HttpRequestError &e) {
        EXPECT_EQ(e.error().toString(), AuthInterceptor::trustRequiredCode);
    }
    // One plain request, one with its own header, four to other origins, one with the default port
    // and one without a token make 8. The refused request adds nothing.
    EXPECT_EQ(server->seen.size(), 8);
}

// The root is scheme, host, port and the /api/customer path, without the version. So v2 is inside
// although the trusted base ends in v1, while /api/customers is outside because a path segment
// must match whole. A base without scheme and host is outside too.
TEST(AuthInterceptor, TrustedRootTest)
{
    struct Case
    {
        const char *base;
        bool within;
    };
    const Case cases[] = {
        { "https://radio.customer.example/api/customer/", true },
        { "https://radio.customer.example:443/api/customer/v2", true },
        { "https://radio.customer.example/api/customers", false },
        { "https://radio.customer.example/other", false },
        { "http://radio.customer.example/api/customer/v1", false },
        { "https://radio.customer.example:8443/api/customer/v1", false },
        { "https://evil.example/api/customer/v1", false },
        { "/api/customer/v1", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AuthInterceptor::isWithinTrustedRoot(QString::fromLatin1(c.base), trustedBase), c.within) << c.base;
}

// Three requests are refused with 401 while one renewal is still pending. They must all wait for
// that one, then go out again with the new token.
TEST_F(InterceptorTest, ConcurrentUnauthorizedAnswersShareOneRenewalAndResendOnce)
{
    auto repository = std::make_shared<zelmor::testing::FakeAccountRepository>();
    // The refresh takes 100 ms of virtual time, so it stays unfinished until the clock is moved
    // and the other 401s can join it.
    repository->refreshDelayMs = 100;
    repository->onRefresh = [this] {
        // The new token is stored before the refresh reports success, since the resends read it
        // from the prefs.
        runUntilDone(prefs.setSecureStringValue(SessionKeys::apiToken, QStringLiteral("tok-2")));
        AccountProfileEntity p;
        p.status = AccountStatus::approved;
        return std::optional<AccountProfileEntity>(p);
    };
    sl().registerSingleton<AccountRepository>(repository);
    SessionRenewal::attach(std::make_shared<AccountSessionRefresher>(repository));
    // Only the renewed token is accepted. A resend that still carried tok-1 would get another 401
    // and fail the status checks below.
    server->answer = [](const HttpRequestOptions &r) {
        FakeServer::Answer a;
        a.status = r.headers.value(QStringLiteral("Authorization")) == QLatin1String("Bearer tok-2") ? 200 : 401;
        return a;
    };

    // The session token is also in the body, so a resend has to replace it there as well as in the
    // header.
    QVariantMap body { { QStringLiteral("session_token"), QStringLiteral("tok-1") }, { QStringLiteral("x"), 1 } };
    auto one = begin(client->post(QStringLiteral("/channels/sync"), body));
    auto two = begin(client->get(QStringLiteral("/config")));
    // This path lies under /auth but is still renewed and re-sent, unlike /auth/guest-access in
    // the next test.
    auto three = begin(client->post(QStringLiteral("/auth/password"), QVariantMap {}));
    // Time stands still until all three first sends have reached the fake. Moving the clock sooner
    // could finish the renewal before the last request had joined it.
    zelmor::testing::waitUntil([&] { return server->seen.size() == 3; }, 2000);
    clock.advance(100);
    zelmor::testing::waitUntil([&] { return one.isDone() && two.isDone() && three.isDone(); }, 2000);

    EXPECT_EQ(repository->refreshCalls, 1);
    EXPECT_EQ(one.result().statusCode, 200);
    EXPECT_EQ(two.result().statusCode, 200);
    EXPECT_EQ(three.result().statusCode, 200);
    EXPECT_EQ(server->seen.size(), 6) << "each request sent once more";
    // Skips the three first sends. The order of the resends is not fixed, so the one with the body
    // is found by its path.
    for (const auto &r : server->seen.mid(3)) {
        if (r.path == QLatin1String("/channels/sync")) {
            EXPECT_EQ(r.data.toMap().value(QStringLiteral("session_token")), QStringLiteral("tok-2"));
        }
    }
}

// Every request gets a 401 and every renewal is refused. What then happens to the sign-in depends
// on whether a refresh session is marked as present.
TEST_F(InterceptorTest, AnUncuredUnauthorizedEndsTheSignInOnlyWithoutARefreshToken)
{
    int renewals = 0;
    // Stands in for the shared renewal, so the test needs no repository and can count the
    // attempts.
    auth->setRenewal([&renewals]() -> QCoro::Task<SessionRenewalOutcome> {
        ++renewals;
        co_return SessionRenewalOutcome::refused;
    });
    server->answer = [](const HttpRequestOptions &) { return FakeServer::Answer { 401, {}, {} }; };
    setBool(SessionKeys::isUserLogin, true);

    // Gives the status of the failed request, or 0 when the request unexpectedly succeeds, which
    // matches none of the expected values.
    const auto statusOf = [this](const QString &path) {
        try {
            runUntilDone(client->get(path));
        } catch (const HttpRequestError &e) {
            return e.statusCode();
        }
        return 0;
    };
    EXPECT_EQ(statusOf(QStringLiteral("/auth/guest-access")), 401);
    EXPECT_EQ(renewals, 0) << "sign-in paths start no renewal";
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::isUserLogin));

    setBool(SessionKeys::apiRefreshSessionPresent, true);
    EXPECT_EQ(statusOf(QStringLiteral("/config")), 401);
    EXPECT_EQ(renewals, 1);
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::isUserLogin)) << "kept for a later renewal";

    // With no refresh session left nothing could cure the 401 later, so the login flag is cleared
    // and the token is removed.
    setBool(SessionKeys::apiRefreshSessionPresent, false);
    EXPECT_EQ(statusOf(QStringLiteral("/config")), 401);
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin));
    EXPECT_EQ(secure(SessionKeys::apiToken), std::nullopt);
}

// Runs each row as one call that keeps failing in the same way, and checks how many sends follow
// and exactly when.
TEST_F(InterceptorTest, RetriesOnlyWhatCanSafelyBeSentAgain)
{
    struct Case
    {
        // The method decides much of the outcome: a 503 repeats a GET but not a POST.
        const char *method;
        const char *path;
        std::optional<HttpErrorKind> failure;
        int status;
        // The retry-after header in seconds; empty means no header. "3" replaces both pauses with
        // 3000 ms, while "0" and "500" are not used and the normal 250 and 750 ms apply.
        QString retryAfter;
        QList<qint64> pauses; // virtual ms between the sends; empty: sent once
        bool skip = false;
        // Lets a connectionError on a POST be repeated, since the server cannot have acted on a
        // request it never got.
        bool neverSent = false;
    };
    // A connectionTimeout comes before anything was sent, so a POST may be repeated after it, but
    // /session/refresh is still sent only once. Receive and send timeouts leave open what the
    // server did, so there only the GET is repeated. A 503 or 429 is repeated for a GET, a 500 is
    // not.
    const Case cases[] = {
        // A broken connection may follow a POST the server already acted on.
        { "POST", "/channels/sync", HttpErrorKind::connectionError, 0, {}, {} },
        { "POST", "/channels/sync", HttpErrorKind::connectionError, 0, {}, { 250, 750 }, false, true },
        { "POST", "/channels/sync", HttpErrorKind::connectionTimeout, 0, {}, { 250, 750 } },
        { "POST", "/channels/sync", HttpErrorKind::receiveTimeout, 0, {}, {} },
        { "POST", "/channels/sync", HttpErrorKind::sendTimeout, 0, {}, {} },
        { "POST", "/auth/password", HttpErrorKind::connectionError, 0, {}, {} },
        { "POST", "/session/refresh", HttpErrorKind::connectionTimeout, 0, {}, {} },
        { "POST", "/channels/sync", std::nullopt, 503, {}, {} },
        { "POST", "/channels/sync", std::nullopt, 429, {}, {} },
        { "GET", "/config", HttpErrorKind::receiveTimeout, 0, {}, { 250, 750 } },
        { "GET", "/config", std::nullopt, 503, {}, { 250, 750 } },
        { "GET", "/config", std::nullopt, 429, QStringLiteral("3"), { 3000, 3000 } },
        { "GET", "/config", std::nullopt, 429, QStringLiteral("0"), { 250, 750 } },
        { "GET", "/config", std::nullopt, 429, QStringLiteral("500"), { 250, 750 } },
        { "GET", "/config", std::nullopt, 500, {}, {} },
        { "PUT", "/config", HttpErrorKind::connectionError, 0, {}, {} },
        { "DELETE", "/config", HttpErrorKind::connectionError, 0, {}, {} },
        { "GET", "/config", HttpErrorKind::connectionError, 0, {}, {}, true },
    };
    for (const auto &c : cases) {
        const QString label = QStringLiteral("%1 %2 %3").arg(QLatin1String(c.method), QLatin1String(c.path)).arg(c.status);
        // The fake is shared by all rows, so requests left from the previous row would spoil the
        // counts.
        server->seen.clear();
        server->answer = [&c](const HttpRequestOptions &) {
            FakeServer::Answer a;
            a.failure = c.failure;
            a.neverSent = c.neverSent;
            a.status = c.status;
            if (!c.retryAfter.isEmpty())
                a.headers.insert(QStringLiteral("retry-after"), { c.retryAfter });
            return a;
        };
        HttpOptions options;
        if (c.skip)
            options.extra.insert(QStringLiteral("zelmor_skip_retry"), true);
        auto call = begin(client->request(QString::fromLatin1(c.path), QString::fromLatin1(c.method), QVariantMap {}, {}, options));
        // The first send needs no clock movement; the pauses are measured from here.
        zelmor::testing::waitUntil([&] { return server->seen.size() == 1; }, 2000);
        for (qint64 pause : c.pauses) {
            const auto before = server->seen.size();
            // Stops 1 ms short of the pause to show that nothing is sent early. With 250 the clock
            // moves 249, the count must not change, and the last millisecond brings the resend.
            clock.advance(pause - 1);
            // The condition is never met on purpose: it gives pending work 5 ms to run, so a
            // resend that came too early would be seen.
            zelmor::testing::waitUntil([] { return false; }, 5);
            EXPECT_EQ(server->seen.size(), before) << label.toStdString() << " re-sent too early";
            clock.advance(1);
            zelmor::testing::waitUntil([&] { return server->seen.size() == before + 1; }, 2000);
        }
        // Goes well beyond the longest pause of 3000 ms, so that a resend too many would be sent
        // and counted below.
        clock.advance(10'000);
        zelmor::testing::waitUntil([&] { return call.isDone(); }, 2000);
        // The first send plus one for each pause: { 250, 750 } gives 3 and an empty list gives 1.
        EXPECT_EQ(server->seen.size(), c.pauses.size() + 1) << label.toStdString();
        EXPECT_TRUE(call.hasError()) << label.toStdString();
    }
}

// A server that reads a POST and then drops the connection may have acted on it: the retry step
// does not send the POST again, while it does re-send a GET. (Qt itself re-sends once on a
// connection closed before any answer; the bare client's count is the baseline.)
TEST_F(InterceptorTest, ADroppedConnectionResendsOnlyReads)
{
    zelmor::testing::TestHttpsServer dropping;
    ASSERT_TRUE(dropping.start());
    dropping.setHandler([](const zelmor::testing::TestHttpRequest &) {
        zelmor::testing::TestHttpReply reply;
        reply.stall = zelmor::testing::TestHttpReply::Stall::closeAfterRequest;
        return reply;
    });
    // Has no retry step, so its request count shows what Qt does by itself.
    auto bare = HttpClient::create(CustomerHttpPolicy::baseOptions(dropping.origin()));
    auto real = HttpClient::create(CustomerHttpPolicy::baseOptions(dropping.origin()));
    // The retry pauses run on a clock of their own: moving them on never runs out a connection's
    // limits on the client's clock, however slowly the handshakes go.
    VirtualClock pauses;
    real->addInterceptor(std::make_shared<CustomerRetryInterceptor>(real, 2, std::vector<qint64> { 250, 750 }, pauses));
    // Makes one call and returns how many requests the server saw for it, counted as a difference
    // because both clients share the server.
    const auto sends = [&](const std::shared_ptr<HttpClient> &client, const QString &method) {
        const auto before = dropping.requests().size();
        auto call = begin(client->request(QStringLiteral("/api/customer/v1/reports"), method, QVariantMap {}));
        // Real time, not virtual: handshakes and closed connections here are real, and the limit
        // keeps a stuck call from hanging the test.
        QElapsedTimer spent;
        spent.start();
        while (!call.isDone() && spent.elapsed() < 30'000) {
            zelmor::testing::waitUntil([&] { return call.isDone() || pauses.pendingTimers() > 0; }, 200);
            // One step of 1000 ms is longer than either pause, so each waiting retry is released
            // by a single advance.
            if (pauses.pendingTimers() > 0)
                pauses.advance(1'000);
        }
        EXPECT_TRUE(call.isDone() && call.hasError()) << method.toStdString();
        return dropping.requests().size() - before;
    };
    const auto once = sends(bare, QStringLiteral("POST"));
    // If no request had arrived, the comparison below would hold as 0 equals 0 and prove nothing.
    ASSERT_GE(once, 1);
    EXPECT_EQ(sends(real, QStringLiteral("POST")), once);
    // The first send and two retries, each with Qt's own resend included. If the bare GET arrives
    // twice, 6 requests are expected.
    EXPECT_EQ(sends(real, QStringLiteral("GET")), 3 * sends(bare, QStringLiteral("GET")));
}

// A 401 from another origin says nothing about this server's session.
TEST_F(InterceptorTest, AForeignUnauthorizedNeitherRenewsNorSignsOut)
{
    int renewals = 0;
    auth->setRenewal([&renewals]() -> QCoro::Task<SessionRenewalOutcome> {
        ++renewals;
        co_return SessionRenewalOutcome::refused;
    });
    server->answer = [](const HttpRequestOptions &) { return FakeServer::Answer { 401, {}, {} }; };
    setBool(SessionKeys::isUserLogin, true);
    try {
        runUntilDone(client->get(QStringLiteral("https://elsewhere.example/api/customer/v1/config")));
        ADD_FAILURE() << "a 401 succeeded";
    } catch (const HttpRequestError &e) {
        EXPECT_EQ(e.statusCode(), 401);
    }
    EXPECT_EQ(renewals, 0);
    EXPECT_EQ(server->seen.size(), 1) << "not re-sent";
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::isUserLogin));
    // Compared with its spaces, exactly as SetUp stored it: the token was neither removed nor
    // rewritten.
    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral(" tok-1 "));
}

// The user switches server while a retry waits on Retry-After: the old server's request, and
// its token, must go nowhere.
TEST_F(InterceptorTest, ARetryAfterAServerSwitchIsNotSent)
{
    server->answer = [](const HttpRequestOptions &) {
        FakeServer::Answer a;
        a.status = 503;
        a.headers.insert(QStringLiteral("retry-after"), { QStringLiteral("60") });
        return a;
    };
    auto call = begin(client->get(QStringLiteral("/config")));
    // The switch has to happen after the first send, while the retry is waiting out its 60
    // seconds.
    zelmor::testing::waitUntil([&] { return server->seen.size() == 1; }, 2000);
    // Address, socket and token change together while the trust flag stays set. The old request
    // must therefore be held back because the server changed, not because trust is missing.
    setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://other.customer.example/api/customer/v1"));
    setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://other.customer.example/rtc/signaling"));
    setSecure(SessionKeys::apiToken, QStringLiteral("tok-other"));
    // Exactly the Retry-After time, the moment at which the retry would go out.
    clock.advance(60'000);
    zelmor::testing::waitUntil([&] { return call.isDone(); }, 2000);
    ASSERT_TRUE(call.isDone());
    EXPECT_TRUE(call.hasError());
    // Everything after the first send is a failure, reported with its target and token to show
    // what leaked where.
    for (const auto &seen : server->seen.mid(1))
        ADD_FAILURE() << "re-sent to " << seen.uri().toString().toStdString() << " with "
                      << seen.headers.value(QStringLiteral("Authorization")).toStdString();

    // A new request goes to the new server with its own token.
    server->answer = [](const HttpRequestOptions &) { return FakeServer::Answer {}; };
    runUntilDone(client->get(QStringLiteral("/config")));
    EXPECT_EQ(server->seen.last().uri().host(), QStringLiteral("other.customer.example"));
    EXPECT_EQ(server->seen.last().headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-other"));
}
