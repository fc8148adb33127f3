// The call history screen's state on virtual time: cache first, refresh and paging, the scroll
// trigger, and who may be called again.
#include "application/presentation/screens/calling/call_history_controller.h"
#include "core/calling/call_history_cache.h"
#include "core/chat/blocked_users.h"
#include "core/chat/chat_message.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/app_permissions.h"

#include "prefs_fixture.h"
#include "recording_socket_holder.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Stands in for the server's block list: a test fills listed and then runs refresh, since a
// changed list has no effect before it is fetched.
class ListedBlocks final : public BlockedUsers
{
public:
    QList<qint64> listed;

protected:
    // Fills in only userId. An empty listed gives an empty list, not nullopt, so it still counts
    // as an answer.
    QCoro::Task<std::optional<QList<PeerCard>>> fetch(std::shared_ptr<SharedPrefsStorageService>) override
    {
        QList<PeerCard> people;
        for (qint64 id : listed) {
            PeerCard card;
            card.userId = id;
            people << card;
        }
        co_return people;
    }
    // Answers at once and leaves listed alone, so blocks change here only through listed and a
    // refresh.
    QCoro::Task<BlockOutcome> send(std::shared_ptr<SharedPrefsStorageService>, qint64, bool) override { co_return BlockOutcome { true }; }
};

// The server's pages: each answer takes 100 ms of virtual time.
class Pages
{
public:
    static constexpr qint64 answerMs = 100;
    explicit Pages(Clock &clock)
        : _clock(clock)
    { }
    // The beforeId of each request in order, with nullopt for the first page. It is noted before
    // the delay, so requests still under way are counted too.
    QList<std::optional<qint64>> asked;
    CallHistoryPage first;
    // Older pages by the beforeId that asks for them.
    QMap<qint64, CallHistoryPage> older;

    QCoro::Task<CallHistoryPage> page(std::optional<qint64> beforeId)
    {
        asked << beforeId;
        co_await _clock.delay(answerMs);
        // The page is picked after the delay, so a test that replaces first during the wait gets
        // the new one. It is copied, which leaves first in place for the next refresh.
        if (!beforeId)
            co_return CallHistoryPage(first);
        // An id with no page prepared yields a default CallHistoryPage; the paging test uses that
        // as its failed answer.
        co_return older.value(*beforeId);
    }

private:
    Clock &_clock;
};

// The time is fixed, and the tests expect these calls under "Today", so the date has to be the day
// the fixture's clock stands on.
CallLogEntry direct(const QString &id, qint64 peer, const QString &outcome = QStringLiteral("completed"))
{
    CallLogEntry entry;
    entry.callId = id;
    entry.peerId = peer;
    entry.peerName = QStringLiteral("P%1").arg(peer);
    entry.outcome = outcome;
    entry.at = QDateTime(QDate(2026, 1, 15), QTime(9, 0));
    return entry;
}

// Starts from a direct call with peer 0, so only peers says who took part. peerCount counts all
// ids given, including blocked ones and 0.
CallLogEntry group(const QString &id, const QList<qint64> &peers)
{
    CallLogEntry entry = direct(id, 0);
    entry.kind = QStringLiteral("group");
    for (qint64 peer : peers)
        entry.peers << CallLogPeer { peer, QStringLiteral("P%1").arg(peer), true };
    entry.peerCount = peers.size();
    return entry;
}

// next and more are set independently: many pages here carry a cursor of 1 and still say that
// nothing older follows.
CallHistoryPage pageOf(QList<CallLogEntry> calls, std::optional<qint64> next, bool more)
{
    CallHistoryPage page;
    page.calls = std::move(calls);
    page.nextBeforeId = next;
    page.hasMore = more;
    return page;
}

QStringList idsOf(const QList<CallLogEntry> &entries)
{
    QStringList out;
    for (const CallLogEntry &entry : entries)
        out << entry.callId;
    return out;
}

