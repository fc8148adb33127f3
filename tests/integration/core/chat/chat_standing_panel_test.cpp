// The chat's standing state against the simulated panel: group chats and the operator's prepared
// messages read with the token in the query and refreshed by the live events that announce their
// change, the blocked set and the channel sync's restriction.

#include "core/chat/blocked_users.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/group_chats.h"
#include "core/chat/prepared_messages.h"

#include "chat_panel.h"

#include <QJsonArray>

namespace zelmor::testing {
namespace {

// Each test shapes the panel's data with a control call, lets a store fetch it and compares what
// the store then holds. The group chats and prepared messages are fixture members, built anew for
// each test, while the blocked set and the unread counts are process-wide and are cleared by the
// tests that fill them. Only the first test starts the live link, and it does so before its
// control calls, because the events those calls send are what make the two lists refresh. The
// other tests fetch each change themselves.
class ChatStanding : public ChatPanel
{
protected:
    void startLink()
    {
        // The callback reads the secure store at each call, so it answers for the token held at
        // that moment. It is a coroutine lambda: the captured this lives in the lambda object, not
        // in the coroutine frame, so the callable has to stay alive while a call is suspended.
        link.start([this]() -> QCoro::Task<bool> { co_return (co_await prefs->getSecureStringValue(SessionKeys::apiToken)).has_value(); });
        ASSERT_TRUE(waitUntil([&] { return link.isConnected(); }));
    }
    static void control(const char *path, const QJsonObject &body)
    {
        // The qualified name is needed, since this helper hides the fixture's control inside the
        // class. Running it to its end means the panel has taken the change before the test goes
        // on.
        runUntilDone(PanelFixture::control("POST", QString::fromLatin1(path), body));
    }
    // What the panel saw of the GET requests to a path: their query, and that no body went.
    static void expectTokenInTheQueryOnly(const QString &path)
    {
        const auto requests = requestsTo(path);
        // Without this check a path that was never requested would pass, as the loop below would
        // have nothing to test.
        ASSERT_FALSE(requests.isEmpty()) << path.toStdString();
        for (const QJsonObject &request : requests) {
            EXPECT_EQ(request.value("method").toString(), "GET");
            EXPECT_EQ(request.value("query").toObject().value("session_token").toString(), "***") << "masked, but sent";
            // An absent key reads as undefined, not null, so the panel has to record the missing
            // body as an explicit null.
            EXPECT_TRUE(request.value("body").isNull());
        }
    }
    QList<qint64> groupIds() const
    {
        QList<qint64> out;
        for (const GroupChat &g : groups.groups())
            out << g.id;
        return out;
    }

