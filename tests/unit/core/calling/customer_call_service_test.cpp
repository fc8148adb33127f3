/*
 * Checks how the customer call service builds its requests and reads the answers, with a scripted
 * CallsServer sitting as an interceptor on the shared API client. The record tests parse JSON
 * directly and need no server. The service tests script an answer, run one call to its end and
 * compare the result with the request the server saw. Starting a call reports an error code when
 * it fails, while calls such as incoming, end and state just come back empty. The client and the
 * session renewal are shared by the whole process, so the fixture sets them up before each test
 * and undoes it afterwards.
 */
#include "core/account_scope/session_keys.h"
#include "core/auth/session_refresher.h"
#include "core/auth/session_renewal.h"
#include "core/calling/customer_call_service.h"
#include "core/helper/errors/errors.h"
#include "core/network/customer_api_client.h"

#include "active_server_fixture.h"
#include "call_fakes.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Text that is not a JSON object gives an empty object here and no error, so a typing mistake in a
// test's literal shows up as a record full of defaults.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A renewal that never gets through: the 401 reaches the caller after the auth step tried.
class UnreachableRefresher : public SessionRefresher
{
public:
    // Counts the attempts to renew; the tests compare it with the number of 401 answers.
    int asked = 0;
    QCoro::Task<std::optional<bool>> refreshSession() override
    {
        ++asked;
        // Neither yes nor no: the renewal could not be carried out, so the request is not sent
        // again and its 401 stands.
        co_return std::nullopt;
    }
    QCoro::Task<> refreshCustomerPolicy() override { co_return; }
};

class CustomerCallServiceTest : public ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        SessionRenewal::attach(refresher);
        SessionRenewal::resetForTests();
        CustomerApiClient::instance().reset();
        // Added after the reset, so that it lands on the client the service will use.
        CustomerApiClient::instance().clientFor(prefs)->addInterceptor(server);
    }
    void TearDown() override
    {
        // Both outlive the fixture; left in place, the next test would find this test's server and
        // refresher.
        CustomerApiClient::instance().reset();
        SessionRenewal::attach(nullptr);
    }

    std::shared_ptr<CallsServer> server = std::make_shared<CallsServer>();
    std::shared_ptr<UnreachableRefresher> refresher = std::make_shared<UnreachableRefresher>();
    CustomerCallService calls { prefs };
};

TEST(CallRecordsTest, ACallIsReadByTheWireRules)
{
    // Loose values are put in order: the number 42 becomes the text "42", 12.9 is cut to 12, and
    // the text "true" is not a true flag. A missing name becomes "Member", and the link word is
    // trimmed. Of the five participants the bare 7 is dropped, and the unknown state "busy" counts
    // as left. With no count given, the two joined rows make onCallCount 2.
    const auto call = CallState::fromJson(object(R"({"call_id": 42, "status": "answered", "outgoing": "true", "peer_id": 12.9,
        "peer_link": " weak ", "participants": [{"user_id": 3, "state": "joined"}, 7, {"user_id": 4, "state": "ringing"},
        {"user_id": 5, "state": "joined", "name": "Ana"}, {"state": "busy"}]})"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->callId, QStringLiteral("42"));
    EXPECT_EQ(call->peerId, 12);
    EXPECT_FALSE(call->outgoing);
    EXPECT_EQ(call->peerName, QStringLiteral("Member"));
    EXPECT_EQ(call->peerLink, LinkQuality::weak);
    ASSERT_EQ(call->participants.size(), 4);
    EXPECT_EQ(call->participants[3].state, CallParticipantState::left);
    EXPECT_EQ(call->onCallCount, 2);
    EXPECT_EQ(call->ringingCount(), 1);
    EXPECT_TRUE(call->anybodyElseIsOn());
    EXPECT_TRUE(call->isAnswered());
    EXPECT_FALSE(call->isOver());
    // An unknown link word only leaves the link empty; it does not fail the record. A value that
    // is no object at all gives no record.
    EXPECT_FALSE(CallState::fromJson(object(R"({"peer_link": "great"})"))->peerLink);
    EXPECT_FALSE(CallState::fromJson(QJsonValue()));
    EXPECT_FALSE(CallState::fromJson(QJsonValue(QStringLiteral("call"))));

    // A group nobody joined while somebody still rings waits for the first.
    const auto group = CallState::fromJson(object(R"({"is_group": true, "participants": [{"state": "ringing"}, {"state": "declined"}]})"));
    EXPECT_TRUE(group->waitingForTheFirst());
    // The caller's own joined row, as the server lists it, is not somebody else.
    const auto placed = CallState::fromJson(
        object(R"({"is_group": true, "participants": [{"state": "joined", "is_self": true, "is_host": true}, {"state": "ringing"}]})"));
    // Counting the caller's own row would make a group that still rings look like a running call.
    EXPECT_FALSE(placed->anybodyElseIsOn());
    EXPECT_TRUE(placed->waitingForTheFirst());
    // Writing and reading back must keep the participants as they were, including the row whose
    // state was read as left.
    const auto back = CallState::fromJson(call->toJson());
    EXPECT_EQ(back->participants, call->participants);
    EXPECT_FALSE(back->peerLink) << "the link is not written back";
}

