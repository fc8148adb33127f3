/*
 * Drives HttpClient against in-process test servers and checks what it sends, how it decodes
 * answers and which error each failure becomes. A parameterized test runs one failure per row; the
 * separate tests cover cancellation, headers and queries, redirects, the proof that nothing was
 * sent, interceptor order and adapter replacement. Requests are coroutine tasks: runUntilDone
 * takes one to its end, failureOf expects it to throw, and begin leaves it under way so the test
 * can act in the middle. The servers record the requests they read, so tests wait on those records
 * before they cancel, replace or close.
 */
#include "core/helper/ordered_json.h"
#include "core/network/http_client.h"

#include "coro_test.h"
#include "test_https_server.h"

#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Runs the request to completion and returns the error it failed with (or fails the test).
HttpRequestError failureOf(QCoro::Task<HttpResponse> task, int waitMs = 10000)
{
    // Only HttpRequestError is caught, so an exception of another type leaves this helper and
    // fails the calling test by itself.
    try {
        runUntilDone(std::move(task), waitMs);
    } catch (const HttpRequestError &error) {
        return error;
    }
    // ADD_FAILURE marks the test as failed but does not return, so a value is still needed. The
    // placeholder below has kind unknown, which means a case expecting unknown fails only through
    // this line.
    ADD_FAILURE() << "the request did not fail with an HttpRequestError";
    return HttpRequestError(HttpErrorKind::unknown, {}, QStringLiteral("none"));
}

// One row of the table: how the server behaves, what is sent to it, and the error kind and status
// code that must come back.
struct KindCase
{
    const char *name;
    TestHttpsServer::Mode mode;
    TestHttpReply reply;
    QString method;
    QByteArray body;
    HttpErrorKind expected;
    // The status carried by the error. It is 0 unless the case ends in badResponse, even where the
    // server did answer, as with the unreadable 200 reply.
    int status;
};

void PrintTo(const KindCase &c, std::ostream *os)
{
    *os << c.name;
}

// Gives the parameterized test its own suite name; the rows are attached by
// INSTANTIATE_TEST_SUITE_P below.
class HttpErrorKinds : public ::testing::TestWithParam<KindCase>
{
};

TestHttpReply stalled(TestHttpReply::Stall stall)
{
    // The body is 2000 bytes long so that a stall in the middle leaves part of it outstanding. It
    // is not valid JSON, so these replies suit only tests in which the answer never completes.
    TestHttpReply reply = TestHttpReply::json(200, QByteArray(2000, 'x'));
    reply.stall = stall;
    return reply;
}

} // namespace

// Every error kind comes from a real socket: each server misbehaves in one way.
TEST_P(HttpErrorKinds, RealServerProducesKind)
{
    const KindCase &c = GetParam();
    TestHttpsServer server(c.mode);
    ASSERT_TRUE(server.start());
    // The reply is copied into the handler, so every request to this server gets the same answer.
    server.setHandler([reply = c.reply](const TestHttpRequest &) { return reply; });

    // Only the limit a case is about is short: a TLS handshake on a loaded machine can take longer
    // than 400 ms, and must not turn a certificate or status case into a connection time-out.
    const auto limit = [&](HttpErrorKind kind) { return c.expected == kind ? 400 : 30000; };
    // For the receiveTimeout rows this gives 30000 ms to connect, 30000 ms to send and 400 ms to
    // receive. For a row such as badCertificate all three limits are 30000 ms, so no time-out can
    // come before the expected error.
    HttpClientOptions options;
    options.baseUrl = server.origin();
    options.connectTimeoutMs = limit(HttpErrorKind::connectionTimeout);
    options.sendTimeoutMs = limit(HttpErrorKind::sendTimeout);
    options.receiveTimeoutMs = limit(HttpErrorKind::receiveTimeout);
    auto client = HttpClient::create(options);
    // An empty body is passed as an invalid QVariant, which stands for no body at all, and not as
    // an empty byte array. Of the rows below only the upload case has a body.
    const auto error = failureOf(client->request(QStringLiteral("/probe"), c.method, c.body.isEmpty() ? QVariant() : QVariant(c.body)));
    // The names are compared instead of the enum values so that a mismatch prints readable words,
    // with the full error text behind them.
    EXPECT_EQ(httpErrorKindName(error.kind()).toStdString(), httpErrorKindName(c.expected).toStdString()) << error.toString().toStdString();
    EXPECT_EQ(error.statusCode(), c.status);
}

