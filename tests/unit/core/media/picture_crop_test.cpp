/*
 * Checks how a picture is placed in a square and cut out of it, from the scale and limits to the
 * pixels of the finished PNG. The first test pins the arithmetic of coverScale and clampCrop,
 * which the cut-out test then reuses to build its own mapping from output back to picture. Two
 * helpers serve that comparison: one makes a picture that has been through JPEG, the other reads
 * the pixel under a point. The remaining tests cover a square picture, inputs that yield nothing,
 * and the painter that shades what lies outside the circle.
 */
#include "core/media/picture_crop.h"

#include "coro_test.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

TEST(PictureCrop, CoverScaleAndTheLimitsOfACrop)
{
    const QSizeF wide(1000, 500);
    // The shorter edge has to fill the square: 300 / 500 = 0.6. A quarter turn swaps the edges but
    // not which length is the shorter, so the scale stays the same.
    EXPECT_DOUBLE_EQ(coverScale(wide, 0, 300), 0.6);
    EXPECT_DOUBLE_EQ(coverScale(wide, 1, 300), 0.6);
    // A picture without width has no usable ratio, so the scale falls back to 1.
    EXPECT_DOUBLE_EQ(coverScale(QSizeF(0, 500), 0, 300), 1);
    EXPECT_EQ(sizeAfterTurns(wide, 3), QSizeF(500, 1000));
    struct Case
    {
        PictureCrop in;
        PictureCrop out;
    };
    // At zoom 1 the picture covers 600x300, leaving (600 - 300) / 2 = 150 of movement sideways and
    // none up or down; one quarter turn swaps the two. At zoom 2 it covers 1200x600, which allows
    // 450 and 150. Zoom itself is held between 1 and 5.
    const Case cases[] = {
        { { { 200, 50 }, 1, 0 }, { { 150, 0 }, 1, 0 } },
        { { { -200, -50 }, 1, 0 }, { { -150, 0 }, 1, 0 } },
        { { { 200, 200 }, 1, 1 }, { { 0, 150 }, 1, 1 } },
        { { { 0, 0 }, 7, 0 }, { { 0, 0 }, 5, 0 } },
        { { { 0, 0 }, 0.5, 2 }, { { 0, 0 }, 1, 2 } },
        { { { 1000, -1000 }, 2, 0 }, { { 450, -150 }, 2, 0 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(clampCrop(c.in, wide, 300), c.out) << c.in.offset.x() << "," << c.in.offset.y() << " zoom " << c.in.zoom;
    EXPECT_EQ(PictureCrop {}.copyWith(std::nullopt, 2.0), (PictureCrop { {}, 2, 0 }));
}

QImage aPicture()
{
    // A smooth picture with features in every quarter, sent through JPEG like a picked photo.
    QImage image(300, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient across(0, 0, 300, 0);
    across.setColorAt(0, QColor(200, 40, 40));
    across.setColorAt(1, QColor(40, 40, 200));
    painter.fillRect(image.rect(), across);
    QLinearGradient down(0, 0, 0, 200);
    down.setColorAt(0, QColor(0, 255, 0, 0));
    down.setColorAt(1, QColor(0, 255, 0, 160));
    painter.fillRect(image.rect(), down);
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return runUntilDone(decodePicture(jpeg)).value_or(QImage());
}

QRgb sample(const QImage &image, QPointF at)
{
    // A point at 12.7 lies in pixel 12. The clamp keeps a point on the far edge, such as x = 300
    // in a picture 300 wide, at the last pixel, 299.
    const int x = std::clamp(int(std::floor(at.x())), 0, image.width() - 1);
    const int y = std::clamp(int(std::floor(at.y())), 0, image.height() - 1);
    return image.pixel(x, y);
}

TEST(PictureCrop, CutOutSquareMatchesTheCropPixelByPixel)
{
    const QImage picture = aPicture();
    ASSERT_EQ(picture.size(), QSize(300, 200));
    // Turned once, the picture is 200x300, so the cover scale is 240 / 200 = 1.2 and the zoom
    // makes it 1.8. It then covers 360x540, and the offset lies well inside the limits of 60 and
    // 150.
    const PictureCrop crop { { 20, -10 }, 1.5, 1 };
    const qreal side = 240;
    const auto png = runUntilDone(cutOutSquare(crop, picture, side));
    ASSERT_TRUE(png);
    ASSERT_TRUE(png->startsWith("\x89PNG"));
    const QImage out = QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(out.size(), QSize(512, 512));

    // The reference: every output pixel traced back through the crop to the picture.
    const PictureCrop kept = clampCrop(crop, picture.size(), side);
    const qreal k = 512 / side;
    const qreal scale = coverScale(picture.size(), kept.quarterTurns, side) * kept.zoom * k;
    QTransform forward;
    // QTransform applies the call made last to a point first, so this reads from the bottom up:
    // centre the picture on the origin, scale, turn, then move to the middle of the output plus
    // the offset. Another order would turn or scale the offset too.
    forward.translate(256 + k * kept.offset.x(), 256 + k * kept.offset.y());
    forward.rotate(kept.quarterTurns * 90.0);
    forward.scale(scale, scale);
    forward.translate(-picture.width() / 2.0, -picture.height() / 2.0);
    const QTransform back = forward.inverted();
    int compared = 0, far = 0;
    for (int y = 0; y < 512; y += 3) {
        for (int x = 0; x < 512; x += 3) {
            const QPointF at = back.map(QPointF(x + 0.5, y + 0.5));
            const QRgb got = out.pixel(x, y);
            // Points outside the picture or within one pixel of its edge are skipped, since
            // smoothing may blend them with what lies beyond.
            if (at.x() < 1 || at.y() < 1 || at.x() > picture.width() - 1 || at.y() > picture.height() - 1) {
                continue;
            }
            const QRgb want = sample(picture, at);
            ++compared;
            // The worst channel decides, and missing opacity counts like a colour error. Steps of
            // 3 give 171 x 171 = 29241 samples, so the later demand for over 20000 shows that
            // skipping did not empty the comparison.
            const int diff = std::max({ std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                std::abs(qBlue(got) - qBlue(want)), 255 - qAlpha(got) });
            far += diff > 10;
        }
    }
    EXPECT_GT(compared, 20000) << "the picture covers the square";
    EXPECT_EQ(far, 0) << "of " << compared << " pixels compared";
}

TEST(PictureCrop, StartingCropOfASquarePictureIsTheWholePictureAndEmptyInputsGiveNothing)
{
    // 64 pixels grow to 512, a factor of 8, so the colour border at 32 lands at 256. The samples
    // at 250 and 262 keep their distance from the blending there.
    QImage square(64, 64, QImage::Format_ARGB32);
    square.fill(QColor(10, 120, 220));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            square.setPixel(x, y, qRgb(250, 200, 0));
    const auto png = cutOutSquareNow({}, square, 300);
    ASSERT_TRUE(png);
    const QImage out = QImage::fromData(*png).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(out.pixel(5, 5), qRgb(250, 200, 0));
    EXPECT_EQ(out.pixel(250, 250), qRgb(250, 200, 0));
    EXPECT_EQ(out.pixel(262, 262), qRgb(10, 120, 220));
    EXPECT_EQ(out.pixel(506, 506), qRgb(10, 120, 220));
    EXPECT_EQ(out.pixel(0, 511), qRgb(10, 120, 220)) << "no transparent border";
    EXPECT_FALSE(cutOutSquareNow({}, QImage(), 300));
    EXPECT_FALSE(cutOutSquareNow({}, square, 0));
    EXPECT_FALSE(runUntilDone(decodePicture({})));
    EXPECT_FALSE(runUntilDone(decodePicture("\xff\xd8\xff\xe0 truncated")));
}

TEST(FramedPicturePainter, ShadeOutsideTheCircleAndRepaintOnlyOnChange)
{
    FramedPicturePainter painter { QImage(10, 10, QImage::Format_RGB32), {}, 100, QColor(0, 0, 0), Qt::white, Qt::gray };
    painter.picture.fill(Qt::red);
    // The canvas is left unfilled, so both colours checked below have to come from paint.
    QImage canvas(100, 100, QImage::Format_RGB32);
    {
        QPainter p(&canvas);
        painter.paint(p, QSizeF(100, 100));
    }
    EXPECT_EQ(QColor(canvas.pixel(50, 50)), QColor(Qt::red));
    // Pixel (2, 2) is about 67 from the centre, outside a circle of radius 50.
    EXPECT_EQ(QColor(canvas.pixel(2, 2)), QColor(0, 0, 0)) << "shaded corner";
    FramedPicturePainter recoloured = painter;
    recoloured.ring = Qt::blue;
    // A new ring colour alone does not ask for a repaint, while a changed crop does.
    EXPECT_FALSE(recoloured.shouldRepaint(painter));
    FramedPicturePainter moved = painter;
    moved.crop.zoom = 2;
    EXPECT_TRUE(moved.shouldRepaint(painter));
}

} // namespace
