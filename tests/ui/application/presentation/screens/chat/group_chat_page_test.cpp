// The group chat page: the 2 s access check per scope, closing once through the back action or
// the route, the count of chat views on screen, what the thread is given, and the page's faces.
#include "../../host_window.h"
#include "application/presentation/screens/chat/conversation_thread.h"
#include "application/presentation/screens/chat/group_chat_page.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/notifications/live_event_notifier.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/time/clock.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QSet>
#include <QSignalSpy>

namespace zt = zelmor::testing;
using namespace zelmor;

namespace {

// Runs the group chat page's controller on a virtual clock, so an access check happens only when a
// test advances time. Rights and the joined channel live in a preferences store that a test
// rewrites before moving the clock. The fakes handed to a controller report back into the fixture:
// the thread builder files its configuration in made, and the route closer counts in routeCloses
// and answers with routeMayClose. The last test loads the QML page instead, which finds its store
// through the service locator. The tally of chats on screen is process-wide, so it is zeroed
// around each test.
class GroupChatPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zt::runUntilDone(prefs->init());
        // A joined channel is the starting state, so a channel page loses access only through what
        // the test itself changes.
        zt::runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QStringLiteral("ch-dispatch")));
        ChatViewingMarks::instance().readAloudHolds = 0;
    }
    void TearDown() override { ChatViewingMarks::instance().readAloudHolds = 0; }

    // Replaces the whole capability map rather than merging into it, so allow({}) lifts every
    // earlier denial. A capability left out counts as granted: with an empty map the channel page
    // stays open.
    void allow(const QVariantMap &capabilities)
    {
        zt::runUntilDone(prefs->setStringValue(
            AppPermissions::prefsKey, QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(capabilities)).toJson())));
    }

    // The fields are filled by position, so their order must match the struct. Both lambdas
    // capture the fixture, which is fine while controllers are locals of a test body and die
    // before it.
    GroupChatPageController::Dependencies deps()
    {
        return { prefs, &clock,
            [this](ChatThreadConfig config, QObject *) -> ChatThreadPort * {
                // The configuration is kept for inspection and no thread is returned, so the
                // controller has to work with a null one.
                made.push_back(std::move(config));
                return nullptr;
            },
            {},
            [this](QObject *) {
                // Counted before the answer is given, so a refused attempt to close shows up in
                // routeCloses too.
                ++routeCloses;
                return routeMayClose;
            } };
    }

    // Returns a configured page that is not started; the caller calls start() after any further
    // setters or spies. With the default rights the page is locked and builds no thread, which is
    // enough for tests about access. A scope word the controller refuses throws out of here, and
    // the unique_ptr frees the half-configured page.
    std::unique_ptr<GroupChatPageController> page(const QString &scope, bool canRead = false, bool canSend = false, qint64 groupId = 0)
    {
        auto made = std::make_unique<GroupChatPageController>(deps());
        made->setScopeWord(scope);
        made->setGroupId(groupId);
        made->setCanRead(canRead);
        made->setCanSend(canSend);
        return made;
    }

    // Declaration order matters below: prefs takes its file path from dir and scoped takes clock,
    // so each must come after what it uses. Destruction runs the other way, and the store goes
    // before its directory.
    QTemporaryDir dir;
    VirtualClock clock;
    ScopedClock scoped { clock };
    std::shared_ptr<SharedPrefsStorageService> prefs
        = std::make_shared<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("p.ini")));
    std::vector<ChatThreadConfig> made;
    int routeCloses = 0;
    bool routeMayClose = true;
};