// Each row's name becomes the test's suffix, and GoogleTest accepts only unique names made of
// letters, digits and underscores there. The upload row sends 48 MiB because a small body could
// fit into the socket buffers and count as sent although the server never reads it.
INSTANTIATE_TEST_SUITE_P(Transport, HttpErrorKinds,
    ::testing::Values(
        KindCase { "silent_server_connect_timeout", TestHttpsServer::Mode::silent, {}, "GET", {}, HttpErrorKind::connectionTimeout, 0 },
        KindCase { "never_answers_receive_timeout", TestHttpsServer::Mode::serve, stalled(TestHttpReply::Stall::beforeAnswer), "GET", {},
            HttpErrorKind::receiveTimeout, 0 },
        KindCase { "stalls_mid_body_receive_timeout", TestHttpsServer::Mode::serve, stalled(TestHttpReply::Stall::midBody), "GET", {},
            HttpErrorKind::receiveTimeout, 0 },
        // Over TLS Qt buffers the whole encrypted body in memory, so only a plain loopback
        // connection shows a stalled upload to the HTTP layer.
        KindCase { "never_reads_body_send_timeout", TestHttpsServer::Mode::plainNoRead, {}, "POST", QByteArray(48 * 1024 * 1024, 'b'),
            HttpErrorKind::sendTimeout, 0 },
        KindCase { "unknown_ca_bad_certificate", TestHttpsServer::Mode::serveUntrusted, {}, "GET", {}, HttpErrorKind::badCertificate, 0 },
        KindCase { "status_500_bad_response", TestHttpsServer::Mode::serve, TestHttpReply::json(500, R"({"error":"boom"})"), "GET", {},
            HttpErrorKind::badResponse, 500 },
        KindCase { "unreadable_json_unknown", TestHttpsServer::Mode::serve, TestHttpReply::json(200, "{not json"), "GET", {},
            HttpErrorKind::unknown, 0 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HttpClient, RefusedPortIsConnectionErrorAndCancelIsCancel)
{
    HttpClientOptions options;
    // Nothing listens on this port, so the connection is refused at once and the 2000 ms limit
    // should not come into play.
    options.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(unusedLocalPort());
    options.connectTimeoutMs = 2000;
    auto refused = failureOf(HttpClient::create(options)->get(QStringLiteral("/x")));
    EXPECT_EQ(refused.kind(), HttpErrorKind::connectionError) << refused.toString().toStdString();

    TestHttpsServer server;
    ASSERT_TRUE(server.start());
    // The server reads the request but holds back its answer, which keeps the call open until it
    // is cancelled.
    server.setHandler([](const TestHttpRequest &) { return stalled(TestHttpReply::Stall::beforeAnswer); });
    options.baseUrl = server.origin();
    auto client = HttpClient::create(options);
    HttpOptions call;
    call.cancelToken = HttpCancelToken::create();
    // begin starts the request without waiting for it, so that the test can cancel it while it
    // runs.
    auto pending = begin(client->get(QStringLiteral("/slow"), {}, call));
    // Wait until the server has the request. Cancelling earlier would test a call that had not
    // reached the network yet.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    call.cancelToken->cancel(QStringLiteral("user left"));
    try {
        runUntilDone(pending);
        FAIL() << "a cancelled request succeeded";
    } catch (const HttpRequestError &error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::cancel);
        // The reason given to cancel() must come back unchanged as the error's inner value.
        EXPECT_EQ(error.error().toString(), QStringLiteral("user left"));
    }
}

TEST(HttpClient, SendsJsonAndDecodesAnswerWithBaseQueryAndHeaders)
{
    TestHttpsServer server;
    ASSERT_TRUE(server.start());
    server.setHandler([](const TestHttpRequest &) { return TestHttpReply::json(201, R"({"ok":true,"n":[1,2.5]})"); });
    HttpClientOptions options;
    // The base address has a path of its own. The request path is appended to it and does not
    // replace it, so /auth/login arrives as /api/customer/v1/auth/login.
    options.baseUrl = server.origin() + QStringLiteral("/api/customer/v1");
    options.headers.set(QStringLiteral("X-Client"), QStringLiteral("one"));
    auto client = HttpClient::create(options);
    HttpOptions call;
    // This header belongs to one call, while X-Client belongs to the client; both must arrive on
    // the same request.
    call.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    const auto response
        = runUntilDone(client->post(QStringLiteral("/auth/login"), QVariantMap { { QStringLiteral("user"), QStringLiteral("a b") } },
            QVariantMap { { QStringLiteral("q"), QStringLiteral("x y") } }, call));
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.data.toMap().value(QStringLiteral("ok")), QVariant(true));
    // ASSERT stops the test here if nothing was recorded, because first() on an empty list is not
    // allowed.
    ASSERT_EQ(server.requests().size(), 1);
    const auto &seen = server.requests().first();
    EXPECT_EQ(seen.method, "POST");
    // The space in the query value must go out as %20, not as a plus sign.
    EXPECT_EQ(seen.target, "/api/customer/v1/auth/login?q=x%20y");
    // Header names are looked up in lower case, although they were set as X-Client and Accept.
    EXPECT_EQ(seen.headers.value("x-client"), "one");
    EXPECT_EQ(seen.headers.value("accept"), "application/json");
    // The test never sets a content type: the client has to choose it because the body is a map.
    EXPECT_EQ(seen.headers.value("content-type"), "application/json");
    EXPECT_EQ(seen.body, R"({"user":"a b"})");

    // An ordered object goes out in its own order, where a map would be sorted.
    runUntilDone(client->post(QStringLiteral("/reports"),
        QVariant::fromValue(OrderedJson { { QStringLiteral("schema_version"), QStringLiteral("v1") }, { QStringLiteral("a"), 1 } })));
    ASSERT_EQ(server.requests().size(), 2);
    // Sorting by key would put "a" first, so this exact text shows that the insertion order
    // survived.
    EXPECT_EQ(server.requests().last().body, R"({"schema_version":"v1","a":1})");
    EXPECT_EQ(server.requests().last().headers.value("content-type"), "application/json");
}