class CallHistoryControllerTest : public PrefsFixture
{
protected:
    // The locator gets a pointer with an empty deleter, because the fixture owns prefs.
    // AppNotifications is touched while no test clock is installed: it outlives the test, so if
    // this call creates it, that must not happen on a clock that ends with the test.
    void SetUp() override
    {
        PrefsFixture::SetUp();
        sl().reset();
        sl().registerSingleton<SharedPrefsStorageService>(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        Clock::setInstance(nullptr);
        AppNotifications::instance();
        Clock::setInstance(&clock);
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        AppNotifications::instance().clear();
    }
    // The locator's pointer to prefs does not keep it alive, so it has to be dropped before the
    // fixture goes.
    void TearDown() override
    {
        AppNotifications::instance().clear();
        AppNotifications::instance().setOverlay(nullptr);
        sl().reset();
    }
    QStringList toasts() const
    {
        QStringList out;
        for (AppToast *toast : AppNotifications::instance().visibleToasts())
            out << toast->message();
        return out;
    }

    // Screens made in one test share the fixture's cache, blocks and pages; that is how a reopened
    // screen finds the rows an earlier one stored.
    std::unique_ptr<CallHistoryController> screen()
    {
        return std::make_unique<CallHistoryController>(
            cache, clock, blocks, std::bind_front(&Pages::page, &pages), std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
    }
    // Moves time by exactly one answer, enough for a request made just before to complete.
    void answer() { clock.advance(Pages::answerMs); }
    void allow(const char *json) { setString(AppPermissions::prefsKey, QString::fromLatin1(json)); }

    CallHistoryCache cache { &clock };
    ListedBlocks blocks;
    Pages pages { clock };
};

} // namespace

TEST_F(CallHistoryControllerTest, SpinnerThenRowsByDayThenCachedOnReopen)
{
    // A call without a time goes under "Earlier". The five rows are thus Today, c-2, c-1, Earlier,
    // c-0, which puts the second heading at row 3.
    CallLogEntry noTime = direct(QStringLiteral("c-0"), 5);
    noTime.at.reset();
    pages.first = pageOf({ direct(QStringLiteral("c-2"), 4), direct(QStringLiteral("c-1"), 3), noTime }, 1, false);
    {
        auto view = screen();
        view->open();
        EXPECT_TRUE(view->loading());
        answer();
        ASSERT_FALSE(view->loading());
        const QVariantList rows = view->rows();
        ASSERT_EQ(rows.size(), 5);
        EXPECT_EQ(rows[0].toMap().value("heading"), QStringLiteral("Today"));
        EXPECT_EQ(rows[3].toMap().value("heading"), QStringLiteral("Earlier"));
        EXPECT_EQ(idsOf(cache.entries()), (QStringList { "c-2", "c-1", "c-0" })) << "the refresh writes the cache";
    }
    // Reopened: the cached rows at once, then the fresh page on top.
    pages.first = pageOf({ direct(QStringLiteral("c-3"), 6), direct(QStringLiteral("c-2"), 4) }, 2, false);
    auto again = screen();
    again->open();
    // No time has passed since open, so these three entries can only come from the cache.
    EXPECT_FALSE(again->loading());
    EXPECT_EQ(again->entryCount(), 3);
    answer();
    // The fresh page holds just c-3 and c-2. The cached c-1 and c-0 stay below it, and c-2, found
    // in both, is listed once.
    EXPECT_EQ(idsOf(again->entries()), (QStringList { "c-3", "c-2", "c-1", "c-0" }));

    // An answer whose calls are no list leaves the rows and the cache as they were.
    pages.first = CallHistoryPage::fromData(QJsonDocument::fromJson(R"({"data":{"calls":"nope","has_more":true}})").object().value("data"));
    again->refresh();
    answer();
    EXPECT_EQ(idsOf(again->entries()), (QStringList { "c-3", "c-2", "c-1", "c-0" }));
    EXPECT_EQ(idsOf(cache.entries()), (QStringList { "c-3", "c-2", "c-1", "c-0" }));

    // Every 20 s the first page again; nothing after the screen closed.
    const int before = int(pages.asked.size());
    clock.advance(CallHistoryController::refreshMs);
    EXPECT_EQ(pages.asked.size(), before + 1);
    // Three more intervals pass without a request, so close has to stop the repeating refresh.
    again->close();
    clock.advance(3 * CallHistoryController::refreshMs);
    EXPECT_EQ(pages.asked.size(), before + 1);
}

TEST_F(CallHistoryControllerTest, ARowListedWhileItRangShowsHowItEnded)
{
    CallLogEntry ringing = direct(QStringLiteral("c-1"), 3, QStringLiteral("ringing"));
    pages.first = pageOf({ ringing }, 1, false);
    auto view = screen();
    view->open();
    answer();
    CallLogEntry ended = ringing;
    ended.outcome = QStringLiteral("completed");
    ended.answered = true;
    ended.durationSeconds = 42;
    pages.first = pageOf({ ended }, 1, false);
    // One interval brings the next refresh, and the extra 100 ms its answer.
    clock.advance(CallHistoryController::refreshMs + Pages::answerMs);
    // The ended call has the same callId, so it replaces the ringing row instead of adding a
    // second one.
    ASSERT_EQ(view->entryCount(), 1);
    EXPECT_EQ(view->entries().first().durationSeconds, 42);
    // Row 0 is the day's heading, so the first call is row 1.
    EXPECT_TRUE(view->rows()[1].toMap().value("summary").toString().endsWith(QStringLiteral("42s")));
    EXPECT_EQ(cache.entries().first().outcome, QStringLiteral("completed")) << "the cache holds the ended row too";
}

TEST_F(CallHistoryControllerTest, ScrollingNearTheEndLoadsOneOlderPage)
{
    pages.first = pageOf({ direct(QStringLiteral("c-9"), 3) }, 9, true);
    pages.older[9] = pageOf({ direct(QStringLiteral("c-8"), 4), direct(QStringLiteral("c-7"), 5) }, 7, true);
    auto view = screen();
    view->open();
    answer();
    ASSERT_TRUE(view->hasMore());
    view->scrolled(400);
    EXPECT_EQ(pages.asked.size(), 1) << "400 px from the end is not near enough";
    // 399 px is the first distance that loads. The two calls after it come while that page is
    // still under way and must not ask again.
    view->scrolled(399);
    view->scrolled(100);
    view->scrolled(0);
    // The 9 is the first page's nextBeforeId, handed back as the cursor.
    EXPECT_EQ(pages.asked, (QList<std::optional<qint64>> { std::nullopt, 9 })) << "one older page while it loads";
    EXPECT_TRUE(view->loadingMore());
    answer();
    EXPECT_EQ(idsOf(view->entries()), (QStringList { "c-9", "c-8", "c-7" }));
    EXPECT_EQ(idsOf(cache.entries()), (QStringList { "c-9" })) << "older pages are not cached";

    // A failed older page ends paging.
    view->scrolled(10);
    answer();
    EXPECT_FALSE(view->hasMore());
    view->scrolled(0);
    // The three requests are the first page, 9 and 7; the last scroll added none.
    EXPECT_EQ(pages.asked.size(), 3);
}

// A call put on top is one row inserted under its heading: the rows already listed keep their
// delegates and take their new index, so a row under the user's finger stays the call it showed.
TEST_F(CallHistoryControllerTest, ANewCallOnTopIsInsertedAboveTheListedRows)
{
    pages.first = pageOf({ direct(QStringLiteral("c-2"), 4), direct(QStringLiteral("c-1"), 3) }, 1, false);
    auto view = screen();
    QAbstractItemModel *model = view->rowModel();
    // Checks the model's signals against its contents on each change and aborts the test on a
    // mismatch.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    view->open();
    answer();
    ASSERT_EQ(model->rowCount(), 3);
    // Both spies start after the first load, so its rows are not counted.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

    pages.first
        = pageOf({ direct(QStringLiteral("c-3"), 6), direct(QStringLiteral("c-2"), 4), direct(QStringLiteral("c-1"), 3) }, 1, false);
    view->refresh();
    answer();
    ASSERT_EQ(inserted.size(), 1);
    // The arguments of rowsInserted are parent, first and last; first and last both being 1 means
    // a single row.
    EXPECT_EQ(inserted[0][1].toInt(), 1) << "under the day's heading";
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_TRUE(removed.isEmpty());
    const auto row = [&](int at) { return model->data(model->index(at, 0), Qt::UserRole).toMap(); };
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(row(0).value("heading"), QStringLiteral("Today"));
    for (int at = 1; at < 4; ++at) {
        const int entry = row(at).value("index").toInt();
        EXPECT_EQ(row(at).value("title").toString(), view->entries().at(entry).peerName) << "row " << at;
        // One heading stands above the calls, so row 1 is entry 0 and row 3 is entry 2.
        EXPECT_EQ(entry, at - 1);
    }

    // An older page is appended after them.
    inserted.clear();
    // The refresh now says there is more, with cursor 1, which turns paging on again. It lists the
    // same calls and inserts nothing. Rows 0 to 3 are the heading and three calls, and c-0 is of
    // the same day, so it lands at row 4 without a new heading.
    pages.first.hasMore = true;
    pages.older[1] = pageOf({ direct(QStringLiteral("c-0"), 5) }, std::nullopt, false);
    view->refresh();
    answer();
    view->scrolled(0);
    answer();
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 4);
    EXPECT_TRUE(removed.isEmpty());
}

