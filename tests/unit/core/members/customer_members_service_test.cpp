// The people directory: reading answers, the page-size ladder, one request in flight, paging
// merges and searches, and what every answer teaches the rest of the client.

#include "core/account/my_account.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/helper/ordered_json.h"
#include "core/media/person_picture_store.h"
#include "core/members/customer_members_service.h"
#include "core/members/directory_names.h"
#include "core/network/customer_api_client.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/rank/known_ranks.h"

#include "prefs_fixture.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Text that is not a JSON object ends up as an empty map, so a typo in a test's literal looks like
// an answer without fields.
QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(text).toVariant().toMap();
}

// Answers each request with the next queued status and JSON (the last one repeats), after
// `holdMs` of virtual time; records the bodies.
class MembersServer : public HttpInterceptor
{
public:
    QList<QPair<int, QByteArray>> answers;
    qint64 holdMs = 0;
    QList<QVariantMap> bodies;

    // The request is taken by value because the coroutine still uses it after the delay, when a
    // referenced original could be gone.
    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        // Recorded before the delay, so the number of bodies also counts requests that still wait
        // for their answer.
        bodies.append(toVariantMap(request.data.value<OrderedJson>()));
        // An entry is removed just while another follows it, which is how the last one repeats.
        // With no entries at all, value(0) gives status 0 and an empty body.
        const auto [status, text] = answers.size() > 1 ? answers.takeFirst() : answers.value(0);
        if (holdMs > 0)
            co_await Clock::instance().delay(holdMs);
        HttpResponse response;
        response.request = request;
        response.statusCode = status;
        response.data = QJsonDocument::fromJson(text).toVariant();
        if (request.acceptsStatus(status))
            co_return HttpRequestStep::resolve(response);
        // The response travels inside the error, so its status and body, such as a 403 with
        // menu_off, stay available to whoever handles the failure.
        co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::badResponse, request, QStringLiteral("status"), response), true);
    }
};

// Ids start at 101: three members are 101, 102 and 103. The paging text goes in as raw JSON, and
// its default null means an answer without paging.
QByteArray directoryAnswer(int branchMembers, const char *paging = "null")
{
    QStringList branch;
    for (int i = 1; i <= branchMembers; ++i)
        branch << QStringLiteral(R"({"id": %1, "name": "Person %1", "rank": 3})").arg(100 + i);
    return QStringLiteral(R"({"ok": true, "data": {"scopes": {"branch": true, "team": true}, "channel": [], "team": [],
        "branch": [%1], "paging": %2}})")
        .arg(branch.join(QLatin1Char(',')), QString::fromLatin1(paging))
        .toUtf8();
}

class MembersServiceTest : public PrefsFixture
{
protected:
    // The order matters. The server settings and the token are stored before a client is
    // requested, the reset drops a client left by an earlier test, and the interceptor goes onto
    // the new one for the same prefs that the service uses.
    void SetUp() override
    {
        PrefsFixture::SetUp();
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling"));
        // A year ahead of the virtual clock, so the small advances made by the tests cannot reach
        // the expiry.
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        CustomerApiClient::instance().reset();
        CustomerApiClient::instance().clientFor(prefs)->addInterceptor(server);
        forgetEverything();
    }
    void TearDown() override
    {
        forgetEverything();
        CustomerApiClient::instance().reset();
    }
    // These caches are static or singletons and outlive a test. Without clearing them, names,
    // ranks or a cached branch from one test would change the results of the next.
    static void forgetEverything()
    {
        CustomerMembersService::clearCache();
        DirectoryNames::instance().clear();
        KnownRanks::instance().clear();
        PersonPictureStore::instance().clear();
    }
    void answer(int status, const QByteArray &body) { server->answers = { { status, body } }; }

