// The chats tab on its real view against the simulated panel: the rows in order with their unread
// counts, the cached list first and the 4 s reload, another account's message moving its row up,
// the two searches under one field, the layouts by width, pinning, the delete dialog by
// capability, a failed load that keeps the rows, the person and scope requests, message hits in
// named groups, and the profile the tab opens with its Message and Call.
#include "application/presentation/screens/calling/call_launcher.h"
#include "application/presentation/screens/chat/group_chat_page.h"
#include "core/calling/active_call_guard.h"
#include "core/navigation/app_router.h"
#include "core/notifications/live_event_notifier.h"

#include "../../../ui/application/presentation/drawn_colour.h"
#include "chats_tab_panel.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QQmlProperty>
#include <QSignalSpy>

namespace zelmor::testing {
namespace {

TEST_F(ChatsTabPanel, RowsInOrderWithUnreadCountsCacheFirstAndANewMessageMovesItsRowUp)
{
    // The cached list shows before the panel answers (held back 1.5 s here).
    PrivateConversation cached;
    cached.userId = 424242;
    cached.displayName = QStringLiteral("Cached Person");
    ChatConversationsCache::instance().write(ChatConversationsCache::key, conversationsToCache({ cached }));
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"),
        QJsonObject {
            { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/conversations" } } }, { "delay_ms", 1500 } }));
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/unread"),
        QJsonObject { { "login", "operator" }, { "unread", QJsonObject { { "team", 3 }, { "branch", 120 } } } }));
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(waitUntil([&] { return rowIds() == QList<qint64> { 424242 }; }, 1000)) << "the cache first";
    EXPECT_FALSE(list->loading());
    ASSERT_TRUE(waitUntil([&] { return !rowIds().contains(424242) && !rowIds().isEmpty(); }, 8000)) << "then the panel's list";
    EXPECT_TRUE(rowIds().contains(fieldAgent));

    QStringList scopes;
    for (const auto &row : tab->groupRows())
        scopes << chatScopeWord(row.scope);
    ASSERT_GE(scopes.size(), 3);
    EXPECT_EQ(scopes.first(), QStringLiteral("channel"));
    EXPECT_EQ(scopes.mid(scopes.size() - 2), (QStringList { "team", "branch" }));
    EXPECT_EQ(tab->groupRows().first().subtitle, QStringLiteral("Everyone on Dispatch"));
    ASSERT_TRUE(waitUntil([&] { return tab->unread().value(ChatScope::team) == 3; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("group-row-team-0")) != nullptr; }, 2000));
    EXPECT_EQ(QQmlProperty::read(find(QStringLiteral("group-row-team-0")), QStringLiteral("waiting")).toInt(), 3);
    EXPECT_EQ(QQmlProperty::read(find(QStringLiteral("group-row-branch-0")), QStringLiteral("waiting")).toInt(), 120);
    // The list lays its tiles out at its next polish, before the frame that shows them.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("conversation-row-") + QString::number(fieldAgent)) != nullptr; }, 2000));
    shoot(QStringLiteral("chats-tab-1280"));

