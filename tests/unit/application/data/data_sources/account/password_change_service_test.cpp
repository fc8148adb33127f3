/*
 * Drives the password change end to end with an interceptor in the server's place, which records
 * each request and then resolves or rejects it. The fixture stores a session token and the
 * forced-change flag first, and the service gets the same prefs and client that the tests hold. A
 * test therefore sees three things: the outcome returned, the request that was sent, and the
 * stored flag afterwards. Only an accepted change may clear that flag; a refusal has to leave it
 * set.
 */
#include "application/data/data_sources/account/password_change_service.h"
#include "core/account_scope/session_keys.h"
#include "core/navigation/stored_route_guard.h"
#include "core/network/http_client.h"

#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

HttpClientOptions customerApi()
{
    HttpClientOptions options;
    options.baseUrl = QStringLiteral("https://radio.customer.example/api/customer/v1");
    return options;
}

// The customer server: answers each request as the test says and records what was sent.
class PasswordServer : public HttpInterceptor
{
public:
    // The defaults describe a success: 200 with an empty body is enough for the outcome "changed".
    int status = 200;
    QVariant body;
    // Takes precedence over status and body, so it has to be empty again before a test can answer
    // with a status.
    std::optional<HttpErrorKind> failure;
    QList<HttpRequestOptions> seen;

    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        // Recorded before the answer is chosen, so refused requests count as well; the check for
        // re-sending depends on that.
        seen.append(request);
        if (failure)
            co_return HttpRequestStep::reject(HttpRequestError(*failure, request, QStringLiteral("down")), true);
        HttpResponse response;
        response.request = request;
        response.statusCode = status;
        response.data = body;
        // The request's own status rule decides between an answer and an error, so a status such
        // as 304 can reach the service by either path.
        if (request.acceptsStatus(status))
            co_return HttpRequestStep::resolve(response);
        // The response travels inside the error. Without it the service could not tell one 422
        // from another by its code.
        co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::badResponse, request, QStringLiteral("status"), response), true);
    }
};

// Takes a QVariant rather than text so that a case can also send a code of the wrong type:
// errorCode(42) gives {error: {code: 42}}.
QVariantMap errorCode(const QVariant &code)
{
    return { { QStringLiteral("error"), QVariantMap { { QStringLiteral("code"), code } } } };
}

} // namespace

class PasswordChangeTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The service already holds this client, but through a shared pointer, so an interceptor
        // added now still sees its requests.
        client->addInterceptor(server);
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        setBool(SessionKeys::mustChangePassword, true);
    }
    PasswordChangeOutcome change(
        const QString &password = QStringLiteral("new-pass-1"), const QString &confirmation = QStringLiteral("new-pass-1"))
    {
        return runUntilDone(service.change(password, confirmation)).outcome;
    }
    std::shared_ptr<PasswordServer> server = std::make_shared<PasswordServer>();
    std::shared_ptr<HttpClient> client = HttpClient::create(customerApi());
    // Has to stay below client: members are initialised in the order of declaration, and this one
    // copies that pointer.
    PasswordChangeService service { client, prefs };
};

TEST_F(PasswordChangeTest, AChangedPasswordLetsTheForcedUserThrough)
{
    // The guard is made before the change and asked again after it, so its answer must follow the
    // stored flag and not a value kept from construction.
    StoredRouteGuard guard(prefs);
    EXPECT_TRUE(guard.mustChangePassword());
    EXPECT_EQ(change(), PasswordChangeOutcome::changed);
    ASSERT_EQ(server->seen.size(), 1);
    EXPECT_EQ(server->seen[0].method, QStringLiteral("POST"));
    EXPECT_EQ(server->seen[0].uri().path(), QStringLiteral("/api/customer/v1/auth/password"));
    EXPECT_EQ(server->seen[0].data.toMap(),
        (QVariantMap { { QStringLiteral("session_token"), QStringLiteral("tok-1") },
            { QStringLiteral("new_password"), QStringLiteral("new-pass-1") },
            { QStringLiteral("new_password_confirmation"), QStringLiteral("new-pass-1") } }));
    EXPECT_FALSE(guard.mustChangePassword()) << "the router now lets the user on to the talk route";
}

