/*
 * Tests both halves of the map positions service: turning a JSON answer into lists of people, and
 * sending the request over HTTPS to a local test server. The reading tests call the parser alone.
 * The service tests store a token and channel in prefs, set the server's reply and inspect the
 * request or the exception that comes out. Failures sort into a closed menu, a server problem that
 * is busy or not, and an unusable answer.
 */
#include "core/map/map_positions_service.h"

#include "core/account_scope/session_keys.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include "coro_test.h"
#include "test_https_server.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

QVariant json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).toVariant();
}

TEST(MapPositionsReadingTest, ReadsPeopleWithTheirDefaults)
{
    // One answer holds many cases: a fractional id (7.9 is read as 7), a scope that is text, a
    // null list, and entries that are no people.
    const auto positions = readMapPositions(json(R"({"data": {
        "scopes": {"channel": true, "team": "yes", "branch": true},
        "status_scopes": {"channel": false},
        "channel": [{"user_id": 7.9, "name": "Ana", "lat": 52.1, "lng": 5.2, "mine": true, "has_avatar": true,
                     "status_visible": false, "online": true, "ptt": true, "sos": true, "in_call": true,
                     "call_kind": "group", "place": "Utrecht", "ago": "5 min ago"}],
        "team": null,
        "branch": [3, "text", {}, {"in_call": false, "call_kind": "group", "ago": "", "call_kind2": 1}]}})"));
    EXPECT_TRUE(positions.channel);
    EXPECT_FALSE(positions.team) << "only the boolean true allows a list";
    EXPECT_TRUE(positions.branch);
    ASSERT_EQ(positions.channelPoints.size(), 1);
    const MapPoint &ana = positions.channelPoints[0];
    EXPECT_EQ(ana.userId, 7);
    EXPECT_EQ(ana.name, QStringLiteral("Ana"));
    // groupCall() needs both in_call and the kind "group"; the last person in the branch list has
    // the kind alone and does not count.
    EXPECT_TRUE(ana.mine && ana.hasAvatar && ana.online && ana.ptt && ana.sos && ana.inCall && ana.groupCall());
    EXPECT_FALSE(ana.statusVisible);
    EXPECT_EQ(ana.place, QStringLiteral("Utrecht"));
    EXPECT_EQ(ana.ago, QStringLiteral("5 min ago"));
    // A null list is read as an empty one, unlike a list of the wrong type, which makes the whole
    // answer unusable.
    EXPECT_TRUE(positions.teamPoints.isEmpty());
    // Numbers and texts inside a list are skipped; an empty object is a person with defaults.
    ASSERT_EQ(positions.branchPoints.size(), 2);
    // From [3, "text", {}, {...}] the two objects remain, so the empty one is at index 0.
    const MapPoint &blank = positions.branchPoints[0];
    EXPECT_EQ(blank.name, QStringLiteral("Member"));
    EXPECT_TRUE(blank.statusVisible);
    EXPECT_EQ(blank.userId, 0);
    EXPECT_FALSE(blank.callKind.has_value());
    EXPECT_FALSE(positions.branchPoints[1].groupCall()) << "a group call kind without in_call";
    EXPECT_FALSE(positions.branchPoints[1].ago.has_value()) << "an empty phrase is none";
}

TEST(MapPositionsReadingTest, WithoutScopesEveryFlagIsFalseButTheListsStay)
{
    // Flags and lists are read independently: a person in the branch list stays although the
    // branch flag is false.
    const auto positions = readMapPositions(json(R"({"data": {"branch": [{"name": "Bo"}]}})"));
    EXPECT_FALSE(positions.channel || positions.team || positions.branch);
    ASSERT_EQ(positions.branchPoints.size(), 1);
}

TEST(MapPositionsReadingTest, AWrongTypeOrNoDataIsAnUnusableAnswer)
{
    // Strictness differs by level: a stray number in a list is skipped, but a wrong type inside a
    // person, such as a latitude sent as text, rejects the whole answer. So do an object in place
    // of a list, an array in place of the data or scopes, and a missing "data".
    for (const char *body : { R"({"data": {"branch": [{"lat": "52.1"}]}})", R"({"data": {"channel": [{"user_id": [1]}]}})",
             R"({"data": {"scopes": [true]}})", R"({"data": {"channel": {"a": 1}}})", R"({"data": []})", R"({"ok": true})", R"([1])" }) {
        EXPECT_THROW(readMapPositions(json(body)), MapPositionsUnusable) << body;
    }
}

class MapPositionsServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test certificate authority has to be trusted before a client connects, or the TLS
        // handshake with the local server would fail.
        TestPki::trustTestCa();
        ASSERT_TRUE(server.start());
        // The handler reads `reply` when a request arrives, so a test sets the next answer by
        // assigning that member.
        server.setHandler([this](const TestHttpRequest &) { return reply; });
        runUntilDone(prefs->init());
        // Stored with spaces around it; the request must carry "tok-1".
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, QStringLiteral(" tok-1 ")));
        // Built last, because the origin is taken from the server after it has started.
        service = std::make_unique<CustomerMapService>(prefs, HttpClient::create(CustomerApiClient::clientOptions(server.origin())));
    }
    // Reads the latest request, so at least one must have been received before the call.
    QVariantMap sentBody() const { return QJsonDocument::fromJson(server.requests().last().body).toVariant().toMap(); }

    // Declared before the prefs whose file lies inside it, so the directory is removed after they
    // are gone.
    QTemporaryDir dir;
    std::shared_ptr<SharedPrefsStorageService> prefs = std::make_shared<SharedPrefsStorageService>(
        std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("prefs.ini")));
    TestHttpsServer server;
    TestHttpReply reply = TestHttpReply::json(200, R"({"data": {"scopes": {"branch": true}, "branch": [{"user_id": 4}]}})");
    std::unique_ptr<CustomerMapService> service;
};

TEST_F(MapPositionsServiceTest, SendsTheTokenAndTheActiveChannelOnlyOnAChannel)
{
    runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, QStringLiteral(" 12 ")));
    // An active channel id is stored, but a blank room name means the user is not on a channel.
    runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QStringLiteral("  ")));
    const auto answer = runUntilDone(service->positions());
    EXPECT_TRUE(answer.branch);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().last().method, QByteArray("POST"));
    EXPECT_TRUE(server.requests().last().target.endsWith("/map/positions"));
    // Comparing the whole body shows that no active_channel_id was sent, not even an empty one.
    EXPECT_EQ(sentBody(), (QVariantMap { { QStringLiteral("session_token"), QStringLiteral("tok-1") } }));

    runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QStringLiteral("Ops")));
    runUntilDone(service->positions());
    // With a room name set, the id stored earlier is sent, without its spaces.
    EXPECT_EQ(sentBody().value(QStringLiteral("active_channel_id")), QStringLiteral("12"));
}

TEST_F(MapPositionsServiceTest, WithoutATokenNothingIsAsked)
{
    // A token of spaces counts as none, so the service returns the empty result without contacting
    // the server.
    runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, QStringLiteral("   ")));
    EXPECT_EQ(runUntilDone(service->positions()), MapPositions::empty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MapPositionsServiceTest, FailuresByStatus)
{
    enum class Outcome { menuClosed, busy, down, unusable };
    struct Case
    {
        int status;
        QByteArray body;
        Outcome outcome;
    };
    // For a 403 the error code in the body decides: a menu code closes the map, while another code
    // or a body that is no object is unusable. 429 and 503 mean busy, 500 and 502 down. The last
    // row has status 200 and still fails, because its longitude is text.
    const QList<Case> cases {
        { 403, R"({"error": {"code": "customer_menu_off_map"}})", Outcome::menuClosed },
        { 403, R"({"error": {"code": "forbidden"}})", Outcome::unusable },
        { 403, R"("menu_off")", Outcome::unusable },
        { 429, "{}", Outcome::busy },
        { 503, "{}", Outcome::busy },
        { 500, "{}", Outcome::down },
        { 502, "{}", Outcome::down },
        { 400, "{}", Outcome::unusable },
        { 401, "{}", Outcome::unusable },
        { 404, "{}", Outcome::unusable },
        { 200, R"({"data": {"channel": [{"lng": "x"}]}})", Outcome::unusable },
    };
    for (const auto &c : cases) {
        reply = TestHttpReply::json(c.status, c.body);
        // Stays empty if the call completes, so a missing exception fails the comparison below. An
        // exception of another type leaves the loop and fails the test.
        std::optional<Outcome> seen;
        try {
            runUntilDone(service->positions());
        } catch (const MapMenuClosed &) {
            seen = Outcome::menuClosed;
        } catch (const MapServerProblem &problem) {
            // Busy and down share one exception type and differ in busy() alone.
            seen = problem.busy() ? Outcome::busy : Outcome::down;
        } catch (const MapPositionsUnusable &) {
            seen = Outcome::unusable;
        }
        EXPECT_EQ(seen, c.outcome) << c.status << " " << c.body.toStdString();
    }
}

TEST_F(MapPositionsServiceTest, AServerThatCannotBeReachedIsNotBusy)
{
    // Supplies a port that refuses connections, so the failure happens before there is any HTTP
    // status.
    RefusingPort refusing;
    const auto client = HttpClient::create(CustomerApiClient::clientOptions(QStringLiteral("https://127.0.0.1:%1").arg(refusing.port())));
    CustomerMapService unreachable(prefs, client);
    try {
        runUntilDone(unreachable.positions());
        FAIL() << "a refused connection completed";
    } catch (const MapServerProblem &problem) {
        // No answer at all is reported with the same type as a 500 and must not be taken for a
        // busy server.
        EXPECT_FALSE(problem.busy());
    }
}

} // namespace