TEST(CallRecordsTest, AValueOfTheWrongKindFailsTheWholeRecord)
{
    // Numbers are strict where flags are not: a text, a list or a true in a number's place throws,
    // even deep inside a participant. An entry that is no object, such as the 7 above, is merely
    // skipped.
    for (const char *json : { R"({"peer_id": "12"})", R"({"peer_id": [12]})", R"({"on_call_count": "2"})",
             R"({"participants": {"user_id": 1}})", R"({"participants": [{"user_id": "1"}]})", R"({"peer_rank": true})" })
        EXPECT_THROW(CallState::fromJson(object(json)), FormatError) << json;
    // One bad row fails the whole page, not just that row.
    EXPECT_THROW(CallHistoryPage::fromData(object(R"({"calls": [{"duration_seconds": "5"}]})")), FormatError);
}

TEST(CallRecordsTest, OutcomesAndHistoryRows)
{
    struct Case
    {
        const char *outcome;
        bool outgoing;
        CallOutcome result;
    };
    // Only "declined" depends on the direction: for an outgoing call it stays declined, for an
    // incoming one it becomes rejected. Words without an outcome of their own, such as "busy" or
    // an empty text, count as failed.
    const Case cases[] = { { "answered", false, CallOutcome::completed }, { "completed", true, CallOutcome::completed },
        { "declined", true, CallOutcome::declined }, { "declined", false, CallOutcome::rejected },
        { "rejected", true, CallOutcome::rejected }, { "rejected", false, CallOutcome::rejected },
        { "cancelled", true, CallOutcome::cancelled }, { "no_answer", true, CallOutcome::noAnswer },
        { "missed", false, CallOutcome::missed }, { "busy", true, CallOutcome::failed }, { "", false, CallOutcome::failed } };
    for (const Case &c : cases)
        EXPECT_EQ(parseCallOutcome(QString::fromLatin1(c.outcome), c.outgoing), c.result) << c.outcome << c.outgoing;

    // The text "x" is dropped, which leaves three rows. An id of 0 cannot be called, so the group
    // row has two peers but only 7 to call, and the last row has nobody. An empty "ago" is read as
    // absent, and 31.5 is cut to 31.
    const CallHistoryPage page = CallHistoryPage::fromData(object(R"({"calls": [
        {"call_id": 1, "kind": "group", "peers": [{"user_id": 0}, {"user_id": 7, "answered": true}], "outcome": "declined", "outgoing": true,
         "ago": "", "at": "2026-01-15T10:00:00Z"},
        "x", {"peer_id": 9, "ago": "2 min"}, {"peer_id": 0}], "next_before_id": 31.5, "has_more": true})"));
    ASSERT_EQ(page.calls.size(), 3);
    EXPECT_EQ(page.calls[0].callablePeerIds(), QList<qint64>({ 7 }));
    EXPECT_EQ(page.calls[0].peerCount, 2);
    EXPECT_EQ(page.calls[0].result(), CallOutcome::declined);
    EXPECT_FALSE(page.calls[0].ago);
    ASSERT_TRUE(page.calls[0].at);
    EXPECT_EQ(page.calls[0].at->toUTC(), QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(page.calls[1].callablePeerIds(), QList<qint64>({ 9 }));
    EXPECT_EQ(page.calls[1].ago, QStringLiteral("2 min"));
    EXPECT_TRUE(page.calls[2].callablePeerIds().isEmpty());
    EXPECT_EQ(page.nextBeforeId, 31);
    EXPECT_TRUE(page.hasMore);
    // An object where the list of calls belongs gives an empty page, unlike participants of the
    // wrong kind, which throw.
    EXPECT_TRUE(CallHistoryPage::fromData(object(R"({"calls": {}})")).calls.isEmpty());
}