TEST_F(PasswordChangeTest, AConfirmationThatDiffersSendsNothing)
{
    // The confirmation has one trailing space. The two texts are compared as typed, without
    // trimming, and before anything is sent.
    EXPECT_EQ(change(QStringLiteral("new-pass-1"), QStringLiteral("new-pass-1 ")), PasswordChangeOutcome::confirmationMismatch);
    EXPECT_TRUE(server->seen.isEmpty());
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::mustChangePassword));
}

TEST_F(PasswordChangeTest, EachFailureHasItsOutcomeAndKeepsTheForcedChange)
{
    struct Case
    {
        const char *name;
        std::optional<HttpErrorKind> failure;
        int status;
        QVariant body;
        PasswordChangeOutcome outcome;
    };
    // The 401 case carries the code password_reused and still ends as signedOut, so there the
    // status outranks the code. A code counts only as text under "error"; a number or a code at
    // the top level falls back to serverError, and a bad certificate is not treated as being
    // offline.
    const Case cases[] = {
        { "receive time-out", HttpErrorKind::receiveTimeout, 0, {}, PasswordChangeOutcome::offline },
        { "connect time-out", HttpErrorKind::connectionTimeout, 0, {}, PasswordChangeOutcome::offline },
        { "send time-out", HttpErrorKind::sendTimeout, 0, {}, PasswordChangeOutcome::offline },
        { "connection error", HttpErrorKind::connectionError, 0, {}, PasswordChangeOutcome::offline },
        { "certificate", HttpErrorKind::badCertificate, 0, {}, PasswordChangeOutcome::serverError },
        { "401", std::nullopt, 401, errorCode(QStringLiteral("password_reused")), PasswordChangeOutcome::signedOut },
        { "429", std::nullopt, 429, {}, PasswordChangeOutcome::tooManyAttempts },
        { "too short", std::nullopt, 422, errorCode(QStringLiteral("password_too_short")), PasswordChangeOutcome::tooShort },
        { "too long", std::nullopt, 422, errorCode(QStringLiteral("password_too_long")), PasswordChangeOutcome::tooLong },
        { "mismatch", std::nullopt, 422, errorCode(QStringLiteral("password_confirmation_mismatch")),
            PasswordChangeOutcome::confirmationMismatch },
        { "reused", std::nullopt, 422, errorCode(QStringLiteral("password_reused")), PasswordChangeOutcome::reused },
        { "numeric code", std::nullopt, 422, errorCode(42), PasswordChangeOutcome::serverError },
        { "code at the top", std::nullopt, 422, QVariantMap { { QStringLiteral("code"), QStringLiteral("password_reused") } },
            PasswordChangeOutcome::serverError },
        { "unknown code", std::nullopt, 400, errorCode(QStringLiteral("nope")), PasswordChangeOutcome::serverError },
        { "500", std::nullopt, 500, {}, PasswordChangeOutcome::serverError },
    };
    // One service and one flag serve all the cases, so a case that cleared the flag would also
    // fail those after it.
    for (const auto &c : cases) {
        server->failure = c.failure;
        server->status = c.status;
        server->body = c.body;
        EXPECT_EQ(int(change()), int(c.outcome)) << c.name;
        EXPECT_TRUE(prefs.getBoolValue(SessionKeys::mustChangePassword)) << c.name;
    }
    EXPECT_EQ(server->seen.size(), std::size(cases)) << "the service itself re-sends nothing";
}

TEST_F(PasswordChangeTest, AnAnswerOutsideTwoHundredIsAServerError)
{
    server->status = 304;
    auto accepting = HttpClient::create(customerApi());
    // Accepting every status makes 304 arrive as a normal response instead of an error, so the
    // service has to check the range itself.
    accepting->options().validateStatus = [](int) { return true; };
    accepting->addInterceptor(server);
    PasswordChangeService lenient(accepting, prefs);
    EXPECT_EQ(runUntilDone(lenient.change(QStringLiteral("p"), QStringLiteral("p"))).outcome, PasswordChangeOutcome::serverError);
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::mustChangePassword));
}