// Every case starts with full access, loses something right after start(), and is then looked at
// just before the first check, at it, and three checks later. The pages here have neither read nor
// send right, so the check is shown to run for a locked page as well.
TEST_F(GroupChatPage, ClosesAtTheNextCheckOnlyWhenTheScopesRightOrTheChannelIsGone)
{
    struct Case
    {
        const char *name;
        const char *scope;
        QVariantMap capabilities;
        QString room;
        // Whether the change must close the page; it also decides the expected signal count and
        // whether the check is still running at the end.
        bool closes;
    };
    const QVariantMap none;
    // A room name of blanks counts as no channel. Switching off chat_tab closes a channel page
    // although chat_channel is not mentioned, while a team or branch denial leaves other scopes
    // alone.
    const std::vector<Case> cases = {
        { "channel still joined and allowed", "channel", none, QStringLiteral("ch-dispatch"), false },
        { "channel left, chat_channel still allowed", "channel", none, QStringLiteral("  "), true },
        { "channel's capability off", "channel", { { "chat_channel", false } }, QStringLiteral("ch-dispatch"), true },
        { "the whole chat tab off reaches the channel", "channel", { { "chat_tab", false } }, QStringLiteral("ch-dispatch"), true },
        { "team off", "team", { { "chat_team", false } }, QString(), true },
        { "branch off", "branch", { { "chat_branch", false } }, QString(), true },
        { "branch kept while the team is off", "branch", { { "chat_team", false } }, QString(), false },
        { "a group closes with chat_tab", "group", { { "chat_tab", false } }, QString(), true },
        { "a group needs nothing else", "group", { { "chat_team", false }, { "chat_branch", false }, { "chat_channel", false } }, QString(),
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        routeCloses = 0;
        // The store is shared by all the cases, so the denial and the blank room of the previous
        // one are undone before the next page starts.
        allow({});
        zt::runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QStringLiteral("ch-dispatch")));
        auto opened = page(QString::fromLatin1(c.scope));
        QSignalSpy closed(opened.get(), &GroupChatPageController::closed);
        opened->start();
        allow(c.capabilities);
        zt::runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, c.room));
        // With a 2000 ms interval this stops at 1999 ms, and the single millisecond added next
        // brings the check due.
        clock.advance(GroupChatPageController::accessCheckMs - 1);
        EXPECT_EQ(routeCloses, 0) << "the first check is 2 s after the start";
        clock.advance(1);
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        // If the check went on closing, these three periods would raise the count from 1 to 4.
        clock.advance(3 * GroupChatPageController::accessCheckMs);
        EXPECT_EQ(routeCloses, c.closes ? 1 : 0) << "one loss of access closes the page once";
        EXPECT_EQ(opened->accessCheckRunning(), !c.closes);
    }
}

TEST_F(GroupChatPage, TheBackActionRunsOnceInsteadOfTheRouteAndARouteThatStaysStopsTheCheck)
{
    // Declared before the page that is given one of its functions, so the engine is destroyed
    // after that page.
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("backs"), 0);
    auto withBack = page(QStringLiteral("group"), true, true, 7);
    // The outer parentheses make the script evaluate to the function itself, so backs stays 0
    // until the page calls it.
    withBack->setOnBack(engine.evaluate(QStringLiteral("(function () { backs += 1 })")));
    withBack->start();
    allow({ { "chat_tab", false } });
    clock.advance(5 * GroupChatPageController::accessCheckMs);
    EXPECT_EQ(engine.globalObject().property(QStringLiteral("backs")).toInt(), 1);
    EXPECT_EQ(routeCloses, 0) << "a page given a back action never pops a route";

    // Access is restored first, so the second page can close only for its own chat_team denial.
    allow({});
    routeMayClose = false;
    auto stuck = page(QStringLiteral("team"));
    stuck->start();
    allow({ { "chat_team", false } });
    clock.advance(GroupChatPageController::accessCheckMs);
    // The refused attempt is counted, which is how one try can be told from none.
    EXPECT_EQ(routeCloses, 1);
    EXPECT_FALSE(stuck->accessCheckRunning()) << "a page whose route could not close stays, unchecked";
    clock.advance(5 * GroupChatPageController::accessCheckMs);
    EXPECT_EQ(routeCloses, 1);
    // The back control closes it as before.
    stuck->goBack();
    // Going back does not depend on the check still running: it asks the route again, so the count
    // goes from 1 to 2 even though the route still refuses.
    EXPECT_EQ(routeCloses, 2);
}

// A page adds itself to the tally at start() and takes itself off when destroyed.
TEST_F(GroupChatPage, OnScreenPagesCountAndTheCountNeverGoesBelowZero)
{
    auto first = page(QStringLiteral("team"));
    auto second = page(QStringLiteral("group"), true, false, 3);
    first->start();
    second->start();
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, 2);
    first.reset();
    second.reset();
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, 0);
    // Somebody else lowered it already: a page going away leaves it at 0.
    auto third = page(QStringLiteral("branch"));
    third->start();
    // The page has raised the tally to 1; forcing it to 0 means a plain decrement on destruction
    // would leave -1.
    ChatViewingMarks::instance().readAloudHolds = 0;
    third.reset();
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, 0);
    // A page never started never counted.
    page(QStringLiteral("branch")).reset();
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, 0);
}