TEST_F(CustomerCallServiceTest, StartAnswersTheCallOrTheServersCode)
{
    struct Case
    {
        int status;
        const char *body;
        bool plainText;
        std::optional<QString> callId;
        // Optional, so that no error at all and an error without a code stay apart: an answer with
        // null data expects the first, the bare text "callee_busy" the second.
        std::optional<QString> error;
    };
    // A code sent as a number is passed on as text, 17 as "17". A body that is not a JSON object,
    // or a call with a value of the wrong kind, becomes "call_failed" even when the status is 200.
    const Case cases[] = {
        { 200, R"({"data": {"call_id": "c-1", "status": "ringing", "rtc_room": "call-c-1"}})", false, QStringLiteral("c-1"), std::nullopt },
        { 409, R"({"error": {"code": "customer_call_already_active"}})", false, std::nullopt,
            QStringLiteral("customer_call_already_active") },
        { 403, R"({"error": {"code": 17}})", false, std::nullopt, QStringLiteral("17") },
        { 403, R"({"error": "callee_busy"})", false, std::nullopt, QString() },
        { 500, "Internal Server Error", true, std::nullopt, QStringLiteral("call_failed") },
        { 200, R"({"data": null})", false, std::nullopt, std::nullopt },
        { 200, R"([1, 2])", false, std::nullopt, QStringLiteral("call_failed") },
        // Bad input: a text or a list where a number belongs.
        { 200, R"({"data": {"call_id": "c-2", "peer_id": "12"}})", false, std::nullopt, QStringLiteral("call_failed") },
        { 200, R"({"data": {"call_id": "c-3", "participants": [{"user_id": [1]}]}})", false, std::nullopt, QStringLiteral("call_failed") },
    };
    for (const Case &c : cases) {
        server->answer(c.status, c.body, c.plainText);
        const CallStartResult result = runUntilDone(calls.start(7));
        EXPECT_EQ(result.call ? std::optional<QString>(result.call->callId) : std::nullopt, c.callId) << c.body;
        EXPECT_EQ(result.error, c.error) << c.body;
    }
    // The request is the same for every case, so looking at the last one is enough.
    EXPECT_EQ(server->lastPath(), QStringLiteral("/api/customer/v1/calls/start"));
    EXPECT_EQ(server->lastBody().value(QStringLiteral("callee_user_id")).toLongLong(), 7);
    EXPECT_EQ(server->lastBody().value(QStringLiteral("session_token")).toString(), QStringLiteral("tok-1"));
}

TEST_F(CustomerCallServiceTest, WithoutASessionTokenNothingIsSent)
{
    // Three spaces count as no token, so each method has to give up before it sends anything.
    setSecure(SessionKeys::apiToken, QStringLiteral("   "));
    const CallStartResult started = runUntilDone(calls.start(7));
    EXPECT_FALSE(started.call);
    EXPECT_EQ(started.error, QStringLiteral("not_signed_in"));
    EXPECT_EQ(runUntilDone(calls.startGroup({ 1, 2 })).error, QStringLiteral("not_signed_in"));
    EXPECT_FALSE(runUntilDone(calls.incoming()));
    EXPECT_FALSE(runUntilDone(calls.end(QStringLiteral("c-1"))));
    EXPECT_TRUE(runUntilDone(calls.history()).calls.isEmpty());
    EXPECT_FALSE(runUntilDone(calls.sessionRevoked()));
    // The empty results above could also come from failed requests; this shows that none was made.
    EXPECT_TRUE(server->seen.isEmpty());
}

