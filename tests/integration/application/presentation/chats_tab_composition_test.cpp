// The Chat tab of the real program against the simulated panel: a conversation row opens the
// private page beside the list (wide) or as a page of its own (narrow); the page's "View profile"
// shows the person, whose "Call" asks through the launcher and opens the call screen ringing the
// callee's bot; the call is ended from the screen, and a second one is turned down by the callee
// with a reason the caller is told.
#include "signed_in_app_fixture.h"

#include "application/presentation/screens/chat/private_chat_page.h"
#include "application/presentation/screens/chat/private_conversations.h"
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "core/calling/active_call_guard.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"

#include "panel_fixture.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;

namespace {

class ChatsTabComposition : public zt::SignedInAppTest
{
protected:
    static qint64 accountId(const QString &login)
    {
        for (const auto &entry : zt::runUntilDone(PanelFixture::state()).value(QStringLiteral("accounts")).toArray())
            if (entry.toObject().value(QStringLiteral("login")).toString() == login)
                return entry.toObject().value(QStringLiteral("user_id")).toInteger();
        return 0;
    }
    static QJsonArray calls()
    {
        return zt::runUntilDone(PanelFixture::control("GET", QStringLiteral("/calls"))).toObject().value(QStringLiteral("calls")).toArray();
    }
    // The frame's Chat tab, standing still, with its list.
    PrivateConversationList *openChats()
    {
        auto *frame = window.window->findChild<PttHomeShellState *>();
        if (!frame)
            return nullptr;
        frame->select(PttHomeShellState::chatTab);
        QQuickItem *screen = waitFor(QStringLiteral("chatScopesScreen"));
        if (!screen)
            return nullptr;
        standsStill(screen);
        return qobject_cast<PrivateConversationList *>(screen->property("list").value<QObject *>());
    }
    bool tap(const QString &name, int ms = 8000)
    {
        QQuickItem *item = waitFor(name, ms);
        if (!item || !standsStill(item))
            return false;
        zt::click(window.window, item);
        return true;
    }
};

TEST_F(ChatsTabComposition, ARowsPrivatePageLeadsToTheProfileWhoseCallRingsTheCallee)
{
    const qint64 agent = accountId(QStringLiteral("field.agent"));
    ASSERT_GT(agent, 0);
    zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/calls/bots"), { { "login", "field.agent" }, { "answer", "manual" } }));
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(1280), QStringLiteral("/ptt"));
    // At 1280 the Chat tab is the talk page's side panel, its conversations opening in place.
    PrivateConversationList *list = openChats();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(visible(QStringLiteral("ptt-chats-side-panel")), nullptr);

