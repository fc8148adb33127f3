/*
 * Checks small helpers shared by the views: the size and place of the presence dot, handle text,
 * skeleton widths and the reporting of missing pictures. The first three depend only on their
 * argument, while reporting remembers earlier texts in one shared instance.
 */
#include "application/presentation/widgets/shared_views.h"

#include <gtest/gtest.h>

using namespace zelmor;

TEST(SharedViews, presenceDotGeometry)
{
    struct Case
    {
        double size, diameter, ring, offset;
    };
    // The diameter is 26 % of the size and the ring 16 % of the diameter: 100 gives 26 and 4.16.
    // For 20 these would be 5.2 and 1.28, so the minimums 8 and 1.5 apply.
    const Case cases[] = {
        { 20, 8, 1.5, 0 }, // both minimums, and the dot would stick out: clamped to 0
        { 100, 26, 4.16, 1.64 },
        { 40, 10.4, 1.664, 0.656 },
    };
    for (const Case &c : cases) {
        const QVariantMap dot = SharedViews::presenceDot(c.size);
        EXPECT_NEAR(dot.value(QStringLiteral("diameter")).toDouble(), c.diameter, 1e-9) << c.size;
        EXPECT_NEAR(dot.value(QStringLiteral("ring")).toDouble(), c.ring, 1e-9) << c.size;
        EXPECT_NEAR(dot.value(QStringLiteral("offset")).toDouble(), c.offset, 1e-9) << c.size;
    }
}

TEST(SharedViews, handleSkeletonAndPictureTraces)
{
    EXPECT_EQ(SharedViews::handleText(QStringLiteral("  neo  ")), QStringLiteral("@neo"));
    // Blank input gives an empty text instead of a lone "@".
    EXPECT_EQ(SharedViews::handleText(QStringLiteral("   ")), QString());
    QList<double> widths;
    for (int i = 0; i < 7; ++i)
        widths << SharedViews::skeletonWidth(i);
    // Five widths repeat in turn, so indexes 5 and 6 give the first two again.
    EXPECT_EQ(widths, (QList<double> { 0.62, 0.48, 0.72, 0.55, 0.66, 0.62, 0.48 }));

    auto &views = SharedViews::instance();
    EXPECT_TRUE(views.reportMissingPicture(QStringLiteral("unit: no such file a.png")));
    // The same text is accepted once only; a different one is still new.
    EXPECT_FALSE(views.reportMissingPicture(QStringLiteral("unit: no such file a.png")));
    EXPECT_TRUE(views.reportMissingPicture(QStringLiteral("unit: no such file b.png")));
}