TEST_F(CustomerCallServiceTest, GroupStartBuildsTheCallFromItsRoom)
{
    // No call id is sent, so the room name serves as both id and room. The three peers give the "3
    // people" in the name.
    server->answer(200, R"({"data": {"rtc_room": "g-17", "peers": [{}, {}, {}]}})");
    const CallStartResult started = runUntilDone(calls.startGroup({ 4, 5 }));
    ASSERT_TRUE(started.call);
    EXPECT_EQ(started.call->callId, QStringLiteral("g-17"));
    EXPECT_EQ(started.call->rtcRoom, QStringLiteral("g-17"));
    EXPECT_EQ(started.call->peerName, QStringLiteral("Group call - 3 people"));
    EXPECT_TRUE(started.call->isAnswered());
    EXPECT_FALSE(started.call->isGroup);
    EXPECT_EQ(server->lastBody().value(QStringLiteral("callee_user_ids")).toList(), QVariantList({ 4, 5 }));

    // The room may also come as "group_room". Without a list of peers the name counts the ids that
    // were asked for, here 2.
    server->answer(200, R"({"data": {"group_room": "g-18"}})");
    EXPECT_EQ(runUntilDone(calls.startGroup({ 4, 5 })).call->peerName, QStringLiteral("Group call - 2 people"));
    // Without a room there is nothing to join, so the start fails although the status is 200.
    server->answer(200, R"({"data": {"peers": []}})");
    EXPECT_EQ(runUntilDone(calls.startGroup({ 4 })).error, QStringLiteral("call_failed"));
    // The room is there, but a number in place of the peers still fails the start.
    server->answer(200, R"({"data": {"group_room": "g-19", "peers": 3}})");
    EXPECT_EQ(runUntilDone(calls.startGroup({ 4 })).error, QStringLiteral("call_failed"));
}

TEST_F(CustomerCallServiceTest, ActionBodiesCarryOnlyWhatIsThere)
{
    server->answer(200, R"({"data": {"call_id": "c-1", "status": "rejected"}})");
    // A reason of spaces only is left out of the body; a real one is sent trimmed.
    EXPECT_TRUE(runUntilDone(calls.reject(QStringLiteral("c-1"), QStringLiteral("   ")))->isOver());
    EXPECT_FALSE(server->lastBody().contains(QStringLiteral("reason")));
    runUntilDone(calls.reject(QStringLiteral("c-1"), QStringLiteral("  I am in Dispatch. ")));
    EXPECT_EQ(server->lastBody().value(QStringLiteral("reason")).toString(), QStringLiteral("I am in Dispatch."));

    // The two readings differ in the closing flag: with false the link is left out, with true it
    // is sent.
    runUntilDone(calls.state(QStringLiteral("c-1"), LinkReading { LinkQuality::weak, LinkRoad::relay, 120, 1.0, false }));
    EXPECT_FALSE(server->lastBody().contains(QStringLiteral("link")));
    runUntilDone(calls.state(QStringLiteral("c-1"), LinkReading { LinkQuality::weak, LinkRoad::unknown, 120, 1.0, true }));
    // Compared as a whole map, so the 120 ms must not appear in it. An unknown road is sent as an
    // empty text.
    EXPECT_EQ(server->lastBody().value(QStringLiteral("link")).toMap(),
        QVariantMap({ { QStringLiteral("quality"), QStringLiteral("weak") }, { QStringLiteral("protocol"), QString() } }));
    EXPECT_EQ(server->lastPath(), QStringLiteral("/api/customer/v1/calls/c-1/state"));

    // Zero means the newest page, so no before_id is sent for it.
    runUntilDone(calls.history(0));
    EXPECT_FALSE(server->lastBody().contains(QStringLiteral("before_id")));
    runUntilDone(calls.history(40));
    EXPECT_EQ(server->lastBody().value(QStringLiteral("before_id")).toLongLong(), 40);
}