TEST_F(CallHistoryControllerTest, WhoMayBeCalledAgain)
{
    blocks.listed = { 7 };
    runUntilDone(blocks.refresh());
    const CallLogEntry open = direct(QStringLiteral("a"), 3);
    const CallLogEntry blockedPeer = direct(QStringLiteral("b"), 7);
    const CallLogEntry nobody = direct(QStringLiteral("c"), 0);
    // A group needs two people who can be called. Without the blocked 7 this one keeps 3 and 4;
    // the next loses 7 and the empty id 0, and 3 alone is not enough.
    const CallLogEntry twoFree = group(QStringLiteral("d"), { 3, 4, 7 });
    const CallLogEntry oneFree = group(QStringLiteral("e"), { 3, 7, 0 });
    pages.first = pageOf({ open, blockedPeer, nobody, twoFree, oneFree }, 1, false);

    struct Case
    {
        const char *permissions;
        QList<bool> callable;
    };
    // The flags follow the order of the page above. Without call_start nobody can be called;
    // without group_call the direct call to 3 still can.
    const Case cases[] = {
        { "{}", { true, false, false, true, false } },
        { R"({"call_start": false})", { false, false, false, false, false } },
        { R"({"group_call": false})", { true, false, false, false, false } },
    };
    for (const Case &c : cases) {
        allow(c.permissions);
        auto view = screen();
        view->open();
        answer();
        QList<bool> seen;
        for (const CallLogEntry &entry : view->entries())
            seen << view->canCallBack(entry);
        EXPECT_EQ(seen, c.callable) << c.permissions;
        // The row's button follows the same judgement.
        EXPECT_EQ(view->rows()[1].toMap().value("canCallBack").toBool(), c.callable[0]) << c.permissions;
        // details counts entries, not rows: 1 is the blocked peer here, while rows()[1] above is
        // entry 0 under its heading.
        EXPECT_EQ(view->details(1).value("canCallBack").toBool(), c.callable[1]) << c.permissions;
    }
}