    // Another account writes: at the next 4 s reload its row is first.
    const QPointer<QQuickItem> agentTile = find(QStringLiteral("conversation-row-") + QString::number(fieldAgent));
    sendPrivately(QStringLiteral("chief"), QStringLiteral("Are you near the gate?"));
    const qint64 chief = accountId(QStringLiteral("chief"));
    QElapsedTimer moved;
    moved.start();
    ASSERT_TRUE(waitUntil([&] { return rowIds().value(0) == chief; }, 6000));
    EXPECT_LE(moved.elapsed(), 5500) << "within one poll";
    EXPECT_GE(list->conversations().first().unread, 1);
    // Only the changes reach the view: the rows that stay keep their tiles, and the moved row's
    // tile stands first and shows the new message.
    const auto chiefTile = [&] { return find(QStringLiteral("conversation-row-") + QString::number(chief)); };
    ASSERT_TRUE(waitUntil([&] { return chiefTile() && chiefTile()->y() == 0; }, 2000));
    EXPECT_FALSE(agentTile.isNull()) << "the tile of a row that stayed was made again";
    EXPECT_EQ(agentTile.data(), find(QStringLiteral("conversation-row-") + QString::number(fieldAgent)));
    QQuickItem *preview = findShown(chiefTile(), QStringLiteral("conversation-preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->property("text").toString().contains(QStringLiteral("Are you near the gate?")));
    EXPECT_EQ(conversationsFromCache(ChatConversationsCache::instance().read(ChatConversationsCache::key).value()).value(0).userId, chief)
        << "the cache holds the latest answer";
}

TEST_F(ChatsTabPanel, PeopleWait280MsMessagesWait320MsAndOnlyTheLatestAnswerShows)
{
    ASSERT_TRUE(open(800, 760));
    ASSERT_TRUE(loaded());
    clearLog();
    // Quick typing: one request of each kind, for the last text.
    tab->searchFor(QStringLiteral("g"));
    QTest::qWait(100);
    tab->searchFor(QStringLiteral("ga"));
    QTest::qWait(100);
    tab->searchFor(QStringLiteral("gat"));
    EXPECT_TRUE(list->findingPeople());
    EXPECT_TRUE(tab->searching());
    QTest::qWait(250);
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/recipients")).isEmpty()) << "not before 280 ms";
    ASSERT_TRUE(waitUntil([&] { return !tab->searching() && !list->findingPeople(); }, 5000));
    const auto people = requestsTo(QStringLiteral("/chat/recipients"));
    const auto found = requestsTo(QStringLiteral("/chat/search-everywhere"));
    ASSERT_EQ(people.size(), 1);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(people[0].value("body").toObject().value("q").toString(), QStringLiteral("gat"));
    EXPECT_EQ(found[0].value("body").toObject().value("q").toString(), QStringLiteral("gat"));
    EXPECT_FALSE(tab->found().isEmpty()) << "the seeded branch speaks of the gate";
    ASSERT_NE(find(QStringLiteral("chats-search-view")), nullptr);
    shoot(QStringLiteral("chats-search-800"));

    // An older search answering last is dropped: "gate" is held 1.2 s, "zzzz" answers at once.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"),
        QJsonObject { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/search-everywhere" } } },
            { "delay_ms", 1200 } }));
    tab->searchFor(QStringLiteral("gate"));
    QTest::qWait(450);
    tab->searchFor(QStringLiteral("zzzz"));
    ASSERT_TRUE(waitUntil([&] { return !tab->searching(); }, 5000));
    QTest::qWait(1200);
    EXPECT_TRUE(tab->found().isEmpty()) << "the answer for \"gate\" came last and was dropped";
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/search-everywhere")).size(), 3);
    shoot(QStringLiteral("chats-search-nothing-800"));

    // One character, or blanks: no search; the list comes back.
    clearLog();
    tab->searchFor(QStringLiteral(" g "));
    tab->searchFor(QStringLiteral("   "));
    QTest::qWait(450);
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/search-everywhere")).isEmpty());
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/recipients")).isEmpty());
    EXPECT_TRUE(list->people().isEmpty());
    EXPECT_NE(find(QStringLiteral("chats-list")), nullptr);
}

TEST_F(ChatsTabPanel, PeopleWithAConversationComeFirstLabelledOpen)
{
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(loaded());
    tab->searchFor(QStringLiteral("e"));
    ASSERT_TRUE(waitUntil([&] { return !list->findingPeople() && !list->people().isEmpty(); }, 5000));
    const auto rows = list->peopleRows();
    bool seenMessage = false;
    for (const auto &row : rows) {
        const auto person = row.toMap();
        const bool listed = rowIds().contains(person.value("userId").toLongLong());
        EXPECT_EQ(person.value("action").toString(), listed ? QStringLiteral("Open") : QStringLiteral("Message"));
        EXPECT_FALSE(listed && seenMessage) << "listed people first";
        seenMessage |= !listed;
        EXPECT_FALSE(person.value("status").toString().isEmpty());
    }
    shoot(QStringLiteral("chats-people-1280"));
}

TEST_F(ChatsTabPanel, AFailedLoadKeepsTheRowsAndTheCacheAnEmptyAnswerEmptiesThem)
{
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(loaded());
    const auto before = rowIds();
    const auto cachedBefore = ChatConversationsCache::instance().read(ChatConversationsCache::key);
    for (const int status : { 500, 401 }) {
        SCOPED_TRACE(status);
        clearLog();
        runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"),
            QJsonObject { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/conversations" } } },
                { "status", status } }));
        runUntilDone(list->loadNow());
        EXPECT_EQ(requestsTo(QStringLiteral("/chat/conversations")).size(), 1);
        EXPECT_EQ(rowIds(), before);
        EXPECT_FALSE(list->failed()) << "rows are listed, so no note";
        EXPECT_EQ(ChatConversationsCache::instance().read(ChatConversationsCache::key), cachedBefore);
    }
    // A good answer with nobody in it is the list. Every load answers so until the next step,
    // the 4 s reload included (it comes while the pictures are taken).
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"),
        QJsonObject { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/conversations" } } },
            { "times", 1000 },
            { "body", QJsonObject { { "ok", true }, { "data", QJsonObject { { "conversations", QJsonArray {} } } } } } }));
    runUntilDone(list->loadNow());
    EXPECT_TRUE(rowIds().isEmpty());
    EXPECT_TRUE(ChatConversationsCache::instance().read(ChatConversationsCache::key).value().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("empty-private")) != nullptr; }, 2000));
    shoot(QStringLiteral("chats-empty-1280"));

    // Nothing listed and the load fails: the note with "Try again".
    runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/next")));
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"),
        QJsonObject { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/conversations" } } },
            { "times", 1000 }, { "status", 503 } }));
    runUntilDone(list->loadNow());
    EXPECT_TRUE(list->failed());
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("private-failed")) != nullptr; }, 2000));
    shoot(QStringLiteral("chats-failed-420"));
    runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/next")));
}