TEST_F(CustomerCallServiceTest, AnAnswerThatCannotBeReadIsNoCall)
{
    // Each body comes with status 200, so it is the reading that has to fail, and it has to end in
    // an empty result and not in an exception reaching the caller.
    for (const char *body : { R"({"data": {"call_id": "c-1", "peer_id": "12"}})", R"({"data": {"call_id": "c-1", "participants": "all"}})",
             R"({"data": "c-1"})", R"("c-1")" }) {
        server->answer(200, body);
        EXPECT_FALSE(runUntilDone(calls.state(QStringLiteral("c-1")))) << body;
    }
    server->answer(200, R"({"data": {"call": {"call_id": "c-2", "peer_id": [2]}}})");
    EXPECT_FALSE(runUntilDone(calls.incoming()));
    server->answer(200, R"({"data": {"call": {"call_id": "c-2", "status": "ringing"}}})");
    EXPECT_EQ(runUntilDone(calls.incoming())->callId, QStringLiteral("c-2"));
    // The first row is good, but the second fails the page, so neither is returned.
    server->answer(200, R"({"data": {"calls": [{"peer_id": 1}, {"duration_seconds": [5]}]}})");
    EXPECT_TRUE(runUntilDone(calls.history()).calls.isEmpty());
    // The body would make a valid call; the status alone decides here.
    server->answer(500, R"({"data": {"call_id": "c-1"}})");
    EXPECT_FALSE(runUntilDone(calls.end(QStringLiteral("c-1"))));
}

TEST_F(CustomerCallServiceTest, ACallIdIsOnePathSegmentOrNothingIsSent)
{
    server->answer(200, R"({"data": {"call_id": "x", "status": "ended"}})");
    // Each of these would change the path, start a query or fragment, or needs escaping, so the
    // service refuses it before a request is built.
    for (const char *id : { "../profile/avatar", "a/b", "", "..", ".", "c 1", "c?x=1", "c#1", "c%2F1", "ç" }) {
        EXPECT_FALSE(runUntilDone(calls.end(QString::fromUtf8(id)))) << id;
        EXPECT_FALSE(runUntilDone(calls.state(QString::fromUtf8(id)))) << id;
    }
    EXPECT_TRUE(server->seen.isEmpty());
    // Letters, digits, dash, dot, colon and underscore are accepted. The colon goes out as %3A,
    // which keeps the id one segment.
    EXPECT_TRUE(runUntilDone(calls.answer(QStringLiteral("g-17.a:b_C"))));
    EXPECT_EQ(server->seen.last().uri().toString(QUrl::FullyEncoded),
        QStringLiteral("https://ops.example.com/api/customer/v1/calls/g-17.a%3Ab_C/answer"));
}

TEST_F(CustomerCallServiceTest, SessionRevokedFromTheThird401InARow)
{
    const auto run = [this](const QList<int> &statuses) {
        // A new service for each list, so the count of 401 answers starts from zero.
        CustomerCallService watch(prefs);
        QList<bool> answers;
        for (const int status : statuses) {
            server->answer(status, status == 200 ? QByteArray(R"({"data": {"call": null}})") : QByteArray(R"({"error": {"code": "x"}})"));
            answers.append(runUntilDone(watch.sessionRevoked()));
        }
        return answers;
    };
    // The third 401 in a row turns the answer to true, and a fourth keeps it there. In the second
    // list the 500 breaks the row and only two follow. In the third the 200 does the same, so
    // three more are needed.
    EXPECT_EQ(run({ 401, 401, 401, 401 }), QList<bool>({ false, false, true, true }));
    EXPECT_EQ(run({ 401, 500, 401, 401 }), QList<bool>({ false, false, false, false }));
    // The lists hold 4, 3 and 5 answers of 401, which makes 12.
    EXPECT_EQ(run({ 401, 401, 200, 401, 401, 401 }), QList<bool>({ false, false, false, false, false, true }));
    // Every 401 passed the session-renewing step first.
    EXPECT_EQ(refresher->asked, 12);
}

TEST_F(CustomerCallServiceTest, TheAuthStepIsOnTheSharedClientFromItsBuilding)
{
    // No revocation check ever ran: another subsystem's request still carries the auth step's
    // header and renews on a 401.
    server->answer(401, R"({"error": {"code": "expired"}})");
    EXPECT_FALSE(runUntilDone(calls.incoming()));
    // One request only: since the renewal did not get through, the call is not tried a second
    // time.
    ASSERT_EQ(server->seen.size(), 1);
    EXPECT_EQ(server->seen.first().headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-1"));
    EXPECT_EQ(refresher->asked, 1);
}

} // namespace
