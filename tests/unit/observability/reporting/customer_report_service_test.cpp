/*
 * Sends app, channel and person reports through the shared customer client and checks both the
 * request and the result handed back. The fixture stores a trusted server and a session token,
 * takes the client for those prefs and adds ReportServer to it as an interceptor. A test sets
 * `status`, runs submit() or reportUser() to its end and then reads the request from
 * `server->seen`. submit() returns a plain yes or no, while reportUser() tells a repeated report
 * from a failed one.
 */
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_types.h"
#include "core/network/transport_security_interceptor.h"
#include "observability/reporting/customer_report_service.h"

#include "report_server_fixture.h"

#include <QTemporaryFile>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// The shared customer client of a trusted server, with the fake server at its end.
class CustomerReportServiceTest : public PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling"));
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        setString(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1"));
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        // The instance is shared by the whole process. Resetting it first makes clientFor() start
        // from the prefs written above and not from an earlier test's client.
        CustomerApiClient::instance().reset();
        client = CustomerApiClient::instance().clientFor(prefs);
        client->addInterceptor(server);
    }
    // The shared client holds this test's server, so it is dropped before the next test begins.
    void TearDown() override { CustomerApiClient::instance().reset(); }

    std::shared_ptr<ReportServer> server = std::make_shared<ReportServer>();
    std::shared_ptr<HttpClient> client;
    // Built before SetUp() runs, so the settings above are written after the service already has
    // its prefs.
    CustomerReportService reports { prefs };
};

TEST_F(CustomerReportServiceTest, AnyTwoHundredIsAStoredReport)
{
    for (int status : { 200, 201, 202, 204 }) {
        server->status = status;
        EXPECT_TRUE(runUntilDone(reports.submit(QStringLiteral("d"), std::nullopt, std::nullopt, ReportKind::app, QStringLiteral("s"))))
            << status;
    }
    // Status 0 makes the fake server report a connection error, so a lost connection is covered
    // along with the error replies.
    for (int status : { 0, 400, 429, 500 }) {
        server->status = status;
        EXPECT_FALSE(runUntilDone(reports.submit(QStringLiteral("d"), std::nullopt, std::nullopt, ReportKind::app, QStringLiteral("s"))))
            << status;
    }
    // Sent once on the customer client's transport policy, never retried.
    const HttpRequestOptions &last = server->seen.last();
    EXPECT_TRUE(last.extraFlag(QStringLiteral("zelmor_skip_retry")));
    // Looks through the client's steps for the transport one, which shows that reports go over the
    // protected client and not a bare one.
    bool transportPolicy = false;
    for (const auto &step : client->interceptors())
        transportPolicy = transportPolicy || std::dynamic_pointer_cast<TransportSecurityInterceptor>(step) != nullptr;
    EXPECT_TRUE(transportPolicy);
    EXPECT_EQ(last.path, QStringLiteral("/reports"));
}

TEST_F(CustomerReportServiceTest, ProblemReportIsAMultipartFormWithThePicture)
{
    QTemporaryFile picture;
    ASSERT_TRUE(picture.open());
    picture.write("PNGDATA");
    // The service is given just the file's name, so the bytes have to be on disk and not in this
    // object's buffer.
    picture.flush();
    EXPECT_TRUE(
        runUntilDone(reports.submit(QStringLiteral("what"), QString(), picture.fileName(), ReportKind::channel, QStringLiteral("sum"))));
    const HttpRequestOptions &sent = server->seen.last();
    // Checked before the value is taken out, because value() on another type would give an empty
    // form and hide the real cause.
    ASSERT_EQ(sent.data.userType(), qMetaTypeId<HttpMultipartForm>());
    const auto parts = sent.data.value<HttpMultipartForm>().parts;
    // Each part becomes "name=value", or "name=file name@path" for a file, so one comparison
    // covers names, contents and order.
    QStringList fields;
    for (const auto &part : parts)
        fields << part.name + QLatin1Char('=') + (part.isFile ? part.fileName + QLatin1Char('@') + part.path : part.value);
    // In order; the picture goes from its file as the body is sent, under a fixed name.
    EXPECT_EQ(fields,
        QStringList({ QStringLiteral("session_token=tok-1"), QStringLiteral("kind=channel"), QStringLiteral("severity=normal"),
            QStringLiteral("title=sum"), QStringLiteral("body=what"), QStringLiteral("image=report.jpg@") + picture.fileName() }));
    // The temporary file has neither a .jpg name nor JPEG bytes, so type and file name do not come
    // from the picture.
    EXPECT_EQ(parts.last().contentType, QStringLiteral("image/jpeg"));
    // A picture that cannot be read is left out.
    EXPECT_TRUE(runUntilDone(reports.submit(QStringLiteral("w"), std::nullopt, QStringLiteral("/nonexistent/x.png"), ReportKind::app, {})));
    for (const auto &part : server->seen.last().data.value<HttpMultipartForm>().parts)
        EXPECT_FALSE(part.isFile);
}

TEST_F(CustomerReportServiceTest, PersonReportOutcomes)
{
    // 429 is the server's word for a report it already has, so it gets its own outcome instead of
    // counting as failed.
    const std::pair<int, ReportOutcome> cases[] = { { 201, ReportOutcome::sent }, { 429, ReportOutcome::alreadyReported },
        { 500, ReportOutcome::failed }, { 0, ReportOutcome::failed } };
    for (const auto &[status, outcome] : cases) {
        server->status = status;
        EXPECT_EQ(runUntilDone(reports.reportUser(QStringLiteral("  note "), QStringLiteral("spam"), 7)), outcome) << status;
    }
    // This is the request from the last case, the one that got no answer; the server records a
    // request before it picks the reply. The note went in as "  note " and arrives trimmed.
    const QVariantMap body = server->seen.last().data.toMap();
    EXPECT_EQ(body.value(QStringLiteral("body")).toString(), QStringLiteral("note"));
    EXPECT_EQ(body.value(QStringLiteral("reported_user_id")).toLongLong(), 7);

    // Without a session token nothing is sent.
    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    // Cleared so that the final check speaks just of the calls after the token was removed.
    server->seen.clear();
    EXPECT_EQ(runUntilDone(reports.reportUser(QStringLiteral("n"), QStringLiteral("r"), 7)), ReportOutcome::failed);
    EXPECT_FALSE(runUntilDone(reports.submit(QStringLiteral("d"), std::nullopt, std::nullopt, ReportKind::app, QStringLiteral("s"))));
    // The status is still 0 from the last case, so the two failures above would also come from a
    // request that was sent. The empty list is what proves that none was.
    EXPECT_TRUE(server->seen.isEmpty());
}

} // namespace