// Qt copies every header onto a redirected request: what belongs to the first origin must
// not reach another one, while plain and same-origin redirects are still followed.
TEST(HttpClient, RedirectToAnotherOriginCarriesNoCredentials)
{
    TestHttpsServer foreign;
    ASSERT_TRUE(foreign.start());
    foreign.setHandler([](const TestHttpRequest &) { return TestHttpReply::json(200, R"({"foreign":true})"); });
    TestHttpsServer origin;
    ASSERT_TRUE(origin.start());
    origin.setHandler([&foreign](const TestHttpRequest &request) {
        // Each answer starts as an empty 302 and gets its target below. /away points to the other
        // server with an absolute address, /here to this one with a relative path, and any other
        // path, such as /landed, replaces the redirect with a 200.
        TestHttpReply reply = TestHttpReply::text(302, {});
        if (request.target == "/away")
            reply.headers.append(qMakePair(QByteArray("location"), foreign.origin().toUtf8() + "/collect"));
        else if (request.target == "/here")
            reply.headers.append(qMakePair(QByteArray("location"), QByteArray("/landed")));
        else
            reply = TestHttpReply::json(200, R"({"landed":true})");
        return reply;
    });
    HttpClientOptions options;
    options.baseUrl = origin.origin();
    auto client = HttpClient::create(options);

    struct Case
    {
        const char *header;
        const char *value;
    };
    // Two headers are tried, the standard Authorization and a custom one, so a rule that knows
    // only the standard name would fail here.
    for (const Case c : { Case { "Authorization", "Bearer secret" }, Case { "X-Zelmor-Panel-Code", "B7" } }) {
        HttpOptions signed_;
        signed_.headers.set(QString::fromLatin1(c.header), QString::fromLatin1(c.value));
        // With such a header set, the redirect to the other origin must end the call with an
        // error; dropping the header and going on is not accepted.
        const auto refused = failureOf(client->get(QStringLiteral("/away"), {}, signed_));
        EXPECT_EQ(refused.error().toString(), QStringLiteral("redirect_refused")) << c.header;
        // If the redirect was refused, this list is empty and the loop does nothing. If it was
        // followed, the loop names the header that leaked, which the emptiness check further down
        // cannot do.
        for (const auto &seen : foreign.requests())
            EXPECT_FALSE(seen.headers.contains(QByteArray(c.header).toLower())) << c.header << " followed the redirect";

        const auto same = runUntilDone(client->get(QStringLiteral("/here"), {}, signed_));
        EXPECT_EQ(same.data.toMap().value(QStringLiteral("landed")), QVariant(true));
        // The origin sees /here first and /landed second, so the last request is the one made
        // after the redirect, and it must still carry the header.
        EXPECT_EQ(origin.requests().last().headers.value(QByteArray(c.header).toLower()), QByteArray(c.value));
    }
    // This must stay ahead of the plain call below, which does reach the other server.
    EXPECT_TRUE(foreign.requests().isEmpty());

    // Without such a header the same redirect is followed, so the refusal depends on what the
    // request carries and not on the target alone.
    const auto plain = runUntilDone(client->get(QStringLiteral("/away")));
    EXPECT_EQ(plain.data.toMap().value(QStringLiteral("foreign")), QVariant(true));
    EXPECT_EQ(foreign.requests().size(), 1);
}