TEST_F(ChatsTabPanel, TwoPanesWideInPlaceBelowPagesInNarrowWindows)
{
    // Wide: the pane holds the group page; only that row is marked.
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(list->wide());
    ASSERT_NE(find(QStringLiteral("chats-pick-a-conversation")), nullptr);
    const int team = int(std::find_if(tab->groupRows().begin(), tab->groupRows().end(), [](const auto &r) {
        return r.scope == ChatScope::team;
    }) - tab->groupRows().begin());
    list->openGroup(team);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("detail-group-team-0")) != nullptr; }, 3000));
    auto *pane
        = qobject_cast<GroupChatPageController *>(find(QStringLiteral("detail-group-team-0"))->property("controller").value<QObject *>());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->scope(), ChatScope::team);
    EXPECT_TRUE(pane->embedded());
    EXPECT_NE(pane->thread(), nullptr) << "the real thread in the pane";
    EXPECT_EQ(tab->shownScopeWord(), QStringLiteral("team"));
    EXPECT_FALSE(tab->unread().contains(ChatScope::team)) << "the open scope shows no count";
    EXPECT_TRUE(QQmlProperty::read(find(QStringLiteral("group-row-team-0")), QStringLiteral("selected")).toBool());
    EXPECT_FALSE(QQmlProperty::read(find(QStringLiteral("group-row-branch-0")), QStringLiteral("selected")).toBool());
    QTest::qWait(400);
    shoot(QStringLiteral("chats-two-panes-1280"));

    // Leaving the channel while its chat is open closes it.
    const int channel = 0;
    list->openGroup(channel);
    ASSERT_TRUE(
        waitUntil([&] { return list->openKind() == QStringLiteral("group") && tab->shownScopeWord() == QStringLiteral("channel"); }, 2000));
    runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QString()));
    ASSERT_TRUE(waitUntil([&] { return list->openKind().isEmpty(); }, 4000));
    EXPECT_TRUE(tab->shownScopeWord().isEmpty());
    engine.reset();

    // A 600 wide tab in a 1000 wide window: in place of the list, with a way back.
    ASSERT_TRUE(open(1000, 760, 600));
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(list->wide());
    list->openGroup(team - 1); // off the channel now: one row fewer
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("pane-group-team-0")) != nullptr; }, 3000));
    EXPECT_EQ(find(QStringLiteral("chats-main")), nullptr) << "the list gives way";
    QTest::qWait(300);
    shoot(QStringLiteral("chats-in-place-600"));
    list->closeOpen();
    EXPECT_TRUE(list->openKind().isEmpty());
    EXPECT_NE(find(QStringLiteral("chats-list")), nullptr);
    engine.reset();

    // A window under 900: a page of its own.
    ASSERT_TRUE(open(800, 760));
    ASSERT_TRUE(loaded());
    // The page itself goes through the router (the production composition test follows it to
    // "/group_chat"); here nothing opens in the tab.
    list->openGroup(team - 1);
    EXPECT_TRUE(list->openKind().isEmpty());
    EXPECT_EQ(tab->shownScopeWord(), QStringLiteral("team"));
}

