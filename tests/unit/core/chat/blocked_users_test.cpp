// Blocked users with a server whose answers the test sets.
#include "core/chat/blocked_users.h"
#include "core/chat/chat_message.h"
#include "core/di/service_locator.h"

#include "chat_store_fixture.h"

#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// Replaces the two steps that talk to the server, `fetch` and `send`, so that `refresh`, `block`
// and `unblock` run the base class's own handling of the set.
class AnsweredBlocks final : public BlockedUsers
{
public:
    std::optional<QList<qint64>> listed; // none: the server could not be reached
    BlockOutcome outcome { true };
    QStringList asked;

protected:
    QCoro::Task<std::optional<QList<PeerCard>>> fetch(std::shared_ptr<SharedPrefsStorageService>) override
    {
        asked << QStringLiteral("list");
        // No value and an empty list are different answers: the first means nothing was learnt,
        // the second that nobody is blocked.
        if (!listed)
            co_return std::nullopt;
        QList<PeerCard> people;
        for (qint64 id : *listed) {
            PeerCard card;
            card.userId = id;
            people << card;
        }
        co_return people;
    }
    QCoro::Task<BlockOutcome> send(std::shared_ptr<SharedPrefsStorageService>, qint64 userId, bool block) override
    {
        asked << (block ? QStringLiteral("block %1") : QStringLiteral("unblock %1")).arg(userId);
        // The outcome is the same for any user and either direction, so whatever changes in the
        // set is the base class's doing.
        co_return outcome;
    }
};

class BlockedUsersTest : public zelmor::testing::ChatStoreFixture
{
protected:
    AnsweredBlocks blocked;
};

} // namespace

TEST_F(BlockedUsersTest, OnlyAnAnswerReplacesTheSet)
{
    blocked.listed = QList<qint64> { 4, 5 };
    runUntilDone(blocked.refresh());
    EXPECT_TRUE(blocked.isBlocked(4) && blocked.isBlocked(5));
    // Users 4 and 5 have to be in the set before the server goes away, or keeping them could not
    // be told from never having had them.
    blocked.listed.reset();
    runUntilDone(blocked.refresh());
    EXPECT_TRUE(blocked.isBlocked(4)) << "an unreachable server does not unblock anybody";
    blocked.listed = QList<qint64> {};
    runUntilDone(blocked.refresh());
    EXPECT_FALSE(blocked.isBlocked(4)) << "an answer with nobody blocked does";
}

TEST_F(BlockedUsersTest, BlockAndUnblockFollowTheServer)
{
    // The spy is attached before the refused block, so a signal sent for a refusal would spoil the
    // counts below.
    QSignalSpy changed(&blocked, &BlockedUsers::changed);
    blocked.outcome = BlockOutcome { false, true, RankReason::person };
    const BlockOutcome refused = runUntilDone(blocked.block(12));
    EXPECT_TRUE(refused.outranked);
    EXPECT_FALSE(blocked.isBlocked(12)) << "a refused block changes nothing";
    blocked.outcome = BlockOutcome { true };
    runUntilDone(blocked.block(12));
    EXPECT_TRUE(blocked.isBlocked(12));
    // The server accepts this one too, but 12 is already in the set, so `changed` stays at 1; the
    // unblock then makes it 2.
    runUntilDone(blocked.block(12));
    EXPECT_EQ(changed.count(), 1) << "a second block of 12 leaves the set as it was";
    runUntilDone(blocked.unblock(12));
    EXPECT_FALSE(blocked.isBlocked(12));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(BlockedUsersTest, ClearUnblocksEverybodyUntilTheNextRefresh)
{
    blocked.listed = QList<qint64> { 4 };
    runUntilDone(blocked.refresh());
    // `clear` empties only the local set. The server's list still holds 4, so the next refresh
    // brings it back.
    blocked.clear();
    EXPECT_FALSE(blocked.isBlocked(4));
    EXPECT_TRUE(blocked.ids().isEmpty());
    runUntilDone(blocked.refresh());
    EXPECT_TRUE(blocked.isBlocked(4));
}