TEST_F(CallHistoryControllerTest, CallingAgainGoesToTheLauncherOrSaysNo)
{
    blocks.listed = { 7 };
    runUntilDone(blocks.refresh());
    pages.first = pageOf(
        { direct(QStringLiteral("a"), 3), group(QStringLiteral("g"), { 3, 4, 7 }), group(QStringLiteral("h"), { 3, 7 }) }, 1, false);
    auto view = screen();
    view->open();
    answer();
    QSignalSpy one(view.get(), &CallHistoryController::callWanted);
    QSignalSpy many(view.get(), &CallHistoryController::groupCallWanted);
    // callAgain takes the entry's index, without headings, and asks for the call by signal.
    view->callAgain(0);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0][0].toString(), QStringLiteral("P3"));
    EXPECT_EQ(one[0][1].toLongLong(), 3);
    view->callAgain(1);
    ASSERT_EQ(many.size(), 1);
    EXPECT_EQ(many[0][0].toList(), (QVariantList { 3, 4 })) << "without the blocked person";

    // Without 7 only one person is left in this group, so a toast says no and no signal is sent.
    view->callAgain(2);
    EXPECT_EQ(many.size(), 1);
    EXPECT_EQ(toasts(), QStringList { CallHistoryController::cannotCallText });

    // Blocking someone redraws the rows.
    blocks.listed = { 3, 7 };
    // No new page is fetched and the clock stands still, so the row has to be judged against the
    // new block list itself.
    runUntilDone(blocks.refresh());
    EXPECT_FALSE(view->rows()[1].toMap().value("canCallBack").toBool());
}