    std::shared_ptr<MembersServer> server = std::make_shared<MembersServer>();
    // This pointer shares ownership of nothing and merely points at prefs, so its end does not
    // delete an object that the fixture owns.
    std::shared_ptr<SharedPrefsStorageService> store { std::shared_ptr<void>(), &prefs };
    // Declared after store because members are initialised in declaration order and this one is
    // built from it.
    CustomerMembersService members { store };
};

TEST(DirectoryMemberParse, ReadsEachFieldByItsRule)
{
    // Fractions are cut, not rounded: 7.9 becomes 7 and 3.7 becomes 3. A name sent as a number is
    // taken as its text.
    const auto full = DirectoryMember::fromJson(json(R"({"id": 7.9, "name": 42, "handle": "ana", "role": "lead", "online": true,
        "has_avatar": true, "self": true, "avatar_version": 3.7, "speaking_rank": 2, "team": "North", "rank": 12, "team_rank": 4,
        "last_seen": "yesterday", "accepts_whisper": false})"));
    ASSERT_TRUE(full.isRight());
    const DirectoryMember &m = full.rightValue();
    EXPECT_EQ(m.id, 7);
    EXPECT_EQ(m.name, QStringLiteral("42"));
    EXPECT_EQ(m.handle, QStringLiteral("ana"));
    EXPECT_EQ(m.role, QStringLiteral("lead"));
    EXPECT_TRUE(m.online && m.hasAvatar && m.isSelf);
    EXPECT_EQ(m.avatarVersion, 3);
    EXPECT_EQ(m.speakingRank, 2);
    EXPECT_EQ(m.team, QStringLiteral("North"));
    EXPECT_EQ(m.rank, 12) << "not clamped here";
    EXPECT_EQ(m.teamRank, 4);
    EXPECT_EQ(m.lastSeen, QStringLiteral("yesterday"));

    // Null and missing fields fall back to defaults, and an empty team or last_seen counts as
    // absent. The rank sent as text is dropped without failing the entry.
    const auto sparse = DirectoryMember::fromJson(
        json(R"({"id": 8, "name": null, "online": "true", "team": "", "rank": "5", "team_rank": null, "last_seen": ""})"));
    ASSERT_TRUE(sparse.isRight());
    const DirectoryMember &s = sparse.rightValue();
    EXPECT_EQ(s.name, QStringLiteral("Member"));
    EXPECT_EQ(s.handle, QString());
    EXPECT_EQ(s.role, QStringLiteral("member"));
    EXPECT_FALSE(s.online) << "only the literal true";
    EXPECT_EQ(s.team, std::nullopt);
    EXPECT_EQ(s.rank, std::nullopt) << "a rank written as text is none";
    EXPECT_EQ(s.teamRank, std::nullopt);
    EXPECT_EQ(s.lastSeen, std::nullopt);
    EXPECT_EQ(s.avatarVersion, 0);

    // A missing id or one sent as text refuses the whole entry, and so does a wrongly typed
    // avatar_version or speaking_rank. In the last row the huge id is acceptable by itself; the
    // list given as avatar_version causes the refusal.
    for (const char *bad : { R"({"name": "No id"})", R"({"id": "7"})", R"({"id": 7, "avatar_version": "3"})",
             R"({"id": 7, "speaking_rank": true})", R"({"id": 1e300, "avatar_version": [1]})" })
        EXPECT_TRUE(DirectoryMember::fromJson(json(bad)).isLeft()) << bad;
    const auto huge = DirectoryMember::fromJson(json(R"({"id": 1e300})"));
    ASSERT_TRUE(huge.isRight()) << "a huge number is cut to the edge, not undefined";
    // Converting 1e300 straight to a 64-bit integer is undefined in C++, so the largest value is
    // expected instead.
    EXPECT_EQ(huge.rightValue().id, std::numeric_limits<qint64>::max());
}

