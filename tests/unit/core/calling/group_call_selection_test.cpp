/*
 * Checks who may be picked for a group call and what remains of a selection when the people on
 * offer change.
 */
#include "core/calling/group_call_selection.h"

#include <gtest/gtest.h>

using namespace zelmor;

TEST(GroupCallSelectionTest, SelfComesBeforeBlockedAndOnlyNoneIsPickable)
{
    const QSet<qint64> blocked { 4, 9 };
    // Id 4 is also in the blocked set, so this fails if blocked is tested first.
    EXPECT_EQ(groupCallPickRefusal(4, 4, blocked), GroupCallPickRefusal::self);
    EXPECT_EQ(groupCallPickRefusal(9, 4, blocked), GroupCallPickRefusal::blocked);
    EXPECT_EQ(groupCallPickRefusal(5, 4, blocked), GroupCallPickRefusal::none);
    EXPECT_EQ(groupCallPickRefusal(5, 4, {}), GroupCallPickRefusal::none);
}

TEST(GroupCallSelectionTest, PruningKeepsThePickedOrder)
{
    const struct
    {
        QList<qint64> picked;
        QList<qint64> pickable;
        QList<qint64> kept;
    } cases[] = {
        { { 3, 5, 9 }, { 5, 9, 11 }, { 5, 9 } },
        { { 9, 5 }, { 5, 9 }, { 9, 5 } },
        { { 3 }, {}, {} },
        { {}, { 1 }, {} },
    };
    // 9, 5 keeps its order although 5 is offered first, and the unpicked 11 is not added.
    for (const auto &c : cases)
        EXPECT_EQ(pruneGroupCallSelection(c.picked, c.pickable), c.kept) << c.picked.size();
}