TEST_F(ChatsTabPanel, PinningSortsAtOnceAndTheDeleteDialogFollowsTheCapabilities)
{
    sendPrivately(QStringLiteral("chief"), QStringLiteral("first"));
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(loaded());
    ASSERT_GE(list->conversations().size(), 2);
    // Nothing that is not shown is made with the tab: its first frame is the list's.
    for (const char *hidden : { "conversation-menu", "conversation-delete-dialog", "public-profile", "call-launcher", "chats-search-view",
             "chats-locked", "private-failed", "empty-private" })
        EXPECT_EQ(window->findChild<QObject *>(QString::fromLatin1(hidden)), nullptr) << hidden << " made before its first use";
    const qint64 last = rowIds().last();
    list->pin(last, true);
    EXPECT_EQ(rowIds().first(), last) << "at once";
    EXPECT_TRUE(list->conversations().first().pinned);
    QTest::qWait(800);
    EXPECT_EQ(rowIds().first(), last) << "the panel's order after the reload";
    EXPECT_TRUE(list->conversations().first().pinned);
    engine.reset();

    struct Case
    {
        const char *perms;
        bool menuRow, forMe, forBoth;
        const char *question;
    };
    const QList<Case> cases {
        { R"({"chat_clear_own": true, "chat_clear_both": true})", true, true, true, "Empty it here, or on their phone as well." },
        { R"({"chat_clear_own": false, "chat_clear_both": true})", true, false, true, "Empty it here, or on their phone as well." },
        { R"({"chat_clear_own": true})", true, true, false, "It is emptied here and leaves your list. They keep theirs." },
        { R"({"chat_clear_own": false})", false, false, false, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.perms);
        setPermissions(c.perms);
        ASSERT_TRUE(open(1280, 800));
        ASSERT_TRUE(loaded());
        EXPECT_EQ(list->mayDelete(), c.menuRow);
        EXPECT_EQ(list->mayDeleteForMe(), c.forMe);
        EXPECT_EQ(list->mayDeleteForBoth(), c.forBoth);
        if (c.menuRow) {
            EXPECT_EQ(list->deleteQuestion(), QString::fromLatin1(c.question));
        }
        // The row's menu offers Delete by capability and opens the dialog; without the row the
        // dialog, asked for all the same, offers no way to delete.
        QString agentName;
        for (const auto &row : list->conversations())
            if (row.userId == fieldAgent)
                agentName = row.displayName;
        ASSERT_FALSE(agentName.isEmpty());
        QQuickItem *tile = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tile = find(QStringLiteral("conversation-row-") + QString::number(fieldAgent))); }, 2000));
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, tile->mapToScene({ tile->width() / 2, tile->height() / 2 }).toPoint());
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("conversation-pin")) != nullptr; }, 2000));
        QQuickItem *deleteRow = find(QStringLiteral("conversation-delete"));
        ASSERT_EQ(deleteRow != nullptr, c.menuRow);
        if (deleteRow) {
            QTest::qWait(300);
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, deleteRow->mapToScene({ 40, deleteRow->height() / 2 }).toPoint());
        } else {
            QQuickItem *item = window->findChild<QQuickItem *>(QStringLiteral("tab"));
            QMetaObject::invokeMethod(window->findChild<QObject *>(QStringLiteral("conversation-menu")), "close");
            const QVariant conversation = QVariantMap { { "userId", fieldAgent }, { "displayName", agentName } };
            QMetaObject::invokeMethod(item, "askToDelete", Q_ARG(QVariant, conversation));
        }
        QObject *dialog = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                dialog = window->findChild<QObject *>(QStringLiteral("conversation-delete-dialog"));
                return dialog && dialog->property("opened").toBool();
            },
            2000));
        EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Delete chat with ") + agentName);
        EXPECT_EQ(find(QStringLiteral("conversation-delete-for-me")) != nullptr, c.forMe);
        EXPECT_EQ(find(QStringLiteral("conversation-delete-for-both")) != nullptr, c.forBoth);
        EXPECT_NE(find(QStringLiteral("conversation-delete-cancel")), nullptr);
        if (c.forMe && c.forBoth) {
            // Deleting for both is filled in the error colour, dark or light.
            for (const bool dark : { false, true }) {
                runUntilDone(AppThemeController::instance().setThemeMode(
                    dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
                QTest::qWait(100);
                const QColor drawn = drawnInside(window, find(QStringLiteral("conversation-delete-for-both")));
                EXPECT_TRUE(nearColour(drawn, AppThemeBinding::instance().error())) << dark << " " << drawn.name().toStdString();
            }
            // Right to left, the words align to the right and the answers run from the left.
            for (const char *language : { "en", "fa" }) {
                SCOPED_TRACE(language);
                const bool rightToLeft = QLatin1String(language) == QLatin1String("fa");
                LocalizationScope::instance().setLanguage(QString::fromLatin1(language));
                QTest::qWait(100);
                const int start = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
                for (const char *words : { "conversation-delete-title", "conversation-delete-question" }) {
                    QQuickItem *text = find(QString::fromLatin1(words));
                    ASSERT_NE(text, nullptr) << words;
                    EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), start) << words;
                }
                const auto sceneX = [&](const char *name) { return find(QString::fromLatin1(name))->mapToScene({ 0, 0 }).x(); };
                EXPECT_EQ(sceneX("conversation-delete-for-both") < sceneX("conversation-delete-cancel"), rightToLeft);
            }
            LocalizationScope::instance().setLanguage(QStringLiteral("en"));
            shoot(QStringLiteral("chats-delete-dialog-1280"));
        }
        engine.reset();
    }

    // Deleting for me: the row leaves at once and stays gone after the reload.
    setPermissions(R"({"chat_clear_own": true})");
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(loaded());
    const qint64 chief = accountId(QStringLiteral("chief"));
    ASSERT_TRUE(rowIds().contains(chief));
    // A reload asked before the delete answers after it, still listing the row: the row stays gone.
    QJsonArray before;
    for (const auto &c : list->conversations())
        before.append(QJsonObject::fromVariantMap(conversationToCache(c)));
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"),
        QJsonObject { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/conversations" } } },
            { "delay_ms", 1500 }, { "body", QJsonObject { { "ok", true }, { "data", QJsonObject { { "conversations", before } } } } } }));
    clearLog();
    list->load();
    ASSERT_TRUE(waitUntil([&] { return !requestsTo(QStringLiteral("/chat/conversations")).isEmpty(); }, 5000));
    list->deleteConversation(chief, QStringLiteral("me"));
    ASSERT_TRUE(waitUntil([&] { return !rowIds().contains(chief); }, 3000));
    QTest::qWait(1800);
    EXPECT_FALSE(rowIds().contains(chief)) << "the older answer put the deleted row back";
}

