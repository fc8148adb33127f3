/*
 * Follows notices from the update service's answer through client, repository and store to the
 * states a listener receives. Only the HTTP exchange is replaced, by an interceptor that answers
 * at once. The setup writes an active server and account to the preferences before the first sync,
 * because notices, read marks and showing counts are kept per account. Rows live in the in-memory
 * store, while marks and counts also go to the preferences, so a second data source over a new
 * store and the same preferences plays a restart.
 */
#include "application/data/data_sources/notices/notices_local_data_source.h"
#include "application/data/data_sources/notices/notices_remote_data_source.h"
#include "application/data/data_sources/update/update_client.h"
#include "application/data/repositories/notices_repository_impl.h"
#include "application/domain/use_cases/notices/notices_use_cases.h"
#include "application/presentation/manager/blocs/notices_bloc/notices_bloc.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/config/server_choice_keys.h"
#include "core/database/local_store.h"
#include "core/helper/iso_time.h"
#include "core/network/http_client.h"

#include "prefs_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// The update service: answers every request with `answer` and counts them.
class UpdateService : public HttpInterceptor
{
public:
    QJsonObject answer;
    int calls = 0;
    // The answer is turned into a body at the time of the request, so a test can change it between
    // two syncs. Resolving here completes the request without going to the network.
    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        ++calls;
        HttpResponse response;
        response.request = request;
        // The status is 200 even for a failure; the service tells success from failure by the
        // `success` field in the body.
        response.statusCode = 200;
        response.body = QJsonDocument(answer).toJson();
        co_return HttpRequestStep::resolve(response);
    }
};

// A default QJsonValue is null, so without an end time the key is still present with a null value,
// which has to be read as "no end".
QJsonObject notice(const QString &id, const QString &style = QStringLiteral("once"), QJsonValue endsAt = {})
{
    return { { QStringLiteral("unique_id"), id }, { QStringLiteral("title"), QStringLiteral("T ") + id },
        { QStringLiteral("description"), QStringLiteral("D") }, { QStringLiteral("show_style"), style },
        { QStringLiteral("ends_at"), endsAt } };
}

class NoticesTest : public PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // Set before the expiry below, which is counted from this clock. With 365 days to go, it
        // does not run out during a test.
        clock.setWallTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling"));
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        // Has to be the id that useAccount files accounts under, otherwise the account chosen
        // there would not belong to the active server.
        setString(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1"));
        useAccount(QStringLiteral("acc-1"));
        http->addInterceptor(service);
    }
    void useAccount(const QString &id)
    {
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, QStringLiteral("srv-1"), id));
    }
    // Takes any JSON value as payload, so a test can also send something that is not a list inside
    // a successful answer.
    void answer(QJsonValue payload) { service->answer = { { QStringLiteral("success"), true }, { QStringLiteral("data"), payload } }; }
    Result<Unit> sync() { return runUntilDone(syncUseCase.execute({ QStringLiteral("proj") })); }
    QList<NoticeItemEntity> stored() { return runUntilDone(local->getAllNotices()); }
    QStringList ids()
    {
        QStringList out;
        for (const auto &n : stored())
            out << n.uniqueId;
        return out;
    }

    std::shared_ptr<UpdateService> service = std::make_shared<UpdateService>();
    std::shared_ptr<HttpClient> http = HttpClient::create();
    std::shared_ptr<LocalStore> store = std::make_shared<LocalStore>();
    // The members from here on are built from the ones above, so their order has to stay. The use
    // case goes last because it takes the repository.
    std::shared_ptr<NoticesLocalDataSource> local = std::make_shared<NoticesLocalDataSource>(store, prefs);
    std::shared_ptr<NoticesRepository> repository = std::make_shared<NoticesRepositoryImpl>(
        local, std::make_shared<NoticesRemoteDataSource>(std::make_shared<UpdateClient>(http, prefs)));
    SyncNoticesUseCase syncUseCase { repository };
};

