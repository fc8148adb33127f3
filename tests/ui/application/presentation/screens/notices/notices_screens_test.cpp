/*
 * Drives the notices page and the notices dialog in real windows over a local store, then checks
 * the text helpers for notices on their own. The fixture's notices go straight into the local data
 * source, and the page and dialog reach them through a bloc built on the same repository, so a
 * test can click in the window and then read the result from the store. Decisions about the person
 * come from a fake history, which must be filled before a page opens. Loading and marking finish
 * asynchronously, so most steps poll for a visible item or a stored flag before the next one
 * starts.
 */
#include "application/data/data_sources/notices/notices_local_data_source.h"
#include "application/data/data_sources/notices/notices_remote_data_source.h"
#include "application/data/repositories/notices_repository_impl.h"
#include "application/domain/use_cases/notices/notices_use_cases.h"
#include "application/presentation/manager/blocs/notices_bloc/notices_bloc.h"
#include "application/presentation/screens/notices/notices_controllers.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/config/server_choice_keys.h"
#include "core/database/local_store.h"
#include "core/di/service_locator.h"

#include "../../host_window.h"
#include "prefs_fixture.h"

#include <QQmlProperty>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Answers with whatever list a test has put in `answer` and counts the requests, so a test can
// tell whether a page asked at all and how often.
class FakeHistory : public DecisionHistorySource
{
public:
    QList<AccountEvent> answer;
    int calls = 0;
    QCoro::Task<QList<AccountEvent>> myRecord() override
    {
        ++calls;
        co_return answer;
    }
};

// Link, origin and end time stay unset here; a test that looks at one of them sets it on the
// returned value.
NoticeItemEntity notice(const QString &id, const QString &title, const QString &style = QStringLiteral("once"))
{
    NoticeItemEntity n;
    n.uniqueId = id;
    n.title = title;
    n.description = QStringLiteral("The channel list changes tonight at 22:00. Rejoin your channel afterwards.");
    n.showStyle = style;
    return n;
}

// A missing item reads as an empty string, so a comparison fails with a readable mismatch instead
// of crashing the run.
QString textOf(QQuickItem *item)
{
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
}

class NoticesScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefs.registerInLocator();
        // The active server and account are chosen before the data source and repository are built
        // on these preferences.
        zt::runUntilDone(prefs.service->setStringValue(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1")));
        zt::runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs.service, QStringLiteral("srv-1"), QStringLiteral("acc-1")));
        local = std::make_shared<NoticesLocalDataSource>(sl().get<LocalStore>(), *prefs.service);
        // The remote source is built on a null pointer; notices enter these tests through
        // `local->syncNotices` instead.
        repository = std::make_shared<NoticesRepositoryImpl>(local, std::make_shared<NoticesRemoteDataSource>(nullptr));
        auto repo = repository;
        sl().forget<NoticesBloc>();
        // Each `get` makes a new bloc, but all of them share one repository, so a bloc held by a
        // test and one made for a page work on the same stored notices. The lambda captures a copy
        // of the shared pointer rather than `this`, so a factory still registered after the
        // fixture is gone does not point into it.
        sl().registerFactory<NoticesBloc>([repo] {
            return std::make_shared<NoticesBloc>(std::make_shared<SyncNoticesUseCase>(repo), std::make_shared<GetAllNoticesUseCase>(repo),
                std::make_shared<MarkNoticeReadUseCase>(repo), std::make_shared<MarkAllNoticesReadUseCase>(repo),
                std::make_shared<GetNoticesDueUseCase>(repo), std::make_shared<CountANoticeShowingUseCase>(repo));
        });
        sl().forget<DecisionHistorySource>();
        // The locator holds the same object as the fixture, so a test can still change `answer`
        // after SetUp and read `calls` later.
        sl().registerSingleton<DecisionHistorySource>(history);
    }

    zt::TestPrefs prefs;
    std::shared_ptr<NoticesLocalDataSource> local;
    std::shared_ptr<NoticesRepository> repository;
    std::shared_ptr<FakeHistory> history = std::make_shared<FakeHistory>();
};