TEST_F(ChatsTabPanel, PersonAndScopeRequestsOpenTheirConversations)
{
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(loaded());
    // Somebody the list does not know: an empty conversation with nothing waiting.
    ChatPendingTargets::instance().setChatPeer(ChatPeer { 987654, QStringLiteral("Nobody Known") });
    ASSERT_TRUE(waitUntil([&] { return list->openPeer() == 987654; }, 2000));
    EXPECT_FALSE(ChatPendingTargets::instance().chatPeer()) << "taken";
    EXPECT_EQ(list->openInputs().value("unreadWhenOpened").toInt(), 0);
    EXPECT_EQ(list->openInputs().value("displayName").toString(), QStringLiteral("Nobody Known"));
    EXPECT_EQ(list->openIdentity(), QStringLiteral("detail-987654"));
    EXPECT_EQ(tab->shownScopeWord(), QStringLiteral("private"));

    // A scope: its row opens; private or unknown scopes are dropped.
    ChatPendingTargets::instance().setChatScope(ChatScope::branch);
    ASSERT_TRUE(waitUntil([&] { return list->openIdentity() == QStringLiteral("detail-group-branch-0"); }, 2000));
    ChatPendingTargets::instance().setChatScope(ChatScope::private_);
    QTest::qWait(100);
    EXPECT_FALSE(ChatPendingTargets::instance().chatScope());
    EXPECT_EQ(list->openIdentity(), QStringLiteral("detail-group-branch-0"));

    // Private chat switched off: a warning, nothing opens.
    engine.reset();
    setPermissions(R"({"chat_private": false})");
    ASSERT_TRUE(open(1280, 800));
    AppNotifications::instance().clear();
    ChatPendingTargets::instance().setChatPeer(ChatPeer { fieldAgent, QStringLiteral("Field Agent") });
    QTest::qWait(200);
    EXPECT_EQ(list->openPeer(), 0);
    EXPECT_EQ(tab->peerRequestCount(), 0);
}

