// Group chats on virtual time, with a server whose answers the test sets.
#include "core/chat/group_chats.h"

#include "chat_store_fixture.h"

#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

using zelmor::testing::jsonObject;
using AnsweredGroups = zelmor::testing::AnsweredList<GroupChats>;

class GroupChatsTest : public zelmor::testing::ChatStoreFixture
{
protected:
    void refreshed()
    {
        auto done = zelmor::testing::begin(groups.refresh());
        clock.advance(200);
        ASSERT_TRUE(done.isDone());
    }
    QList<qint64> ids() const
    {
        QList<qint64> out;
        for (const GroupChat &g : groups.groups())
            out << g.id;
        return out;
    }
    QString storedCopy() const { return string(CustomerAccountScope::activeScopedKey(prefs, GroupChats::storageKey)).value_or(QString()); }

    AnsweredGroups groups { clock };
};

} // namespace

TEST_F(GroupChatsTest, OnlyWellFormedGroupsAreListed)
{
    groups.answer = jsonObject(R"({"groups":[{"id":3,"name":"Night shift","people":4},{"id":0,"name":"zero"},{"id":-2,"name":"negative"},
        {"id":"9","name":"id as text"},{"id":5,"name":"   "},{"id":6,"name":"Yard","icon":"truck","may_write":false},"not an object"],
        "team":{"name":"  Alpha  ","colour":"#fff"},"branch":"not an object"})");
    QSignalSpy changed(&groups, &GroupChats::groupsChanged);
    refreshed();
    EXPECT_EQ(ids(), (QList<qint64> { 3, 6 }));
    EXPECT_EQ(groups.withId(3)->icon, QStringLiteral("group")) << "a group without icon";
    EXPECT_TRUE(groups.withId(3)->mayWrite) << "a group without may_write may be written to";
    EXPECT_FALSE(groups.withId(6)->mayWrite);
    EXPECT_EQ(groups.teamWord(), QStringLiteral("Alpha"));
    EXPECT_EQ(groups.branchWord(), QStringLiteral("Branch"));
    EXPECT_EQ(changed.count(), 1);
    refreshed();
    EXPECT_EQ(changed.count(), 1) << "the same answer again changes nothing";
    EXPECT_FALSE(storedCopy().isEmpty());
}

TEST_F(GroupChatsTest, FreshForTwentySecondsAndNoAnswerKeepsWhatWasThere)
{
    groups.answer = jsonObject(R"({"groups":[{"id":3,"name":"Night shift"}]})");
    refreshed();
    clock.advance(GroupChats::freshForMs - 300);
    runUntilDone(groups.ensureFresh());
    EXPECT_EQ(groups.requests, 1) << "skipped within 20 s";
    auto direct = zelmor::testing::begin(groups.refresh());
    auto second = zelmor::testing::begin(groups.refresh());
    EXPECT_TRUE(second.isDone()) << "a refresh while one runs returns at once";
    clock.advance(200);
    EXPECT_TRUE(direct.isDone());
    EXPECT_EQ(groups.requests, 2) << "refresh itself is never skipped";
    clock.advance(GroupChats::freshForMs);
    groups.answer.reset();
    auto stale = zelmor::testing::begin(groups.ensureFresh());
    clock.advance(200);
    EXPECT_TRUE(stale.isDone());
    EXPECT_EQ(groups.requests, 3);
    EXPECT_EQ(ids(), (QList<qint64> { 3 })) << "no token or no answer keeps the groups";
}

TEST_F(GroupChatsTest, LiveChangesOfGroupsAccountOrMembersRefresh)
{
    groups.answer = jsonObject(R"({"groups":[]})");
    groups.start();
    clock.advance(200);
    const struct
    {
        LiveStateAction action;
        bool refreshes;
    } cases[] = {
        { LiveStateAction::membersUpdated, true },
        { LiveStateAction::accountUpdated, true },
        { LiveStateAction::groupChatsMoved, true },
        { LiveStateAction::messageArrived, false },
        { LiveStateAction::preparedMessagesMoved, false },
    };
    for (const auto &c : cases) {
        const int before = groups.requests;
        feed->publish(LiveStateChange { c.action, {}, std::nullopt });
        clock.advance(200);
        EXPECT_EQ(groups.requests > before, c.refreshes) << int(c.action);
    }
    groups.start();
    const int before = groups.requests;
    clock.advance(200);
    feed->publish(LiveStateChange { LiveStateAction::membersUpdated, {}, std::nullopt });
    clock.advance(200);
    EXPECT_EQ(groups.requests, before + 1) << "subscribed once however often it starts";
}

TEST_F(GroupChatsTest, StoredCopiesBelongToTheirAccountAndBadOnesAreIgnored)
{
    setString(CustomerAccountScope::activeScopedKey(prefs, GroupChats::storageKey), QStringLiteral("{broken"));
    groups.start();
    EXPECT_TRUE(groups.groups().isEmpty()) << "a broken copy is ignored";
    groups.answer = jsonObject(R"({"groups":[{"id":3,"name":"A's group"}],"team":{"name":"A team"}})");
    clock.advance(200);
    EXPECT_EQ(ids(), (QList<qint64> { 3 }));
    EXPECT_TRUE(storedCopy().contains(QStringLiteral("A's group"))) << "overwritten by the next good answer";

    signInAs(QStringLiteral("b"));
    groups.answer.reset();
    groups.takeAccount();
    clock.advance(200);
    EXPECT_TRUE(groups.groups().isEmpty()) << "B sees nothing of A";
    EXPECT_EQ(groups.teamWord(), QStringLiteral("Team"));

    signInAs(QStringLiteral("a"));
    groups.takeAccount();
    EXPECT_EQ(ids(), (QList<qint64> { 3 })) << "A's copy is back at once";

    runUntilDone(groups.forget());
    EXPECT_TRUE(groups.groups().isEmpty());
    EXPECT_EQ(groups.teamWord(), QStringLiteral("Team"));
    EXPECT_EQ(storedCopy(), QString());
}