// One right of the two is enough for a thread, and both are passed on separately. With neither,
// the builder is not called, so the size of made tells whether a thread was asked for.
TEST_F(GroupChatPage, TheThreadGetsTheScopeAndRightsOrIsNotBuiltAtAll)
{
    auto readOnlyNot = page(QStringLiteral("group"), false, true, 12);
    // Set ahead of start(), since the configuration recorded there has to carry the 4.
    readOnlyNot->setUnreadWhenOpened(4);
    readOnlyNot->start();
    // Fatal on purpose, because the lines below index into made.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].scope, ChatScope::group);
    EXPECT_EQ(made[0].groupId, std::optional<qint64>(12));
    EXPECT_FALSE(made[0].canRead);
    EXPECT_TRUE(made[0].canWrite);
    EXPECT_EQ(made[0].unreadAtOpen, 4);
    EXPECT_FALSE(made[0].recipientId.has_value());
    EXPECT_TRUE(made[0].peerName.isEmpty());
    EXPECT_FALSE(made[0].onSent);
    EXPECT_FALSE(readOnlyNot->locked());

    // The id 99 is given to the page but must not reach the thread, as a channel is not addressed
    // by group id.
    auto channel = page(QStringLiteral("channel"), true, false, 99);
    channel->start();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FALSE(made[1].groupId.has_value()) << "only a named group is given its id";

    auto locked = page(QStringLiteral("branch"));
    locked->start();
    EXPECT_EQ(made.size(), 2u) << "neither right: no thread";
    EXPECT_TRUE(locked->locked());

    // A private conversation is a valid scope elsewhere but not for this page, so the word is
    // refused while the page is being set up.
    EXPECT_THROW(page(QStringLiteral("private")), ArgumentError);
}

TEST_F(GroupChatPage, SearchAndHeaderFollowTheScope)
{
    auto team = page(QStringLiteral("team"));
    team->start();
    // The value is read as alpha, red, green, blue, so the leading FF makes the colour opaque.
    EXPECT_EQ(team->accent(), QColor::fromRgba(0xFF4C8DFF));
    EXPECT_EQ(page(QStringLiteral("branch"))->accent(), QColor::fromRgba(0xFFE0A33A));
    // An invalid QColor is the signal for having no colour of its own, so callers must test
    // isValid() before using it.
    EXPECT_FALSE(page(QStringLiteral("channel"))->accent().isValid()) << "channel and group take the theme's primary colour";
    const QStringList badges { team->badgeIcon(), page(QStringLiteral("branch"))->badgeIcon(),
        page(QStringLiteral("channel"))->badgeIcon() };
    // A set drops duplicates, so three entries left from three badges means no two are equal.
    EXPECT_EQ(QSet<QString>(badges.begin(), badges.end()).size(), 3) << "the three kinds look different";
    EXPECT_EQ(page(QStringLiteral("group"))->badgeIcon(), page(QStringLiteral("channel"))->badgeIcon());
    EXPECT_EQ(GroupChatPageController::placeWords(ChatScope::team), QStringLiteral("your team"));
    EXPECT_EQ(GroupChatPageController::placeWords(ChatScope::group), QStringLiteral("this group"));
    EXPECT_EQ(GroupChatPageController::placeWords(ChatScope::channel), QStringLiteral("this channel"));

    team->toggleSearch();
    team->setQuery(QStringLiteral("gate"));
    EXPECT_TRUE(team->searching());
    team->toggleSearch();
    EXPECT_FALSE(team->searching());
    EXPECT_EQ(team->query(), QString()) << "closing the search empties it";
}

// The page as the router shows it: header, live mark, the search field and the locked note.
TEST_F(GroupChatPage, ShowsTheHeaderTheSearchFieldAndTheLockedNote)
{
    // The QML page is not handed deps(), so the store has to be registered before the window
    // creates the page.
    sl().registerSingleton<SharedPrefsStorageService>(prefs);
    zt::Looks looks;
    // Neither canRead nor canSend is set, so this page comes up locked.
    auto host = zt::hostWindow(QStringLiteral("GroupChatPage { objectName: 'page'; anchors.fill: parent;"
                                              " controller.scope: 'branch'; controller.title: 'Branch chat';"
                                              " controller.subtitle: 'Everyone on this branch'; controller.live: true }"),
        420, 720);
    ASSERT_NE(host.window, nullptr);
    auto *controller = qobject_cast<GroupChatPageController *>(host.findObject(QStringLiteral("groupChatPageController")));
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->locked());
    // Loading the page has started it without a call from the test, so it is already counted.
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, 1);
    QQuickItem *note = zt::findVisual(host.window->contentItem(), QStringLiteral("group-chat-locked"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->property("text").toString(), l10n(QStringLiteral("ptt.sectionBlockedSubtitle")));
    EXPECT_TRUE(host.find(QStringLiteral("group-chat-live"))->isVisible());
    EXPECT_FALSE(host.find(QStringLiteral("group-chat-search-field"))->isVisible());
    zt::click(host.window, host.find(QStringLiteral("group-chat-search")));
    QTest::qWait(50);
    EXPECT_TRUE(controller->searching());
    EXPECT_TRUE(host.find(QStringLiteral("group-chat-search-field"))->isVisible());
    looks.saveEach(host.window, QStringLiteral("group-chat-page-locked-searching"));
    host.window->close();
    // Dropping the host destroys the page, which takes itself off the tally. The locator is
    // emptied only afterwards, so the page never outlives the registration it was built with.
    host = {};
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, 0);
    sl().reset();
}

} // namespace