// The side panel's tab does not count as looking at the chats; a shown tab takes a request
// itself (the production composition test follows a request with no tab shown through "/chats").
TEST_F(ChatsTabPanel, TheSidePanelsTabCountsForNothingAndAShownTabTakesRequests)
{
    ChatTabOpener::instance().start();
    ASSERT_EQ(ChatScopesScreenController::shownTabs(), 0);
    const int holds = ChatViewingMarks::instance().readAloudHolds;
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(loaded());
    QQuickItem *item = window->findChild<QQuickItem *>(QStringLiteral("tab"));
    item->setProperty("countsAsViewing", false);
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, holds) << "the side panel counts for nothing";
    item->setProperty("countsAsViewing", true);
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, holds + 1);
    EXPECT_EQ(ChatScopesScreenController::shownTabs(), 1);
    const QString before = AppRouter::instance().location();
    ChatPendingTargets::instance().setChatScope(ChatScope::team);
    ASSERT_TRUE(waitUntil([&] { return list->openIdentity() == QStringLiteral("detail-group-team-0"); }, 2000));
    EXPECT_FALSE(ChatPendingTargets::instance().chatScope());
    EXPECT_EQ(AppRouter::instance().location(), before) << "no page opened for it";
    engine.reset();
    EXPECT_EQ(ChatScopesScreenController::shownTabs(), 0);
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, holds);
}

// A message hit in a named group opens the group's page with the writing the group allows: a
// read-only group gets no composer. The page opens people's profiles through the tab.
TEST_F(ChatsTabPanel, ANamedGroupHitOpensWithTheGroupsOwnWriting)
{
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/groups"),
        QJsonObject { { "login", "operator" },
            { "groups",
                QJsonArray { QJsonObject { { "id", 7 }, { "name", "Read only" }, { "people", 4 }, { "may_write", false } },
                    QJsonObject { { "id", 8 }, { "name", "Writers" }, { "people", 2 }, { "may_write", true } } } } }));
    for (const int group : { 7, 8 })
        runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"),
            QJsonObject {
                { "login", "chief" }, { "scope", "group" }, { "group_id", group }, { "body", QStringLiteral("zebra %1").arg(group) } }));
    // The tab's own controller, its pages caught as the router would be handed them.
    QList<QVariantMap> pushed;
    ChatScopesScreenController hits({ prefs, &clock, [&](QVariantMap inputs) { pushed << inputs; } });
    hits.start();
    runUntilDone(GroupChats::instance().refresh());
    ASSERT_TRUE(waitUntil([] { return GroupChats::instance().withId(7) && GroupChats::instance().withId(8); }, 5000));
    hits.searchFor(QStringLiteral("zebra"));
    ASSERT_TRUE(waitUntil([&] { return !hits.searching() && hits.found().size() == 2; }, 5000));

    for (const auto &hit : hits.found()) {
        SCOPED_TRACE(hit.foundIn.groupId);
        ASSERT_EQ(hit.foundIn.scope, ChatScope::group);
        pushed.clear();
        hits.openWhereItWasSaid(hit.message.id);
        ASSERT_EQ(pushed.size(), 1);
        const QVariantMap &inputs = pushed.first();
        EXPECT_EQ(inputs.value("scope").toString(), QStringLiteral("group"));
        EXPECT_EQ(inputs.value("groupId").toLongLong(), hit.foundIn.groupId);
        EXPECT_TRUE(inputs.value("canRead").toBool());
        EXPECT_EQ(inputs.value("canSend").toBool(), hit.foundIn.groupId == 8) << "the group's own writing";

        // The page opens people's profiles through the tab that pushed it.
        GroupChatPageController page;
        page.setInputs(inputs);
        QSignalSpy wanted(&hits, &ChatScopesScreenController::profileWanted);
        page.openProfile(fieldAgent, QStringLiteral("Field Agent"), QString());
        ASSERT_EQ(wanted.size(), 1);
        EXPECT_EQ(wanted[0][0].toLongLong(), fieldAgent);
    }
}

