#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/network/customer_api_client.h"
#include "core/profile/customer_profile_service.h"

#include "prefs_fixture.h"

#include <QJsonDocument>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Answers every request with the status and JSON the test sets, and records them.
class HistoryServer : public HttpInterceptor
{
public:
    int status = 200;
    QByteArray json;
    QList<HttpRequestOptions> seen;

    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        seen.append(request);
        HttpResponse response;
        response.request = request;
        response.statusCode = status;
        response.data = QJsonDocument::fromJson(json).toVariant();
        if (request.acceptsStatus(status))
            co_return HttpRequestStep::resolve(response);
        co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::badResponse, request, QStringLiteral("status"), response), true);
    }
};

class CustomerProfileServiceTest : public PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling"));
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        CustomerApiClient::instance().reset();
        CustomerApiClient::instance().clientFor(prefs)->addInterceptor(server);
    }
    void TearDown() override { CustomerApiClient::instance().reset(); }

    std::shared_ptr<HistoryServer> server = std::make_shared<HistoryServer>();
    CustomerProfileService profile { prefs };
};

TEST_F(CustomerProfileServiceTest, HistoryReadsTheObjectsOfTheEventsList)
{
    struct Case
    {
        int status;
        const char *json;
        QList<qint64> ids;
    };
    const Case cases[] = {
        { 200, R"({"data": {"events": [{"id": 3, "kind": "rank"}, 7, "x", {"id": "9", "kind": "warning"}]}})", { 3, 9 } },
        { 201, R"({"data": {"events": [{"id": 4}]}})", { 4 } },
        { 200, R"({"data": {"events": {"id": 4}}})", {} },
        { 200, R"({"data": [{"id": 4}]})", {} },
        { 200, R"({"events": [{"id": 4}]})", {} },
        { 500, R"({"data": {"events": [{"id": 4}]}})", {} },
    };
    for (const Case &c : cases) {
        server->status = c.status;
        server->json = c.json;
        QList<qint64> ids;
        for (const AccountEvent &e : runUntilDone(profile.myRecord()))
            ids.append(e.id);
        EXPECT_EQ(ids, c.ids) << c.json;
    }
    // The token travels in the body of a POST; the shared client's auth step adds its bearer too.
    const HttpRequestOptions &sent = server->seen.last();
    EXPECT_EQ(sent.method, QStringLiteral("POST"));
    EXPECT_EQ(sent.path, QStringLiteral("/profile/history"));
    EXPECT_EQ(sent.data.toMap().value(QStringLiteral("session_token")).toString(), QStringLiteral("tok-1"));
    EXPECT_EQ(sent.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer tok-1"));
}

TEST_F(CustomerProfileServiceTest, NoStoredTokenAsksNothing)
{
    server->json = R"({"data": {"events": [{"id": 4}]}})";
    for (const char *token : { "", "   " }) {
        setSecure(SessionKeys::apiToken, QString::fromLatin1(token));
        EXPECT_TRUE(runUntilDone(profile.myRecord()).isEmpty()) << token;
    }
    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    EXPECT_TRUE(runUntilDone(profile.myRecord()).isEmpty());
    EXPECT_TRUE(server->seen.isEmpty());
}

} // namespace