TEST_F(NoticesScreens, PageMergesNoticesWithDecisionsAndMarksRead)
{
    auto withLink = notice(QStringLiteral("n2"), QStringLiteral("Maintenance tonight"));
    withLink.customLink = QStringLiteral("https://status.example.com/tonight");
    withLink.origin = QStringLiteral("branch");
    // The spare minute keeps the remaining time above three whole hours while the windows open,
    // because the about line rounds down: without it, a second's delay would already show 2 hours.
    withLink.endsAt = QDateTime::currentDateTime().addSecs(3 * 3600 + 60);
    auto unsafe = notice(QStringLiteral("n1"), QStringLiteral("Old handbook"));
    unsafe.customLink = QStringLiteral("file:///etc/passwd");
    zt::runUntilDone(local->syncNotices({ withLink, unsafe }));
    AccountEvent warning;
    // The id comes back twice below: in the tile name `noticeTile-decision:7` and as the newest
    // event seen.
    warning.id = 7;
    warning.kind = QStringLiteral("warning");
    warning.said = QStringLiteral("Keep the channel clear during drills.");
    warning.by = QStringLiteral("Ops desk");
    warning.severity = QStringLiteral("orange");
    warning.at = QDateTime(QDate(2026, 2, 3), QTime(9, 5));
    history->answer = { warning };

    zt::Looks looks;
    for (const auto &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        auto host = zt::hostWindow(QStringLiteral("NoticesListPage { anchors.fill: parent; canGoBack: true }"), 480, 760);
        ASSERT_NE(host.window, nullptr);
        // Notices and decisions arrive from two sources, so the picture is taken only when a tile
        // of each kind is there.
        ASSERT_TRUE(zt::waitUntil(
            [&] {
                return zt::findVisual(host.window->contentItem(), QStringLiteral("noticeTile-decision:7")) != nullptr
                    && zt::findVisual(host.window->contentItem(), QStringLiteral("noticeTile-news:n2")) != nullptr;
            },
            3000));
        QTest::qWait(100);
        zt::saveScreenshot(host.window, QStringLiteral("notices-page") + look.suffix());
    }
    looks.set(false, QStringLiteral("en"));
    // The page was opened once for every look and received event 7 each time, yet the store keeps
    // a single copy.
    EXPECT_EQ(WhatHappenedStore(*prefs.service).kept().size(), 1);
    EXPECT_EQ(WhatHappenedStore(*prefs.service).newestSeen(), 7);

    auto host = zt::hostWindow(QStringLiteral("NoticesListPage { anchors.fill: parent }"), 480, 760);
    ASSERT_TRUE(
        zt::waitUntil([&] { return zt::findVisual(host.window->contentItem(), QStringLiteral("noticeTile-news:n1")) != nullptr; }, 3000));
    // A link that is not https is shown as text and never offered as a link.
    zt::click(host.window, zt::findVisual(host.window->contentItem(), QStringLiteral("noticeTile-news:n1")));
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            auto *t = host.find(QStringLiteral("noticePanelLinkText"));
            return t && t->isVisible();
        },
        3000));
    // Link text and open button exclude each other: n1 shows the text without the button, and n2
    // further down shows the button without the text.
    EXPECT_EQ(textOf(host.find(QStringLiteral("noticePanelLinkText"))), QStringLiteral("file:///etc/passwd"));
    EXPECT_FALSE(host.find(QStringLiteral("noticePanelOpenLink"))->isVisible());
    zt::saveScreenshot(host.window, QStringLiteral("notices-panel-unsafe-link"));
    zt::click(host.window, host.find(QStringLiteral("noticePanelMarkRead")));
    // Asks the store rather than the panel, since the click only starts the marking. The result is
    // tested before `read` is touched because the lookup may come back empty.
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            const auto n = zt::runUntilDone(local->getById(QStringLiteral("n1")));
            return n && n->read;
        },
        3000));
    EXPECT_FALSE(zt::runUntilDone(local->getById(QStringLiteral("n2")))->read);

    // The https link is offered.
    ASSERT_TRUE(zt::waitUntil([&] { return !host.find(QStringLiteral("noticePanelMarkRead"))->isVisible(); }, 3000));
    QTest::qWait(300);
    zt::click(host.window, zt::findVisual(host.window->contentItem(), QStringLiteral("noticeTile-news:n2")));
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            auto *b = host.find(QStringLiteral("noticePanelOpenLink"));
            return b && b->isVisible();
        },
        3000));
    EXPECT_FALSE(host.find(QStringLiteral("noticePanelLinkText"))->isVisible());
}

// With no notices stored and an empty answer from the history, the placeholder appears. The
// history is still asked, once for the one window, and nothing is written to what is kept.
TEST_F(NoticesScreens, EmptyPageWithoutConnectionKeepsAnEmptyHistory)
{
    zt::Looks looks;
    auto host = zt::hostWindow(QStringLiteral("NoticesListPage { anchors.fill: parent }"), 480, 760);
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            auto *e = host.find(QStringLiteral("emptyNoticesPlaceholder"));
            return e && e->isVisible();
        },
        3000));
    ASSERT_NE(host.find(QStringLiteral("notices-what-you-can-do")), nullptr);
    EXPECT_EQ(history->calls, 1);
    EXPECT_TRUE(WhatHappenedStore(*prefs.service).kept().isEmpty());
    zt::saveScreenshot(host.window, QStringLiteral("notices-page-empty"));
}