// The profile the tab opens offers "Message" and, when the account may place calls, "Call",
// which asks through the launcher; without the capability there is no Call.
TEST_F(ChatsTabPanel, TheTabsProfileOffersMessageAndCall)
{
    ActiveCallGuard::instance().attach(prefs);
    ActiveCallGuard::instance().reset();
    setPermissions(R"({"call_start": true, "chat_private": true})");
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(loaded());
    // Taps the item once it stands still: the profile grows as its card comes, and a tap on a
    // button still on its way lands elsewhere.
    const auto tap = [&](const QString &name) {
        QPointF last(-1e9, -1e9);
        for (int still = 0, tries = 0; tries < 100; ++tries) {
            QQuickItem *item = find(name);
            const QPointF now = item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)) : QPointF(-1e9, -1e9);
            still = item && now == last ? still + 1 : 0;
            last = now;
            if (still >= 4) {
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, now.toPoint());
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    };
    tab->openProfile(fieldAgent, QStringLiteral("Field Agent"), QString());
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("public-profile-call")) != nullptr; }, 8000));
    EXPECT_NE(find(QStringLiteral("public-profile-message")), nullptr);
    clearLog();
    ASSERT_TRUE(tap(QStringLiteral("public-profile-call")));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("call-launcher-cancel")) != nullptr; }, 3000)) << "Call asks first";
    EXPECT_TRUE(CallLauncher::launching());
    // Right to left the question turns round: its words align to the right and the answers run
    // from the left, at the dialog's left.
    QTest::qWait(300);
    const auto centreX = [&](QQuickItem *item) { return item->mapToScene({ item->width() / 2, 0 }).x(); };
    for (const char *language : { "en", "fa" }) {
        SCOPED_TRACE(language);
        const bool rightToLeft = QLatin1String(language) == QLatin1String("fa");
        LocalizationScope::instance().setLanguage(QString::fromLatin1(language));
        QTest::qWait(100);
        for (const char *words : { "call-launcher-title", "call-launcher-body" }) {
            QQuickItem *text = find(QString::fromLatin1(words));
            ASSERT_NE(text, nullptr) << words;
            EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), rightToLeft ? Qt::AlignRight : Qt::AlignLeft) << words;
        }
        QQuickItem *body = find(QStringLiteral("call-launcher-body"));
        QQuickItem *call = find(QStringLiteral("call-launcher-call"));
        QQuickItem *cancel = find(QStringLiteral("call-launcher-cancel"));
        ASSERT_TRUE(call && cancel);
        EXPECT_EQ(centreX(call) < centreX(cancel), rightToLeft);
        EXPECT_EQ(centreX(call) < centreX(body), rightToLeft);
    }
    LocalizationScope::instance().setLanguage(QStringLiteral("en"));
    shoot(QStringLiteral("chats-call-question-1280"));
    ASSERT_TRUE(tap(QStringLiteral("call-launcher-cancel")));
    ASSERT_TRUE(waitUntil([&] { return !CallLauncher::launching(); }, 3000));
    EXPECT_TRUE(requestsTo(QStringLiteral("/calls/start")).isEmpty()) << "a no places nothing";

    // "Message" opens that person's conversation in the tab.
    tab->openProfile(fieldAgent, QStringLiteral("Field Agent"), QString());
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("public-profile-message")) != nullptr; }, 8000));
    ASSERT_TRUE(tap(QStringLiteral("public-profile-message")));
    ASSERT_TRUE(waitUntil([&] { return list->openPeer() == fieldAgent; }, 3000));
    engine.reset();

    setPermissions(R"({"call_start": false, "chat_private": true})");
    ASSERT_TRUE(open(1280, 800));
    ASSERT_TRUE(loaded());
    tab->openProfile(fieldAgent, QStringLiteral("Field Agent"), QString());
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("public-profile-message")) != nullptr; }, 8000));
    EXPECT_EQ(find(QStringLiteral("public-profile-call")), nullptr);
}

} // namespace
} // namespace zelmor::testing