// Only a failure before any connection proves that nothing of the request went out.
TEST(HttpClient, OnlyFailuresBeforeAConnectionCountAsNeverSent)
{
    HttpClientOptions options;
    options.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(unusedLocalPort());
    options.connectTimeoutMs = 2000;
    // A POST is used here because the difference matters most for it: repeating one that may have
    // arrived could carry out its action twice.
    const auto refused = failureOf(HttpClient::create(options)->post(QStringLiteral("/x"), QVariantMap {}));
    EXPECT_EQ(refused.kind(), HttpErrorKind::connectionError);
    EXPECT_TRUE(refused.neverSent());

    TestHttpsServer silent(TestHttpsServer::Mode::silent);
    ASSERT_TRUE(silent.start());
    options.baseUrl = silent.origin();
    // A short limit keeps the test quick, since this server never lets the connection complete and
    // the whole time is waited out.
    options.connectTimeoutMs = 300;
    const auto noConnection = failureOf(HttpClient::create(options)->post(QStringLiteral("/x"), QVariantMap {}));
    EXPECT_EQ(noConnection.kind(), HttpErrorKind::connectionTimeout);
    EXPECT_TRUE(noConnection.neverSent());

    TestHttpsServer closing;
    ASSERT_TRUE(closing.start());
    // The server reads the request and then closes without an answer, so the request did go out.
    closing.setHandler([](const TestHttpRequest &) { return stalled(TestHttpReply::Stall::closeAfterRequest); });
    options.baseUrl = closing.origin();
    // The options object is reused, so the 300 ms limit has to be raised again or a slow TLS
    // handshake could end this case as a connection time-out.
    options.connectTimeoutMs = 2000;
    const auto closed = failureOf(HttpClient::create(options)->post(QStringLiteral("/x"), QVariantMap {}));
    // This is the same kind as for the refused port above, yet neverSent() differs. The kind alone
    // therefore does not tell whether a request may be repeated without doing it twice.
    EXPECT_EQ(closed.kind(), HttpErrorKind::connectionError) << closed.toString().toStdString();
    EXPECT_FALSE(closed.neverSent());
    // Confirms that the server really read the request. The exact number is left open.
    EXPECT_GE(closing.requests().size(), 1);
}

namespace {

// Records the order in which steps run and can be told to act.
class RecordingStep : public HttpInterceptor
{
public:
    // The log is borrowed, not owned: it must outlive the step. Several steps share one list,
    // which is what makes their relative order visible.
    RecordingStep(QString name, QStringList *log)
        : _name(std::move(name))
        , _log(log)
    { }
    // The call is logged before anything is decided, so a step that refuses still appears in the
    // log.
    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        *_log << _name + QStringLiteral(".request");
        if (rejectRequest)
            co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::cancel, request, QStringLiteral("refused")));
        // The mark lets the server side prove that this step's change reached the wire; step b,
        // for example, adds x-step-b with the value 1.
        request.headers.set(QStringLiteral("x-step-") + _name, QStringLiteral("1"));
        co_return HttpRequestStep::next(std::move(request));
    }
    QCoro::Task<HttpResponseStep> onResponse(HttpResponse response) override
    {
        *_log << _name + QStringLiteral(".response");
        co_return HttpResponseStep::next(std::move(response));
    }
    QCoro::Task<HttpErrorStep> onError(HttpRequestError error) override
    {
        *_log << _name + QStringLiteral(".error");
        // When a status is set, the error ends here and the caller gets a made-up response with
        // that status. The failed request is copied into it so that the response still names its
        // origin.
        if (recoverWith) {
            HttpResponse response;
            response.request = error.request();
            response.statusCode = *recoverWith;
            co_return HttpErrorStep::resolve(response);
        }
        co_return HttpErrorStep::next(std::move(error));
    }
    // Both switches are public and read on every call, so a test can change a step's behaviour
    // between two requests.
    bool rejectRequest = false;
    std::optional<int> recoverWith;

private:
    QString _name;
    QStringList *_log;
};

} // namespace