TEST(DirectoryMemberParse, PagingScopesAndListsFollowTheirRules)
{
    struct PagingCase
    {
        const char *json;
        std::optional<BranchPage> page;
    };
    // The expected values are page, total and whether more follows. Page 1 of 3 implies more even
    // without a more field, a missing page counts as 1 and a missing total as 0. A paging that is
    // null or a list is treated as absent.
    const PagingCase pagings[] = {
        { R"({"paging": {"page": 1, "pages": 3}})", BranchPage { 1, 0, true } },
        { R"({"paging": {"page": 2, "pages": 2, "more": false, "total": 80}})", BranchPage { 2, 80, false } },
        { R"({"paging": {"more": true}})", BranchPage { 1, 0, true } },
        { R"({"paging": null})", std::nullopt },
        { R"({"paging": [1, 2]})", std::nullopt },
    };
    for (const PagingCase &c : pagings) {
        const auto directory = MembersDirectory::fromJson(json(c.json));
        ASSERT_TRUE(directory.isRight()) << c.json;
        EXPECT_EQ(directory.rightValue().paging, c.page) << c.json;
    }

    struct ScopeCase
    {
        const char *json;
        bool readable;
        bool channel, team, branch;
    };
    // A scope is granted by the literal true, so "true" and 1 do not count. Missing or null scopes
    // grant nothing but remain readable, whereas scopes of another type, paging numbers sent as
    // text, or one member without an id make the whole directory unreadable.
    const ScopeCase scopes[] = {
        { R"({"scopes": {"channel": true, "team": "true", "branch": 1}})", true, true, false, false },
        { R"({"scopes": null})", true, false, false, false },
        { R"({})", true, false, false, false },
        { R"({"scopes": "all"})", false, false, false, false },
        { R"({"scopes": [true]})", false, false, false, false },
        { R"({"paging": {"page": "2"}})", false, false, false, false },
        { R"({"paging": {"total": "many"}})", false, false, false, false },
        { R"({"branch": [{"id": 1}, {"name": "no id"}]})", false, false, false, false },
    };
    for (const ScopeCase &c : scopes) {
        const auto directory = MembersDirectory::fromJson(json(c.json));
        ASSERT_EQ(directory.isRight(), c.readable) << c.json;
        // The scope values in the unreadable rows are fillers and are not compared.
        if (!c.readable)
            continue;
        EXPECT_EQ(directory.rightValue().channelScope, c.channel) << c.json;
        EXPECT_EQ(directory.rightValue().teamScope, c.team) << c.json;
        EXPECT_EQ(directory.rightValue().branchScope, c.branch) << c.json;
    }

    const auto lists = MembersDirectory::fromJson(json(R"({"channel": {"id": 1}, "team": [3, {"id": 4, "self": true}, "x"],
        "branch": [{"id": 5}, {"id": 6}], "paging": {"page": 1}})"));
    ASSERT_TRUE(lists.isRight());
    const MembersDirectory &d = lists.rightValue();
    EXPECT_TRUE(d.channel.isEmpty()) << "an object is not a list";
    ASSERT_EQ(d.team.size(), 1) << "non-objects are skipped";
    // The own entry is found by its self flag, here in the team list.
    EXPECT_EQ(d.me()->id, 4);
    EXPECT_EQ(d.branchCount(), 0) << "a paging without total counts 0";
    // Passing no paging changes the source of the count: from the total, 0, to the two entries in
    // the list.
    EXPECT_EQ(d.withBranch(d.branch, std::nullopt).branchCount(), 2) << "without paging: the list's length";
}