TEST_F(NoticesScreens, DialogStepsAndLocksMustRead)
{
    // Notice c is stored but never handed to the dialog, so the last check can tell marking
    // everything from marking only what was shown.
    zt::runUntilDone(local->syncNotices({ notice(QStringLiteral("a"), QStringLiteral("Welcome")),
        notice(QStringLiteral("b"), QStringLiteral("Drill on Friday"), QStringLiteral("must_read")),
        notice(QStringLiteral("c"), QStringLiteral("Not due")) }));
    // The controller receives a raw pointer to this bloc, so the shared pointer lives outside the
    // loop and outlasts every window.
    auto bloc = sl().get<NoticesBloc>();
    zt::Looks looks;
    for (const auto &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        // Closing renames the dialog to `dlg-closed`, which lets the test see the close by looking
        // up that name.
        auto host = zt::hostWindow(QStringLiteral(R"(
            NoticesDialogController { id: dc; objectName: "dc" }
            NoticesDialog { objectName: "dlg"; controller: dc; width: 380; anchors.centerIn: parent; onClosed: objectName = "dlg-closed" }
        )"),
            440, 560);
        ASSERT_NE(host.window, nullptr);
        auto *controller = qobject_cast<NoticesDialogController *>(host.findObject(QStringLiteral("dc")));
        ASSERT_NE(controller, nullptr);
        // Fresh unread copies are passed for each look, so every round starts at the first notice
        // even after an earlier round has marked the stored ones.
        controller->present({ notice(QStringLiteral("a"), QStringLiteral("Welcome")),
                                notice(QStringLiteral("b"), QStringLiteral("Drill on Friday"), QStringLiteral("must_read")) },
            bloc.get());
        QTest::qWait(50);
        // The first notice has the style `once`, so it can be closed, and the main button says
        // next because another one follows.
        EXPECT_TRUE(host.find(QStringLiteral("noticesDialogClose"))->isVisible());
        EXPECT_EQ(controller->mainLabelKey(), QStringLiteral("notices.next"));
        zt::saveScreenshot(host.window, QStringLiteral("notices-dialog-first") + look.suffix());
        zt::click(host.window, host.find(QStringLiteral("noticesDialogMain")));
        QTest::qWait(50);
        EXPECT_EQ(controller->title(), QStringLiteral("Drill on Friday"));
        // A `must_read` notice hides the close button and shows a footnote, and `backPressed`
        // returns false, leaving the main button as the way on.
        EXPECT_FALSE(host.find(QStringLiteral("noticesDialogClose"))->isVisible());
        EXPECT_TRUE(host.find(QStringLiteral("noticesDialogFootnote"))->isVisible());
        EXPECT_EQ(controller->mainLabelKey(), QStringLiteral("notices.iHaveRead"));
        EXPECT_FALSE(controller->backPressed());
        zt::saveScreenshot(host.window, QStringLiteral("notices-dialog-must-read") + look.suffix());
        zt::click(host.window, host.find(QStringLiteral("noticesDialogMain")));
        EXPECT_NE(host.find(QStringLiteral("dlg-closed")), nullptr);
    }
    looks.set(false, QStringLiteral("en"));
    // "I have read this" on the last of several marks every stored notice, not only those shown.
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            // One unread notice, such as c, is enough to keep the wait going.
            for (const auto &n : zt::runUntilDone(local->getAllNotices()))
                if (!n.read)
                    return false;
            return true;
        },
        3000));
}

// The time is passed in, so the results do not depend on the real clock. Units are cut, not
// rounded: 90 seconds is 1 minute, 30 seconds is 0 minutes, 23 hours 59 minutes is still 23 hours,
// and 24 hours 30 minutes is 1 day. An end in the past reads as finished.
TEST(NoticeTexts, AboutLineCountsWholeUnits)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    NoticeItemEntity n;
    n.origin = QStringLiteral("central");
    struct Case
    {
        qint64 secs;
        const char *expected;
    };
    const Case cases[] = { { 90, "From Zelmor - stops in 1 minutes" }, { 30, "From Zelmor - stops in 0 minutes" },
        { 24 * 3600 + 1800, "From Zelmor - stops in 1 days" }, { 23 * 3600, "From Zelmor - stops in 23 hours" },
        { 23 * 3600 + 59 * 60, "From Zelmor - stops in 23 hours" }, { -5, "From Zelmor - finished" } };
    for (const Case &c : cases) {
        n.endsAt = now.addSecs(c.secs);
        EXPECT_EQ(noticeAbout(n, now), QString::fromLatin1(c.expected)) << c.secs;
    }
    // No time and a name of blanks give an empty line, with no stray separator; the next case
    // shows that blanks around a name are trimmed.
    EXPECT_EQ(whenAndWho(std::nullopt, QStringLiteral("  ")), QString());
    EXPECT_EQ(whenAndWho(QDateTime(QDate(2026, 2, 3), QTime(9, 5)), QStringLiteral(" Ops ")), QStringLiteral("3 Feb, 09:05 - Ops"));
    // An empty result means there is nothing to open: another scheme, blanks only, or https
    // without a host. An accepted address loses its outer blanks and has the inner one encoded as
    // `%20`.
    EXPECT_TRUE(NoticeLinks::openable(QStringLiteral("javascript:alert(1)")).isEmpty());
    EXPECT_TRUE(NoticeLinks::openable(QStringLiteral("   ")).isEmpty());
    EXPECT_TRUE(NoticeLinks::openable(QStringLiteral("https:///nohost")).isEmpty());
    EXPECT_EQ(NoticeLinks::openable(QStringLiteral(" https://ex.com/a b ")), QStringLiteral("https://ex.com/a%20b"));
}

} // namespace
