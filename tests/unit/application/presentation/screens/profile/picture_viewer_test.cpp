/*
 * Checks how PictureViewerPages turns the given pictures, a wanted start and later page moves into
 * a kept list, a page index from 0 and a counter text from 1.
 */
#include "application/presentation/screens/profile/picture_viewer.h"

#include <gtest/gtest.h>

using namespace zelmor;

TEST(PictureViewerPagesTest, BlanksAreLeftOutAndTheStartIsClamped)
{
    PictureViewerPages pages;
    pages.setGiven({ QStringLiteral(" a "), QStringLiteral("  "), QString(), QStringLiteral("b"), QStringLiteral("c") });
    EXPECT_EQ(pages.pictures(), (QStringList { QStringLiteral(" a "), QStringLiteral("b"), QStringLiteral("c") }));
    // Three pictures are kept, so pages run from 0 to 2: 9 is cut to 2 and reads "3 of 3", -4
    // becomes 0.
    const struct
    {
        int startAt;
        int at;
        const char *counter;
    } cases[] = { { 0, 0, "1 of 3" }, { 1, 1, "2 of 3" }, { 9, 2, "3 of 3" }, { -4, 0, "1 of 3" } };
    for (const auto &c : cases) {
        pages.setStartAt(c.startAt);
        EXPECT_EQ(pages.at(), c.at) << c.startAt;
        EXPECT_EQ(pages.counter(), QString::fromLatin1(c.counter)) << c.startAt;
    }
    pages.setAt(1);
    EXPECT_EQ(pages.counter(), QStringLiteral("2 of 3"));
}

TEST(PictureViewerPagesTest, OneOrNoPictureHasNoCounter)
{
    PictureViewerPages pages;
    pages.setGiven({ QStringLiteral("only") });
    // One picture leaves page 0 alone.
    pages.setStartAt(3);
    EXPECT_EQ(pages.at(), 0);
    EXPECT_TRUE(pages.counter().isEmpty());
    pages.setGiven({ QStringLiteral(" ") });
    EXPECT_TRUE(pages.pictures().isEmpty());
    EXPECT_TRUE(pages.counter().isEmpty());
}