TEST_F(MembersServiceTest, ThePageSizeCoversTheCachedBranch)
{
    struct Case
    {
        int cached;
        int perPage;
    };
    // The request takes the smallest of 50, 100 and 200 that covers the people already cached, and
    // stays at 200 beyond that: 51 gives 100, 150 gives 200 and 500 still gives 200. A refresh
    // thus does not shorten a list of up to 200.
    for (const Case c : { Case { 0, 50 }, Case { 50, 50 }, Case { 51, 100 }, Case { 150, 200 }, Case { 500, 200 } }) {
        // Each case starts without a cache, or the branch left by the one before would decide the
        // page size.
        forgetEverything();
        if (c.cached > 0) {
            answer(200, directoryAnswer(c.cached));
            ASSERT_TRUE(std::holds_alternative<MembersDirectory>(runUntilDone(members.fetch())));
        }
        // Drops the request that filled the cache, leaving the measured one as the sole entry.
        server->bodies.clear();
        answer(200, directoryAnswer(1));
        runUntilDone(members.fetch());
        ASSERT_EQ(server->bodies.size(), 1);
        EXPECT_EQ(server->bodies[0].value(QStringLiteral("per_page")).toInt(), c.perPage) << c.cached << " cached";
        EXPECT_EQ(server->bodies[0].value(QStringLiteral("page")).toInt(), 1);
        EXPECT_FALSE(server->bodies[0].contains(QStringLiteral("active_channel_id"))) << "not on a channel";
    }
}

TEST_F(MembersServiceTest, OneRequestServesEveryWaiterWhateverItsOutcome)
{
    setString(PttSessionKeys::roomName, QStringLiteral(" Lobby "));
    // The blanks around the id are there to be trimmed; the server has to receive ch-9.
    setString(PttSessionKeys::activeChannelId, QStringLiteral(" ch-9 "));
    // Holding the answer for 100 ms of virtual time lets the second caller arrive while the first
    // request is still open.
    server->holdMs = 100;
    QSignalSpy revisions(&CustomerMembersService::revision(), &MembersRevision::changed);

    answer(200, directoryAnswer(2));
    auto first = begin(members.fetch());
    // A different service object joins the same request, so the sharing is not tied to one
    // instance. This temporary is destroyed at the end of the statement, long before the answer
    // arrives.
    auto second = begin(CustomerMembersService(store).fetch());
    clock.advance(100);
    const auto a = runUntilDone(first);
    const auto b = runUntilDone(second);
    EXPECT_EQ(server->bodies.size(), 1) << "two callers, one request";
    EXPECT_EQ(server->bodies[0].value(QStringLiteral("active_channel_id")), QStringLiteral("ch-9"));
    ASSERT_TRUE(std::holds_alternative<MembersDirectory>(a));
    EXPECT_EQ(a, b);
    EXPECT_EQ(revisions.size(), 1);

    // The earlier request has finished, so these two callers start a new one, the second in total,
    // and share it as well.
    answer(403, R"({"error": "menu_off"})");
    auto third = begin(members.fetch());
    auto fourth = begin(members.fetch());
    clock.advance(100);
    EXPECT_TRUE(std::holds_alternative<MembersMenuClosed>(runUntilDone(third)));
    EXPECT_TRUE(std::holds_alternative<MembersMenuClosed>(runUntilDone(fourth))) << "the refusal reaches every waiter";
    EXPECT_EQ(server->bodies.size(), 2);

    struct Case
    {
        int status;
        const char *body;
    };
    // These bodies fail in different ways: a 500 with a body that looks fine, ok sent as text,
    // data that is a list, a member with a bad id, and scopes of the wrong type. In each case the
    // caller gets the empty result and the two cached people remain.
    for (const Case c : { Case { 500, R"({"ok": true, "data": {}})" }, Case { 200, R"({"ok": "true", "data": {}})" },
             Case { 200, R"({"ok": true, "data": []})" }, Case { 200, R"({"ok": true, "data": {"branch": [{"id": "x"}]}})" },
             Case { 200, R"({"ok": true, "data": {"scopes": 3}})" } }) {
        answer(c.status, c.body);
        auto failed = begin(members.fetch());
        clock.advance(100);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(runUntilDone(failed))) << c.body;
        ASSERT_TRUE(CustomerMembersService::cached()) << "the cache stays: " << c.body;
        EXPECT_EQ(CustomerMembersService::cached()->branch.size(), 2);
    }
    EXPECT_EQ(revisions.size(), 1) << "failures leave the revision alone";

    // A token made of blanks counts as no token, for the directory as well as for a search.
    setSecure(SessionKeys::apiToken, QStringLiteral("  "));
    const int asked = int(server->bodies.size());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(runUntilDone(members.fetch())));
    EXPECT_EQ(runUntilDone(members.findPeople(QStringLiteral("ana"))), std::nullopt);
    EXPECT_EQ(server->bodies.size(), asked) << "no token, no request";
}

