// The ranks remembered from people's cards, for the rings around their pictures.

#include "core/chat/chat_message.h"
#include "core/members/members_neighbours.h"
#include "core/rank/known_ranks.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Finds nobody. rememberStanding needs a MembersNeighbours, and with this one the ranks can come
// only from the card itself.
class NoDirectory final : public MembersNeighbours
{
public:
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString) override { co_return std::nullopt; }
};

class KnownRanksTest : public ::testing::Test
{
protected:
    // The registry is a single instance for the whole process. Clearing it on both sides of a test
    // keeps remembered ranks from leaking into the next one.
    void SetUp() override { KnownRanks::instance().clear(); }
    void TearDown() override { KnownRanks::instance().clear(); }
    KnownRanks &ranks = KnownRanks::instance();
};

TEST_F(KnownRanksTest, RemembersClampedPairsAndTellsOnlyChanges)
{
    // Created after SetUp has cleared the registry, so it counts only what follows. The expected
    // totals run on through the test: 1, then 2, then 3.
    QSignalSpy changes(&ranks, &KnownRanks::changed);
    ranks.remember(7, 15, 3);
    EXPECT_EQ(ranks.rankOf(7), 10);
    EXPECT_EQ(ranks.teamRankOf(7), 3);
    ranks.remember(7, 15, 3);
    EXPECT_EQ(changes.size(), 1) << "the same pair again changes nothing";
    // The new pair replaces the old one whole: rank 4 is stored and the earlier team rank 3 is
    // dropped.
    ranks.remember(7, 4, -2);
    EXPECT_EQ(ranks.rankOf(7), 4);
    EXPECT_EQ(ranks.teamRankOf(7), std::nullopt) << "a team rank below 1 is none";
    ranks.remember(7, 4, std::nullopt);
    EXPECT_EQ(changes.size(), 2) << "a missing team rank is the same as none";
    ranks.remember(7, 4, 0);
    EXPECT_EQ(changes.size(), 2);

    // Refused calls leave earlier entries alone: 7 keeps rank 4 after the call with -3.
    ranks.remember(0, 5, 2);
    ranks.remember(-2, 5, 5);
    ranks.remember(8, std::nullopt, 2);
    ranks.remember(8, 0, 2);
    ranks.remember(7, -3, 4);
    EXPECT_EQ(changes.size(), 2) << "no id, no rank or a rank below 1: nothing remembered";
    EXPECT_EQ(ranks.rankOf(8), std::nullopt);
    EXPECT_EQ(ranks.rankOf(7), 4);
    // rankFor reports an unknown person as 0, where rankOf reports nothing.
    EXPECT_EQ(ranks.rankFor(8), 0);

    ranks.clear();
    ranks.clear();
    EXPECT_EQ(changes.size(), 3) << "clearing an empty registry tells nobody";
}

TEST_F(KnownRanksTest, APersonsCardFeedsItAndSigningOutClearsIt)
{
    NoDirectory members;
    PeerCard card;
    card.userId = 41;
    card.rank = 9;
    card.teamRank = 3;
    card.rememberStanding(members);
    EXPECT_EQ(ranks.rankOf(41), 9);
    EXPECT_EQ(ranks.teamRankFor(41), 3);

    PeerCard unranked;
    unranked.userId = 42;
    unranked.rememberStanding(members);
    EXPECT_EQ(ranks.rankOf(42), std::nullopt) << "a card without a rank carries 0";

    // The revision must grow even when entries are only removed, so that a view holding the old
    // number can tell that it is stale.
    const int before = ranks.revision();
    ranks.clear();
    EXPECT_EQ(ranks.rankOf(41), std::nullopt);
    EXPECT_GT(ranks.revision(), before) << "rings redraw without reopening the list";
}

} // namespace
