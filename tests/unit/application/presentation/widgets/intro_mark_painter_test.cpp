/*
 * Checks the painter of the intro marks in two ways: by reading the values it works out for a
 * moment t, and by painting into an off-screen image and sampling pixels. Marks are laid out on a
 * 100-unit square that is scaled and centred in the area given. With motion off the pose is fixed
 * whatever t is, which makes the pixel checks repeatable.
 */
#include "application/presentation/widgets/intro/intro_mark_view.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

const QColor primary(0x20, 0x90, 0x40);
const QColor onSurface(0xE0, 0xE0, 0xE0);

IntroMarkPainter painterFor(IntroMark mark, bool motion, double t = 0)
{
    return IntroMarkPainter { mark, t, motion, primary, onSurface };
}

QImage render(const IntroMarkPainter &painter, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing it lets the tests take any alpha above 0 as
    // painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    return image;
}

bool near(QRgb pixel, const QColor &color, int tolerance = 12)
{
    // The pixel must be almost opaque as well as close in each channel, so a faint glow of the
    // right colour does not count.
    return qAlpha(pixel) > 240 && std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance
        && std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

} // namespace

TEST(IntroMarkPainter, StillPoseWhenAnimationsAreOff)
{
    // A t of 0.7 is passed on purpose: with motion off it must have no effect on the light.
    const auto still = painterFor(IntroMark::Approval, false, 0.7);
    const auto light = still.approvalRowLight();
    EXPECT_DOUBLE_EQ(light[0], 1.0);
    EXPECT_NEAR(light[1], 0.14, 0.005);
    EXPECT_DOUBLE_EQ(light[2], 0.0);
    EXPECT_EQ(painterFor(IntroMark::Transmission, false).pulsePhase(), std::nullopt) << "no pulse ring";
    EXPECT_EQ(painterFor(IntroMark::Position, false, 0.3).pulsePhase(), 0.55) << "frozen pulse";

    // With motion the scan line and pulses move with t.
    EXPECT_DOUBLE_EQ(*painterFor(IntroMark::Transmission, true, 0.6).pulsePhase(), 0.2);
    // The marks turn t into a phase differently: 0.2 is reached at t = 0.6 for Transmission but at
    // 0.75 for Position.
    EXPECT_NEAR(*painterFor(IntroMark::Position, true, 0.75).pulsePhase(), 0.2, 1e-9);
    // The expected top-row light fades with distance from the scan line: 31.5 units away with a
    // reach of 33.6 gives 1 - 0.9375 = 0.0625. The middle row is out of reach and gets exactly 0.
    const auto moving = painterFor(IntroMark::Approval, true, 0.0).approvalRowLight();
    // The scan starts a tile above the grid (y = -10.5): the top row only glimmers.
    EXPECT_NEAR(moving[0], 1 - 31.5 / 33.6, 1e-9);
    EXPECT_EQ(moving[1], 0.0);
}

TEST(IntroMarkPainter, DrawsInTheCentredSquareOfAWideArea)
{
    // 400 x 100: the mark is a 100-pixel square from x = 150.
    const QImage image = render(painterFor(IntroMark::Approval, false), QSize(400, 100));
    // Start values beyond both edges, so the first painted pixel replaces them. A blank image
    // would leave them as they are and pass both bounds; the colour checks below rule that out.
    int leftmost = 400, rightmost = -1;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
        }
    }
    EXPECT_GE(leftmost, 158);
    EXPECT_LE(rightmost, 241);
    // The approved tile is filled with the primary colour; its tick is the fixed dark colour.
    EXPECT_TRUE(near(image.pixel(150 + 42, 42), primary));
    EXPECT_TRUE(near(image.pixel(150 + 49, 54), QColor::fromRgba(IntroMarkPainter::tickColor), 40));
}

TEST(IntroMarkPainter, KeyPointsOfEachMark)
{
    // Pixel positions are mark units times 2, so the talker at (50, 46) is sampled at (100, 92)
    // and a ring of radius 27 lies 54 pixels from it.
    const QSize size(200, 200); // u = 2
    const QImage transmission = render(painterFor(IntroMark::Transmission, false), size);
    EXPECT_TRUE(near(transmission.pixel(100, 92), primary)) << "the talker at (50, 46)";
    EXPECT_TRUE(near(transmission.pixel(100, 179), primary)) << "the middle bar";
    EXPECT_EQ(qAlpha(transmission.pixel(100, 92 - 2 * 27)), 0) << "rings stay open at the top";
    EXPECT_GT(qAlpha(transmission.pixel(100 + 2 * 27, 92)), 100) << "the middle ring on the right";

    const QImage position = render(painterFor(IntroMark::Position, false), size);
    EXPECT_TRUE(near(position.pixel(73, 130), primary)) << "self at 34 % across, 70 % down the panel";
    EXPECT_TRUE(near(position.pixel(140, 60), primary)) << "the teammate at (74 %, 24 %)";
    EXPECT_EQ(qAlpha(position.pixel(5, 5)), 0) << "outside the panel";
}

TEST(IntroMarkPainter, RepaintsOnlyWhenAnInputChanges)
{
    const auto a = painterFor(IntroMark::Position, true, 0.25);
    EXPECT_FALSE(a.shouldRepaint(a));
    // Each check starts from a fresh copy of a and changes one field, so a true result can come
    // only from that field.
    auto b = a;
    b.t = 0.26;
    EXPECT_TRUE(b.shouldRepaint(a));
    b = a;
    b.onSurface = Qt::black;
    EXPECT_TRUE(b.shouldRepaint(a));
    b = a;
    b.motion = false;
    EXPECT_TRUE(b.shouldRepaint(a));
}