TEST_F(NoticesTest, SyncKeepsMarksAndCountsAndForgetsWhatRanOut)
{
    answer(QJsonArray { notice(QStringLiteral("a")), notice(QStringLiteral("b")) });
    ASSERT_TRUE(sync().isRight());
    runUntilDone(local->markAsRead(QStringLiteral("a")));
    // "b" is counted too, so that its count can be seen to start from 0 after it has been dropped
    // and comes back.
    runUntilDone(local->countAShowing({ QStringLiteral("a"), QStringLiteral("b") }));

    const QString now = clock.now().toString(Qt::ISODateWithMs);
    // "b" is missing from this answer and is dropped. "old" ends exactly now, which already counts
    // as over, so it is not kept even though the service lists it.
    answer(QJsonArray {
        notice(QStringLiteral("a")), notice(QStringLiteral("c")), notice(QStringLiteral("old"), QStringLiteral("once"), now) });
    ASSERT_TRUE(sync().isRight());
    EXPECT_EQ(ids(), (QStringList { QStringLiteral("c"), QStringLiteral("a") }));
    const auto a = *runUntilDone(local->getById(QStringLiteral("a")));
    EXPECT_TRUE(a.read);
    EXPECT_EQ(a.shownCount, 1);
    ASSERT_TRUE(a.receivedAt.has_value());

    // A notice that comes back after being dropped starts again.
    answer(QJsonArray { notice(QStringLiteral("b")) });
    ASSERT_TRUE(sync().isRight());
    const auto b = *runUntilDone(local->getById(QStringLiteral("b")));
    EXPECT_FALSE(b.read);
    EXPECT_EQ(b.shownCount, 0);
}

// The desktop's table lives in memory: a new start has an empty one, and the marks come back from
// the account's preferences with the next sync.
TEST_F(NoticesTest, ReadMarksAndShowingCountsOutliveARestart)
{
    answer(
        QJsonArray { notice(QStringLiteral("a"), QStringLiteral("must_read")), notice(QStringLiteral("b"), QStringLiteral("every_open")) });
    ASSERT_TRUE(sync().isRight());
    runUntilDone(local->markAsRead(QStringLiteral("a")));
    runUntilDone(local->countAShowing({ QStringLiteral("a"), QStringLiteral("b") }));
    // Leaves "a" with one showing and "b" with two; different counts would reveal a mix-up when
    // they are restored.
    runUntilDone(local->countAShowing({ QStringLiteral("b") }));

    // The service's answer holds neither marks nor counts, so the values checked below can only
    // come from the preferences.
    auto restarted = std::make_shared<NoticesLocalDataSource>(std::make_shared<LocalStore>(), prefs);
    SyncNoticesUseCase again { std::make_shared<NoticesRepositoryImpl>(
        restarted, std::make_shared<NoticesRemoteDataSource>(std::make_shared<UpdateClient>(http, prefs))) };
    ASSERT_TRUE(runUntilDone(again.execute({ QStringLiteral("proj") })).isRight());
    const auto a = *runUntilDone(restarted->getById(QStringLiteral("a")));
    const auto b = *runUntilDone(restarted->getById(QStringLiteral("b")));
    EXPECT_TRUE(a.read);
    EXPECT_EQ(a.shownCount, 1);
    EXPECT_FALSE(b.read);
    EXPECT_EQ(b.shownCount, 2);

    // Another account has marks of its own.
    useAccount(QStringLiteral("acc-2"));
    // The same answer is synced for the second account, so "a" exists there as well, but unread.
    ASSERT_TRUE(runUntilDone(again.execute({ QStringLiteral("proj") })).isRight());
    EXPECT_FALSE(runUntilDone(restarted->getById(QStringLiteral("a")))->read);
}