TEST_F(MembersServiceTest, LoadMoreAddsOnlyNewPeopleAndStopsWithoutPaging)
{
    // Page 1 of 3 is what allows loadMore to go on; it then asks for page 2.
    answer(200, directoryAnswer(3, R"({"page": 1, "pages": 3, "total": 6})"));
    runUntilDone(members.fetch());

    server->holdMs = 100;
    // Person 102 is already listed under another name and 104 is new, so the merge has to skip the
    // one and append the other.
    answer(200, R"({"ok": true, "data": {"branch": [{"id": 102, "name": "Again"}, {"id": 104, "name": "New one", "handle": "new1"}],
        "paging": {"page": 2, "pages": 3, "total": 6}}})");
    auto first = begin(members.loadMore());
    auto second = begin(members.loadMore());
    clock.advance(100);
    EXPECT_TRUE(runUntilDone(first));
    EXPECT_TRUE(runUntilDone(second));
    // One request was the initial fetch and the other is shared by both load-mores.
    EXPECT_EQ(server->bodies.size(), 2) << "concurrent load-mores share one request";
    const QVariantMap body = server->bodies.last();
    EXPECT_EQ(body.value(QStringLiteral("scope")), QStringLiteral("branch"));
    EXPECT_EQ(body.value(QStringLiteral("page")).toInt(), 2);
    EXPECT_EQ(body.value(QStringLiteral("per_page")).toInt(), 50);
    QList<qint64> ids;
    const MembersDirectory merged = *CustomerMembersService::cached();
    for (const DirectoryMember &m : merged.branch)
        ids << m.id;
    EXPECT_EQ(ids, (QList<qint64> { 101, 102, 103, 104 }));
    EXPECT_EQ(CustomerMembersService::cached()->branch[1].name, QStringLiteral("Person 102")) << "the listed entry stays";
    EXPECT_EQ(DirectoryNames::handleOf(104), QStringLiteral("new1")) << "pages teach names too";

    // An answer without paging ends the list: loadMore reports false and the stored paging is
    // cleared, so the following call has no page to ask for.
    answer(200, R"({"ok": true, "data": {"branch": [{"id": 105}]}})");
    auto last = begin(members.loadMore());
    clock.advance(100);
    EXPECT_FALSE(runUntilDone(last)) << "no paging: no more";
    EXPECT_EQ(CustomerMembersService::cached()->paging, std::nullopt);
    const int asked = int(server->bodies.size());
    EXPECT_FALSE(runUntilDone(members.loadMore()));
    EXPECT_EQ(server->bodies.size(), asked) << "without paging nothing is sent";

    forgetEverything();
    // With no delay the answers below arrive without moving the clock.
    server->holdMs = 0;
    answer(200, directoryAnswer(1, R"({"page": 1, "pages": 2})"));
    runUntilDone(members.fetch());
    // One entry with a bad id refuses the whole page, so nothing is merged and the list keeps its
    // single person.
    answer(200, R"({"ok": true, "data": {"branch": [{"id": "bad"}], "paging": {"page": 2, "pages": 2}}})");
    EXPECT_FALSE(runUntilDone(members.loadMore())) << "a malformed page is a plain failure";
    EXPECT_EQ(CustomerMembersService::cached()->branch.size(), 1);
}