TEST(HttpClient, StepsRunInOrderAndCanRefuseOrRecover)
{
    TestHttpsServer server;
    ASSERT_TRUE(server.start());
    int status = 200;
    // The status is captured by reference, so assigning 503 later changes the answers of the
    // running server.
    server.setHandler([&](const TestHttpRequest &) { return TestHttpReply::json(status, "{}"); });
    HttpClientOptions options;
    options.baseUrl = server.origin();
    auto client = HttpClient::create(options);
    QStringList log;
    auto a = std::make_shared<RecordingStep>(QStringLiteral("a"), &log);
    auto b = std::make_shared<RecordingStep>(QStringLiteral("b"), &log);
    client->addInterceptor(a);
    client->addInterceptor(b);
    client->addInterceptor(a); // kept once

    runUntilDone(client->get(QStringLiteral("/ok")));
    // Responses pass through the steps in the order they were added, the same as requests, not in
    // reverse.
    EXPECT_EQ(log, (QStringList { "a.request", "b.request", "a.response", "b.response" }));
    EXPECT_EQ(server.requests().last().headers.value("x-step-b"), "1");

    log.clear();
    status = 503;
    // Only b recovers. Step a passes the 503 error on with next(), which is why a.error comes
    // before b.error in the log. 299 is a status the server never sends, so it can only come from
    // b.
    b->recoverWith = 299;
    const auto recovered = runUntilDone(client->get(QStringLiteral("/fails")));
    EXPECT_EQ(recovered.statusCode, 299);
    EXPECT_EQ(log, (QStringList { "a.request", "b.request", "a.error", "b.error" }));

    log.clear();
    a->rejectRequest = true;
    // The count is taken first because the two earlier calls are already recorded; it must not
    // grow when a step refuses.
    const int before = server.requests().size();
    const auto refused = failureOf(client->get(QStringLiteral("/never")));
    EXPECT_EQ(refused.kind(), HttpErrorKind::cancel);
    EXPECT_EQ(log, (QStringList { "a.request" })); // no later step, no error step
    EXPECT_EQ(server.requests().size(), before);
}

TEST(HttpClient, KeyedStepReplacesItsEarlierCopy)
{
    // Only key() is overridden. The five objects added below are all different, so it is the
    // shared key and not object identity that leaves one of them.
    struct Keyed : HttpInterceptor
    {
        QString key() const override { return QStringLiteral("token"); }
    };
    auto client = HttpClient::create();
    for (int i = 0; i < 5; ++i)
        client->addInterceptor(std::make_shared<Keyed>());
    EXPECT_EQ(client->interceptors().size(), 1);
}

TEST(HttpClient, NewAdapterOpensNewConnectionWhileOldRequestFinishes)
{
    TestHttpsServer server;
    ASSERT_TRUE(server.start());
    // Only /slow is delayed, by 300 ms, which leaves time to replace the adapter or close the
    // client while that request is open.
    server.setHandler([](const TestHttpRequest &request) {
        auto reply = TestHttpReply::json(200, "{}");
        if (request.target == "/slow")
            reply.delayMs = 300;
        return reply;
    });
    HttpClientOptions options;
    options.baseUrl = server.origin();
    auto client = HttpClient::create(options);
    runUntilDone(client->get(QStringLiteral("/a")));
    runUntilDone(client->get(QStringLiteral("/b")));
    EXPECT_EQ(server.connectionsAccepted(), 1); // persistent connection reused

    auto slow = begin(client->get(QStringLiteral("/slow")));
    // Three requests are /a, /b and /slow. Waiting for the third makes sure the slow one is
    // already on the old connection when the adapter is replaced.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 3; }));
    client->replaceAdapter();
    runUntilDone(client->get(QStringLiteral("/c")));
    // The first two calls shared connection 1, so number 2 shows that /c opened a new one.
    EXPECT_EQ(server.requests().last().connection, 2);
    EXPECT_EQ(runUntilDone(slow).statusCode, 200); // the old connection served its request to the end

    auto underWay = begin(client->get(QStringLiteral("/slow")));
    // Now five: /c and the second /slow have been added.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 5; }));
    // Closing lets the request under way finish but turns away later ones. The /after call fails
    // without reaching the server, so the count stays at 5.
    client->close();
    EXPECT_EQ(runUntilDone(underWay).statusCode, 200);
    const auto closed = failureOf(client->get(QStringLiteral("/after")));
    EXPECT_EQ(closed.kind(), HttpErrorKind::unknown);
    EXPECT_EQ(server.requests().size(), 5);
}
