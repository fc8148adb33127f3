/*
 * Checks the arithmetic that sizes chat pictures and the decoding of their small data-text
 * previews. The sizing and packing calls take plain numbers and return geometry, compared within
 * 1e-9 where a division leaves rounding. The preview decoder keeps a cache between calls, so the
 * steps of its test depend on their order.
 */
#include "core/chat/picture_layout.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zelmor;

namespace {

TEST(PictureBox, AspectClampedAndHeightCapped)
{
    struct Case
    {
        qreal w, h, box, outW, outH;
    };
    // The aspect is held between 0.52 and 2.4 and the height to 320. 1000x100 has aspect 10, so
    // 280 / 2.4 gives about 116.7. 100x1000 would be 538 high at 0.52, so the height stops at 320
    // and the width shrinks to 166.4. A missing side falls back to 4:3, hence 210.
    const Case cases[] = {
        { 1000, 100, 280, 280, 280 / 2.4 },
        { 100, 1000, 280, 0.52 * 320, 320 },
        { 0, 0, 280, 280, 210 },
        { 640, 0, 280, 280, 210 },
        { 640, 480, 280, 280, 210 },
        { 640, 480, 0, 0, 0 },
    };
    for (const auto &c : cases) {
        const QSizeF box = pictureBoxFor(c.w, c.h, c.box);
        EXPECT_NEAR(box.width(), c.outW, 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(box.height(), c.outH, 1e-9) << c.w << "x" << c.h;
    }
    EXPECT_DOUBLE_EQ(pictureWidthIn(1920), 280);
    EXPECT_DOUBLE_EQ(pictureWidthIn(300), 186);
}

QList<QList<qreal>> shapes(const QList<QList<PackedPicture>> &rows, bool heights)
{
    QList<QList<qreal>> out;
    for (const auto &row : rows) {
        QList<qreal> values;
        for (const auto &p : row)
            values << (heights ? p.height : p.width);
        out << values;
    }
    return out;
}

TEST(PackedIntoRows, JustifiedRowsAndALastRowThatDoesNotStretch)
{
    // Two gaps of 3 leave 294 of the 300, which is 98 for each square.
    const auto three = PackedIntoRows::pack({ 1, 1, 1 }, 300);
    ASSERT_EQ(three.size(), 1);
    EXPECT_EQ(shapes(three, false), (QList<QList<qreal>> { { 98, 98, 98 } }));
    EXPECT_EQ(three[0][2].index, 2);

    const auto one = PackedIntoRows::pack({ 1 }, 600);
    EXPECT_EQ(shapes(one, true), (QList<QList<qreal>> { { 200 } }));
    EXPECT_EQ(shapes(one, false), (QList<QList<qreal>> { { 200 } }));

    // Aspect 3 is clamped to 2.4, so two pictures share 997 after one gap and stand 997 / 4.8,
    // about 207.7, high. The fifth is left alone at 210 instead of filling the width.
    const auto panoramas = PackedIntoRows::pack({ 3, 3, 3, 3, 3 }, 1000);
    ASSERT_EQ(panoramas.size(), 3);
    EXPECT_EQ(panoramas[0].size(), 2);
    EXPECT_EQ(panoramas[1].size(), 2);
    EXPECT_EQ(panoramas[2].size(), 1);
    EXPECT_NEAR(panoramas[0][0].height, 997 / 4.8, 1e-9);
    EXPECT_NEAR(panoramas[1][1].width, 2.4 * 997 / 4.8, 1e-9);
    EXPECT_DOUBLE_EQ(panoramas[2][0].height, 210);
    EXPECT_EQ(panoramas[2][0].index, 4);

    // Even five of these would stand well above 210 across 1000, so the count ends the row here,
    // not the width.
    const auto narrow = PackedIntoRows::pack({ 0.5, 0.5, 0.5, 0.5, 0.5 }, 1000);
    EXPECT_EQ(narrow[0].size(), 4) << "a row holds at most four";
}

TEST(PackedIntoRows, UnusableAspectsAreSquaresAndNoRoomGivesNoRows)
{
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const qreal inf = std::numeric_limits<qreal>::infinity();
    // NaN never equals itself, so the comparison also fails if one leaks into the geometry.
    const auto odd = PackedIntoRows::pack({ nan, inf, -1 }, 300);
    EXPECT_EQ(odd, PackedIntoRows::pack({ 1, 1, 1 }, 300));
    EXPECT_TRUE(PackedIntoRows::pack({}, 300).isEmpty());
    EXPECT_TRUE(PackedIntoRows::pack({ 1 }, 0).isEmpty());
    EXPECT_TRUE(PackedIntoRows::pack({ 1 }, nan).isEmpty());
}

TEST(BlurredPreview, OnlyDataTextsWithGoodBase64)
{
    const QString good = QStringLiteral("  data:image/png;base64,") + QString::fromLatin1(QByteArray("\x89PNG tiny").toBase64()) + ' ';
    EXPECT_EQ(BlurredPreview::bytesOf(good), QByteArray("\x89PNG tiny"));
    EXPECT_EQ(BlurredPreview::bytesOf(good), QByteArray("\x89PNG tiny")) << "from the cache";
    EXPECT_FALSE(BlurredPreview::worthDrawing(QStringLiteral("data:image/png;base64,@@not base64@@")));
    EXPECT_FALSE(BlurredPreview::worthDrawing(QStringLiteral("data:image/png;base64,")));
    EXPECT_FALSE(BlurredPreview::worthDrawing(QStringLiteral("https://x/p.png")));
    EXPECT_FALSE(BlurredPreview::worthDrawing(QStringLiteral("data:no comma")));
    EXPECT_FALSE(BlurredPreview::worthDrawing(QStringLiteral("data:image/png;base64,ﾟ∀ﾟ")));
    EXPECT_FALSE(BlurredPreview::worthDrawing(QString()));
    // These 450 distinct texts pass through the cache after `good`, which must still give the same
    // bytes.
    for (int i = 0; i < 450; ++i)
        ASSERT_TRUE(BlurredPreview::bytesOf(QStringLiteral("data:,") + QString::fromLatin1(QByteArray::number(i).toBase64())));
    EXPECT_EQ(BlurredPreview::bytesOf(good), QByteArray("\x89PNG tiny")) << "decoded again after the cache emptied";
}

} // namespace