TEST_F(NoticesTest, OnlyAnExplicitEmptyListClearsAndOnlyTheActiveScope)
{
    answer(QJsonArray { notice(QStringLiteral("m"), QStringLiteral("must_read")) });
    ASSERT_TRUE(sync().isRight());
    useAccount(QStringLiteral("acc-2"));
    answer(QJsonArray { notice(QStringLiteral("m")) });
    ASSERT_TRUE(sync().isRight());
    // Both accounts have a notice with the id "m", so a mark filed by notice id alone would show
    // up in the other account.
    runUntilDone(local->markAsRead(QStringLiteral("m")));
    useAccount(QStringLiteral("acc-1"));
    EXPECT_FALSE(stored().first().read); // the other account's mark stays its own

    // An object, a string and a number in the place of the list each fail the sync and leave the
    // stored notices as they were.
    for (const QJsonValue &payload : { QJsonValue(QJsonObject {}), QJsonValue(QStringLiteral("none")), QJsonValue(7) }) {
        answer(payload);
        EXPECT_TRUE(sync().isLeft());
        EXPECT_EQ(ids(), QStringList { QStringLiteral("m") });
    }
    // One malformed element fails the whole answer.
    answer(QJsonArray { notice(QStringLiteral("x")), QJsonObject { { QStringLiteral("unique_id"), 5 } } });
    const auto malformed = sync();
    ASSERT_TRUE(malformed.isLeft());
    EXPECT_TRUE(malformed.leftValue().message().startsWith(QStringLiteral("Unexpected error: ")));
    // The well-formed "x" came before the malformed element. Had notices been stored one by one as
    // they were read, it would be listed here.
    EXPECT_EQ(ids(), QStringList { QStringLiteral("m") });
    for (const QJsonValue &element : { QJsonValue(QStringLiteral("x")), QJsonValue(7), QJsonValue(QJsonArray {}), QJsonValue() }) {
        answer(QJsonArray { notice(QStringLiteral("x")), element });
        EXPECT_TRUE(sync().isLeft()) << "an element that is not an object";
        EXPECT_EQ(ids(), QStringList { QStringLiteral("m") });
    }

    // An empty array is how the service says that there are no notices, in contrast to the
    // payloads above, which are not lists.
    answer(QJsonArray {});
    ASSERT_TRUE(sync().isRight());
    EXPECT_TRUE(ids().isEmpty());
    useAccount(QStringLiteral("acc-2"));
    EXPECT_EQ(ids(), QStringList { QStringLiteral("m") });
}

// A notice due at every check is shown once a run: marking a "must_read" one read reloads the
// list, and it must not open again; an unread one stays due.
TEST_F(NoticesTest, NoticesDueAtEveryCheckAreShownOnceARun)
{
    answer(QJsonArray { notice(QStringLiteral("e"), QStringLiteral("every_open")), notice(QStringLiteral("m"), QStringLiteral("must_read")),
        notice(QStringLiteral("u"), QStringLiteral("must_read")) });
    ASSERT_TRUE(sync().isRight());
    // Sorted because the order of due notices is not what this test is about.
    const auto dueIds = [&] {
        QStringList out;
        for (const auto &n : runUntilDone(local->getDue()))
            out << n.uniqueId;
        out.sort();
        return out;
    };
    EXPECT_EQ(dueIds(), (QStringList { "e", "m", "u" }));
    runUntilDone(local->countAShowing({ QStringLiteral("e"), QStringLiteral("m"), QStringLiteral("u") }));
    runUntilDone(local->markAsRead(QStringLiteral("m")));
    // All three were shown once. "e" goes because it was shown, "m" because it was also read, and
    // "u" stays because a "must_read" notice is due until it is read.
    EXPECT_EQ(dueIds(), QStringList { "u" }) << "shown and read in this run: not again";

    // The next run shows them again, as their styles say.
    NoticesLocalDataSource nextRun(store, prefs);
    QStringList again;
    for (const auto &n : runUntilDone(nextRun.getDue()))
        again << n.uniqueId;
    again.sort();
    EXPECT_EQ(again, (QStringList { "e", "m", "u" }));
}

TEST_F(NoticesTest, DueRulesFollowTheShowStyle)
{
    const QDateTime now = clock.now();
    struct Case
    {
        const char *style;
        qint64 showTimes;
        qint64 shown;
        bool due;
    };
    // Read is set in every row, so these rules go by style and count alone. "once" is due until
    // the first showing, "times" while the count is below showTimes but at least until the second:
    // with 1 it is still due after one showing and not after two. Blanks around a style are
    // ignored, but case matters: "Times" is not "times" and is treated like "once", so one showing
    // of five ends it. "weekly" ends after one as well. "every_open" and "must_read" are due even
    // after 99 showings.
    const Case cases[] = {
        { "once", 1, 0, true },
        { "once", 1, 1, false },
        { "ONCE", 1, 0, true },
        { "Times", 5, 1, false },
        { "times", 1, 1, true },
        { "times", 1, 2, false },
        { "times", 5, 4, true },
        { "times", 5, 5, false },
        { "every_open", 1, 99, true },
        { " must_read ", 1, 99, true },
        { "weekly", 1, 1, false },
    };
    for (const Case &c : cases) {
        NoticeItemEntity n;
        n.showStyle = QString::fromLatin1(c.style);
        n.showTimes = c.showTimes;
        n.shownCount = c.shown;
        n.read = true;
        EXPECT_EQ(n.isDue(now), c.due) << c.style << " " << c.shown;
    }
    NoticeItemEntity later;
    later.showStyle = QStringLiteral("must_read");
    // Starts a minute from now, so it is not due yet, whatever its style says.
    later.startsAt = now.addSecs(60);
    EXPECT_FALSE(later.isDue(now));
    later.startsAt.reset();
    // The start was cleared, so the end alone decides. A notice is no longer due at the very
    // moment it ends.
    later.endsAt = now;
    EXPECT_FALSE(later.isDue(now));
    EXPECT_FALSE(later.canBeClosed());

    struct Times
    {
        QJsonValue value;
        qint64 expected;
    };
    // Text holding a number is read as that number, and 2.9 is cut to 2, not rounded to 3.
    // Unreadable text and null give 1.
    for (const Times &t :
        { Times { QStringLiteral("3"), 3 }, Times { 2.9, 2 }, Times { QStringLiteral("x"), 1 }, Times { QJsonValue(), 1 } }) {
        QJsonObject json = notice(QStringLiteral("n"));
        json.insert(QStringLiteral("show_times"), t.value);
        EXPECT_EQ(NoticeItemEntity::fromJson(json).showTimes, t.expected);
    }
    QJsonObject blankStart = notice(QStringLiteral("n"));
    // Blank text means no start time, just like a missing one.
    blankStart.insert(QStringLiteral("starts_at"), QStringLiteral("  "));
    EXPECT_FALSE(NoticeItemEntity::fromJson(blankStart).startsAt.has_value());
}