    GroupChats groups { clock };
    OperatorPreparedMessages prepared { clock };
};

} // namespace

TEST_F(ChatStanding, GroupsAndPreparedMessagesFollowThePanel)
{
    startLink();
    groups.start();
    prepared.start();
    // Both lists load on their own, so both must have arrived before the lines below look up
    // entries in them.
    ASSERT_TRUE(waitUntil([&] { return !groups.groups().isEmpty() && !prepared.general().isEmpty(); }));
    EXPECT_EQ(groups.withId(1)->name, QStringLiteral("Night shift"));
    EXPECT_EQ(prepared.general(), (QStringList { QStringLiteral("On my way"), QStringLiteral("Copy that") }));
    EXPECT_EQ(prepared.forConversation(1).first(), QStringLiteral("Shift handed over"));
    expectTokenInTheQueryOnly(QStringLiteral("/chat/groups"));
    expectTokenInTheQueryOnly(QStringLiteral("/chat/prepared-messages"));

    // The control calls send "live:group-chats-changed" and "live:prepared-messages-changed".
    control("/chat/groups",
        { { "login", "operator" },
            { "groups",
                QJsonArray { QJsonObject { { "id", 8 }, { "name", "Gate" } }, QJsonObject { { "id", "9" }, { "name", "sent as text" } } } },
            { "team", QJsonObject { { "name", "Alpha" } } } });
    // Comparing the whole list also shows that group 1 from the first load is gone: the new answer
    // replaces the list and does not add to it.
    ASSERT_TRUE(waitUntil([&] { return groupIds() == QList<qint64> { 8 }; })) << "a group id sent as text is dropped";
    EXPECT_EQ(groups.teamWord(), QStringLiteral("Alpha"));
    control("/chat/prepared-messages",
        { { "login", "operator" }, { "revision", 2 }, { "messages", QJsonArray { QJsonObject { { "text", "Hold" } } } } });
    ASSERT_TRUE(waitUntil([&] { return prepared.general() == QStringList { QStringLiteral("Hold") }; }));
    EXPECT_EQ(prepared.revision(), 2);
    // The revision is checked in the preferences as well as in memory.
    EXPECT_EQ(prefs->getIntValue(PreparedMessagesKeys::revision), 2);

    // A server that cannot be reached leaves both as they were.
    runUntilDone(PanelFixture::control("POST", "/next",
        QJsonObject { { "match", QJsonObject { { "path", "/api/customer/v1/chat/*" } } }, { "hang_up", true }, { "times", 2 } }));
    // The rule above hangs up twice, enough for one request from each of the two refreshes.
    runUntilDone(groups.refresh());
    runUntilDone(prepared.refresh());
    EXPECT_EQ(groupIds(), QList<qint64> { 8 });
    EXPECT_EQ(prepared.general(), QStringList { QStringLiteral("Hold") });
}

TEST_F(ChatStanding, TheBlockedSetKeepsItsLastAnswer)
{
    auto &blocked = BlockedUsers::instance();
    control("/chat/blocked", { { "login", "operator" }, { "user_ids", QJsonArray { fieldAgent } } });
    runUntilDone(blocked.refresh());
    EXPECT_TRUE(blocked.isBlocked(fieldAgent));
    runUntilDone(PanelFixture::control(
        "POST", "/next", QJsonObject { { "match", QJsonObject { { "path", "/api/customer/v1/chat/blocked" } } }, { "hang_up", true } }));
    runUntilDone(blocked.refresh());
    EXPECT_TRUE(blocked.isBlocked(fieldAgent)) << "an unreachable server unblocks nobody";
    EXPECT_TRUE(runUntilDone(blocked.unblock(fieldAgent)).ok);
    // Checked before the next refresh, so it is the unblock itself that changes the local set.
    EXPECT_FALSE(blocked.isBlocked(fieldAgent));
    runUntilDone(blocked.refresh());
    EXPECT_FALSE(blocked.isBlocked(fieldAgent)) << "the server agrees";
    // The instance outlives the test, and so would its blocked ids.
    blocked.clear();
}

// The channel sync carries the restriction; a later end under the same id and level reaches the store.
TEST_F(ChatStanding, TheChannelSyncsRestrictionReachesTheStore)
{
    const QString end = toIsoUtc(QDateTime::currentDateTimeUtc().addSecs(600));
    QJsonObject restriction { { "id", 4 }, { "level", "orange" }, { "restricts", QJsonArray { "talk" } }, { "ends_at", end } };
    control("/accounts/restriction", { { "login", "operator" }, { "restriction", restriction } });
    runUntilDone(remote->listChannels());
    ASSERT_TRUE(restrictions.value());
    EXPECT_EQ(restrictions.value()->plainRestrictions(), QStringList { QStringLiteral("talking on a channel") });

    // Only the end changes; id 4 and level orange stay, so a store that compared just those two
    // would keep the old end. The new end lies 7200 s ahead and the old one 600 s, so the 3600 s
    // limit below tells them apart.
    restriction.insert("ends_at", toIsoUtc(QDateTime::currentDateTimeUtc().addSecs(7200)));
    control("/accounts/restriction", { { "login", "operator" }, { "restriction", restriction } });
    runUntilDone(remote->listChannels());
    EXPECT_GT(*restrictions.value()->endsAt, QDateTime::currentDateTime().addSecs(3600)) << "the later end is taken";

    control("/accounts/restriction", { { "login", "operator" }, { "restriction", QJsonValue::Null } });
    runUntilDone(remote->listChannels());
    EXPECT_FALSE(restrictions.value());
}

TEST_F(ChatStanding, UnreadCountsComeFromThePanel)
{
    auto &unread = ChatUnreadStore::instance();
    control("/chat/unread", { { "login", "operator" }, { "unread", QJsonObject { { "private", 3 }, { "branch", 1 } } } });
    runUntilDone(unread.refresh());
    EXPECT_EQ(unread.howMany(ChatScope::private_), 3);
    unread.clear();
    // The branch count of 1 was loaded too, so this shows that clearing drops every scope and not
    // just the private one.
    EXPECT_FALSE(unread.hasAny());
}

} // namespace zelmor::testing