TEST_F(MembersServiceTest, AnswersTeachNamesRanksPicturesAndTheOwnAccount)
{
    // Person 5 appears twice on purpose. The name and handle come from the channel entry, while
    // rank, team rank and picture version are found in the branch entry alone, so the lists have
    // to be combined.
    answer(200, R"({"ok": true, "data": {"scopes": {"channel": true, "team": true, "branch": true},
        "channel": [{"id": 5, "name": "Channel Name", "handle": "chan"}],
        "team": [{"id": 9, "name": "Me", "handle": "me9", "self": true, "team": "North"}],
        "branch": [{"id": 5, "name": "Branch Name", "handle": "branchy", "rank": 4, "team_rank": 2, "avatar_version": 7},
                   {"id": 6, "name": "Six", "rank": 0}]}})");
    runUntilDone(members.fetch());
    EXPECT_EQ(DirectoryNames::instance().nameOf(5), QStringLiteral("Channel Name")) << "the channel entry wins";
    EXPECT_EQ(DirectoryNames::handleOf(5), QStringLiteral("chan"));
    EXPECT_EQ(KnownRanks::instance().rankOf(5), 4);
    EXPECT_EQ(KnownRanks::instance().teamRankOf(5), 2);
    EXPECT_EQ(KnownRanks::instance().rankOf(6), std::nullopt) << "a rank of 0 is not remembered";
    // The version arrives in seconds and the stamp is kept in milliseconds, so 7 becomes 7000.
    EXPECT_EQ(PersonPictureStore::instance().stampFor(5), 7000);
    EXPECT_EQ(MyAccount::instance().handle(), QStringLiteral("me9")) << "the own handle, though the user has no rank";

    answer(200, R"({"ok": true, "data": {"branch": [{"id": 31, "name": " Found "}], "paging": {"page": 1}}})");
    // Taken before the search, so an unchanged number afterwards shows that no new directory was
    // announced.
    const int revision = CustomerMembersService::revision().value();
    const auto found = runUntilDone(members.findPeople(QStringLiteral("  fou ")));
    ASSERT_TRUE(found);
    // value(0) gives a default member when the list is empty, so a missing result fails the
    // comparison rather than reading past the end.
    EXPECT_EQ(found->value(0).id, 31);
    // The query is trimmed before it is sent, and the page size is 200 however few people are
    // cached.
    EXPECT_EQ(server->bodies.last().value(QStringLiteral("q")), QStringLiteral("fou"));
    EXPECT_EQ(server->bodies.last().value(QStringLiteral("per_page")).toInt(), 200);
    EXPECT_EQ(DirectoryNames::instance().nameOf(31), QStringLiteral("Found"));
    EXPECT_EQ(CustomerMembersService::revision().value(), revision) << "a search leaves the cache alone";
    const int asked = int(server->bodies.size());
    // A query of blanks trims to nothing and is refused without a request.
    EXPECT_EQ(runUntilDone(members.findPeople(QStringLiteral("   "))), std::nullopt);
    EXPECT_EQ(server->bodies.size(), asked);
}

TEST_F(MembersServiceTest, ClearingDropsTheCacheAndAnAnswerOfTheOldAccount)
{
    answer(200, directoryAnswer(2));
    runUntilDone(members.fetch());
    server->holdMs = 100;
    // This request is still open when the cache is cleared, as when the account changes while an
    // answer is on its way.
    auto late = begin(members.fetch());
    // Read after the first fetch has raised the revision, so the difference of one belongs to
    // clearCache alone.
    const int before = CustomerMembersService::revision().value();
    CustomerMembersService::clearCache();
    EXPECT_EQ(CustomerMembersService::cached(), std::nullopt);
    EXPECT_EQ(CustomerMembersService::revision().value(), before + 1) << "screens drop what they show";
    // The server now delivers a valid answer with two people. The waiting caller still gets the
    // empty result, and the cache stays empty, so one account's people cannot show up under the
    // next.
    clock.advance(100);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(runUntilDone(late)));
    EXPECT_EQ(CustomerMembersService::cached(), std::nullopt) << "an answer begun before the switch is not kept";
}

} // namespace