    // The row opens the conversation in the tab, its card bringing the presence.
    ASSERT_TRUE(tap(QStringLiteral("conversation-row-%1").arg(agent), 15000));
    ASSERT_TRUE(zt::waitUntil([&] { return list->openPeer() == agent; }, 5000));
    QQuickItem *pageItem = waitFor(list->openIdentity());
    ASSERT_NE(pageItem, nullptr);
    auto *page = qobject_cast<PrivateChatPageController *>(pageItem->property("controller").value<QObject *>());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userId(), agent);
    EXPECT_TRUE(page->property("embedded").toBool());
    ASSERT_NE(waitFor(QStringLiteral("private-chat-presence")), nullptr) << "the card came";
    EXPECT_EQ(AppRouter::instance().location(), QStringLiteral("/ptt")) << "in the tab, not a page";
    shoot(QStringLiteral("chats-composition-private-1280"));

    // More → View profile → Call → the launcher's question → the call screen, ringing the bot.
    ASSERT_TRUE(tap(QStringLiteral("private-chat-more")));
    ASSERT_TRUE(tap(QStringLiteral("private-chat-menu-profile")));
    ASSERT_TRUE(tap(QStringLiteral("public-profile-call"), 10000));
    ASSERT_TRUE(tap(QStringLiteral("call-launcher-call")));
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/call"); }, 10000));
    ASSERT_NE(waitFor(QStringLiteral("call-screen")), nullptr);
    QJsonArray placed = calls();
    ASSERT_EQ(placed.size(), 1);
    const QJsonObject call = placed.first().toObject();
    EXPECT_EQ(call.value(QStringLiteral("status")).toString(), QStringLiteral("ringing"));
    bool calleeAsked = false;
    for (const auto &member : call.value(QStringLiteral("members")).toArray())
        calleeAsked |= member.toObject().value(QStringLiteral("user_id")).toInteger() == agent;
    EXPECT_TRUE(calleeAsked);
    EXPECT_FALSE(ActiveCallGuard::instance().canStartCall()) << "marked busy";

    // Hung up from the screen: the server ends it and the frame comes back.
    QObject *screen = waitFor(QStringLiteral("call-screen"))->property("controller").value<QObject *>();
    ASSERT_NE(screen, nullptr);
    QMetaObject::invokeMethod(screen, "hangUp");
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 10000));
    EXPECT_TRUE(zt::waitUntil(
        [] { return calls().first().toObject().value(QStringLiteral("status")).toString() != QLatin1String("ringing"); }, 5000));
    EXPECT_TRUE(zt::waitUntil([] { return ActiveCallGuard::instance().canStartCall(); }, 5000));

    // Called again, the callee turns it down with a reason: the caller is told who and why, once,
    // and the screen closes by itself.
    if (!visible(QStringLiteral("public-profile-call"))) {
        ASSERT_TRUE(tap(QStringLiteral("private-chat-more")));
        ASSERT_TRUE(tap(QStringLiteral("private-chat-menu-profile")));
    }
    ASSERT_TRUE(tap(QStringLiteral("public-profile-call"), 10000));
    ASSERT_TRUE(tap(QStringLiteral("call-launcher-call")));
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/call"); }, 10000));
    ASSERT_TRUE(zt::waitUntil([] { return calls().size() == 2; }, 5000));
    const QString second = calls().last().toObject().value(QStringLiteral("call_id")).toString();
    ASSERT_EQ(calls().last().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ringing"));
    zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/calls/%1/peer").arg(second),
        { { "login", "field.agent" }, { "action", "decline" }, { "reason", "I am in a channel." } }));
    const QString why = QStringLiteral("Felix Field: I am in a channel.");
    EXPECT_TRUE(toastShown(why, 8000));
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 10000));
    // The polls that were still out when it ended tell nothing twice.
    zt::waitUntil([] { return false; }, 2500);
    const QStringList shownNow = zt::toastTexts(AppNotifications::instance());
    EXPECT_EQ(shownNow.count(why), 1) << shownNow.join(QStringLiteral(" | ")).toStdString();
    for (auto *toast : AppNotifications::instance().visibleToasts()) {
        if (toast->message() == why) {
            EXPECT_EQ(toast->property("repeatCount").toInt(), 1);
        }
    }
    EXPECT_TRUE(ActiveCallGuard::instance().canStartCall());
}

// Between 900 and 1200 the Chat tab fills the frame beside the rail: two panes, the row marked.
TEST_F(ChatsTabComposition, ARailWindowOpensTheConversationBesideTheList)
{
    const qint64 agent = accountId(QStringLiteral("field.agent"));
    ASSERT_GT(agent, 0);
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(1100), QStringLiteral("/ptt"));
    PrivateConversationList *list = openChats();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->wide());
    ASSERT_NE(waitFor(QStringLiteral("chats-pick-a-conversation")), nullptr);
    ASSERT_TRUE(tap(QStringLiteral("conversation-row-%1").arg(agent), 15000));
    ASSERT_NE(waitFor(QStringLiteral("detail-%1").arg(agent)), nullptr);
    EXPECT_TRUE(visible(QStringLiteral("conversation-row-%1").arg(agent))->property("selected").toBool());
    EXPECT_NE(visible(QStringLiteral("chats-list")), nullptr) << "the list stays beside it";
    ASSERT_NE(waitFor(QStringLiteral("private-chat-presence")), nullptr);
    shoot(QStringLiteral("chats-composition-two-panes-1100"));
}

// Under 900 the row pushes the private page over the frame; going back returns to the tab.
TEST_F(ChatsTabComposition, ANarrowWindowPushesThePrivatePage)
{
    const qint64 agent = accountId(QStringLiteral("field.agent"));
    ASSERT_GT(agent, 0);
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(800), QStringLiteral("/ptt"));
    PrivateConversationList *list = openChats();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tap(QStringLiteral("conversation-row-%1").arg(agent), 15000));
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/private_chat"); }, 5000));
    QQuickItem *pageItem = waitFor(QStringLiteral("privateChatPage"));
    ASSERT_NE(pageItem, nullptr);
    auto *page = qobject_cast<PrivateChatPageController *>(pageItem->property("controller").value<QObject *>());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userId(), agent);
    EXPECT_FALSE(page->property("embedded").toBool());
    ASSERT_NE(waitFor(QStringLiteral("private-chat-presence")), nullptr);
    shoot(QStringLiteral("chats-composition-private-800"));
    ASSERT_TRUE(tap(QStringLiteral("private-chat-back")));
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 5000));
    EXPECT_NE(waitFor(QStringLiteral("conversation-row-%1").arg(agent)), nullptr) << "back on the list";
}

} // namespace