TEST_F(NoticesTest, StateHolderLoadsMarksAndCounts)
{
    NoticesBloc bloc(std::make_shared<SyncNoticesUseCase>(repository), std::make_shared<GetAllNoticesUseCase>(repository),
        std::make_shared<MarkNoticeReadUseCase>(repository), std::make_shared<MarkAllNoticesReadUseCase>(repository),
        std::make_shared<GetNoticesDueUseCase>(repository), std::make_shared<CountANoticeShowingUseCase>(repository));
    QStringList seen;
    // Each state is written down as a short word with its count or message, so that the whole
    // sequence can be compared at once.
    bloc.listen(&bloc, [&](const NoticesState &s) {
        if (s.as<NoticesLoading>())
            seen << QStringLiteral("loading");
        else if (auto *l = s.as<NoticesLoaded>())
            seen << QStringLiteral("loaded:%1").arg(l->notices.size());
        else if (auto *d = s.as<NoticesDueLoaded>())
            seen << QStringLiteral("due:%1").arg(d->notices.size());
        else if (auto *e = s.as<NoticesError>())
            seen << QStringLiteral("error:") + e->message;
    });
    answer(QJsonArray { notice(QStringLiteral("a")), notice(QStringLiteral("b"), QStringLiteral("must_read")) });
    // The events are queued together and handled in this order. The fetch gives "loading" and
    // "loaded:2", then both notices are due. Once they have been shown, only the unread
    // "must_read" one is, hence "due:1". Marking the unknown id "nope" still reloads the list, as
    // does marking all, which gives the last two "loaded:2". The NoticesWereShown events produce
    // no state, with ids or without.
    bloc.add(FetchAndStoreNotices { QStringLiteral("proj") });
    bloc.add(FetchNoticesDue {});
    bloc.add(NoticesWereShown { { QStringLiteral("a"), QStringLiteral("b") } });
    bloc.add(FetchNoticesDue {});
    bloc.add(MarkNoticeRead { QStringLiteral("nope") });
    bloc.add(MarkAllRead {});
    bloc.add(NoticesWereShown { {} });
    // The list of states is complete only when the queue has been worked off; comparing earlier
    // would find part of it.
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle(); }));
    EXPECT_EQ(seen,
        (QStringList { QStringLiteral("loading"), QStringLiteral("loaded:2"), QStringLiteral("due:2"), QStringLiteral("due:1"),
            QStringLiteral("loaded:2"), QStringLiteral("loaded:2") }));
    for (const auto &n : stored())
        EXPECT_TRUE(n.read);

    // Offline: loading, then the client's message; nothing stored changes.
    service->answer = { { QStringLiteral("success"), false }, { QStringLiteral("message"), QStringLiteral("Service down") } };
    // Drops the earlier states, so that the comparison covers the failed fetch alone.
    seen.clear();
    bloc.add(FetchAndStoreNotices { QStringLiteral("proj") });
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle(); }));
    EXPECT_EQ(seen, (QStringList { QStringLiteral("loading"), QStringLiteral("error:Service down") }));
    EXPECT_EQ(ids().size(), 2);
}

} // namespace
