/*
 * Checks the sheets for editing a profile: cropping a picture, the name and the note about
 * oneself, and looking through one's own pictures. The crop tests generate images in memory, wait
 * for the sheet to decode them and then act as a user would, reading back the framing or the bytes
 * answered. The remaining tests call plain functions that turn a situation into a text or a list.
 * A crop sheet has to reach decoded or unreadable before its behaviour means anything, and a
 * shared helper does that waiting.
 */
#include "application/presentation/screens/settings/sheets/about_you_sheet_state.h"
#include "application/presentation/screens/settings/sheets/avatar_choice_sheet_state.h"
#include "application/presentation/screens/settings/sheets/picture_crop_sheet_state.h"

#include "coro_test.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::waitUntil;

namespace {

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A crop sheet with its picture decoded (or found unreadable).
std::unique_ptr<PictureCropSheetState> cropSheet(QByteArray bytes)
{
    auto sheet = std::make_unique<PictureCropSheetState>(std::move(bytes), QStringLiteral("Save"));
    // The result of the wait is not passed on, so a test has to check for itself which of the two
    // states was reached.
    waitUntil([&] { return sheet->decoded() || sheet->unreadable(); }, 5000);
    return sheet;
}

TEST(PictureCropSheet, TheFramingStaysWithinItsLimits)
{
    auto sheet = cropSheet(pngOf(2000, 1000));
    ASSERT_TRUE(sheet->decoded());
    EXPECT_EQ(sheet->frameSide(), 260);
    // 2000 x 1000 in 260 points: 520 x 260, so ±130 across and nothing up or down.
    sheet->gestureStarted(QPointF(0, 0));
    // The drag goes far beyond the limit on purpose. Across it stops at (520 - 260) / 2 = 130; up
    // and down the picture just fills the frame, so the limit is 0.
    sheet->gestureMoved(QPointF(500, -500), 1);
    EXPECT_DOUBLE_EQ(sheet->offset().x(), 130);
    EXPECT_DOUBLE_EQ(sheet->offset().y(), 0);
    sheet->gestureMoved(QPointF(-500, 500), 1);
    EXPECT_DOUBLE_EQ(sheet->offset().x(), -130);
    // A quarter turn swaps them.
    sheet->turnRight();
    EXPECT_EQ(sheet->quarterTurns(), 1);
    EXPECT_DOUBLE_EQ(sheet->offset().x(), 0);
    sheet->gestureStarted(QPointF(0, 0));
    sheet->gestureMoved(QPointF(0, 400), 1);
    EXPECT_DOUBLE_EQ(sheet->offset().y(), 130);
    // From one quarter turn, two turns left would make -1, which wraps to 3, so the count stays
    // within 0 to 3.
    sheet->turnLeft();
    sheet->turnLeft();
    EXPECT_EQ(sheet->quarterTurns(), 3);

    // Pinching stops at 5 and at 1; the wheel moves by distance / 500.
    sheet->gestureStarted(QPointF(0, 0));
    sheet->gestureMoved(QPointF(0, 0), 9);
    EXPECT_DOUBLE_EQ(sheet->zoom(), 5);
    sheet->gestureStarted(QPointF(0, 0));
    sheet->gestureMoved(QPointF(0, 0), 0.1);
    EXPECT_DOUBLE_EQ(sheet->zoom(), 1);
    sheet->scrolled(-100);
    EXPECT_NEAR(sheet->zoom(), 1.2, 1e-9);
    sheet->scrolled(100);
    EXPECT_NEAR(sheet->zoom(), 1.0, 1e-9);

    // A narrower frame brings a zoomed, moved framing back within the new limits.
    sheet->setZoom(2);
    sheet->gestureStarted(QPointF(0, 0));
    sheet->gestureMoved(QPointF(0, 1000), 1);
    const qreal wide = std::abs(sheet->offset().y());
    sheet->setFrameSide(180);
    EXPECT_LT(std::abs(sheet->offset().y()), wide);
    // Clamping once more changes nothing, which shows that the sheet already holds a framing
    // within the new limits.
    EXPECT_EQ(clampCrop(sheet->crop(), QSizeF(2000, 1000), 180), sheet->crop());
}

TEST(PictureCropSheet, DoubleTapsStepTheZoom)
{
    // A step adds 0.8, and one that would go too far returns to 1 instead: 2.6 would become 3.4
    // and 2.8 would become 3.6. Both rows end at 1, as the check of the offset after the loop
    // requires.
    const struct
    {
        qreal from;
        QList<qreal> steps;
    } cases[] = { { 1.0, { 1.8, 2.6, 1.0 } }, { 2.0, { 2.8, 1.0 } } };
    for (const auto &c : cases) {
        // Starts off centre, so the return to a zero offset can be seen.
        PictureCrop crop { QPointF(10, 0), c.from, 0 };
        for (const qreal expected : c.steps) {
            crop = stepZoom(crop);
            EXPECT_NEAR(crop.zoom, expected, 1e-9) << "from " << c.from;
        }
        EXPECT_EQ(crop.offset, QPointF()) << "back at 1 the picture is centred";
    }
}

TEST(PictureCropSheet, TheCutOutIsAlways512Square)
{
    // One picture is larger than 512 on both sides and the other smaller, so both shrinking and
    // enlarging are covered.
    for (const QSize size : { QSize(3000, 1200), QSize(40, 90) }) {
        auto sheet = cropSheet(pngOf(size.width(), size.height()));
        ASSERT_TRUE(sheet->decoded());
        sheet->setFrameSide(200);
        // Attached before saving so that the answer cannot be missed; it may come only after save
        // has returned.
        QSignalSpy answered(sheet.get(), &PictureCropSheetState::answered);
        sheet->save();
        ASSERT_TRUE(waitUntil([&] { return answered.count() == 1; }, 5000));
        EXPECT_EQ(QImage::fromData(answered.first().first().toByteArray()).size(), QSize(512, 512));
    }
}

// Bytes that are no picture, nothing at all, and a picture past the decoder's allocation limit.
TEST(PictureCropSheet, UnreadablePicturesOnlyLetTheUserCancel)
{
    // At one bit per pixel the image takes 32 MB here, 16000 x 16000 / 8, but at 32 bits per pixel
    // it would need about 1 GB.
    QImage huge(16000, 16000, QImage::Format_Mono);
    huge.fill(0);
    QByteArray hugePng;
    QBuffer buffer(&hugePng);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(huge.save(&buffer, "PNG"));
    for (const QByteArray &bytes : { QByteArray("plain words"), QByteArray(), hugePng }) {
        auto sheet = cropSheet(bytes);
        ASSERT_TRUE(sheet->unreadable());
        QSignalSpy answered(sheet.get(), &PictureCropSheetState::answered);
        // Saving and turning must do nothing on an unreadable picture. The single answer counted
        // below belongs to cancel, and its empty bytes mean that no picture was chosen.
        sheet->save();
        sheet->turnLeft();
        EXPECT_EQ(sheet->quarterTurns(), 0);
        sheet->cancel();
        ASSERT_EQ(answered.count(), 1);
        EXPECT_TRUE(answered.first().first().toByteArray().isEmpty());
    }
}

// Blanks at the ends are dropped before counting, so " A " is one letter and too short, while 60
// letters with blanks around them still pass. Length is counted in UTF-16 units, from 2 to 60.
TEST(AboutYouSheet, TheNameCheck)
{
    const struct
    {
        QString name;
        QString error;
    } cases[] = {
        { " A ", "A name needs at least two letters." }, { "", "A name needs at least two letters." }, { "Al", "" },
        { QString(60, 'x'), "" }, { QString(61, 'x'), "That name is too long." }, { "  " + QString(60, 'x') + "  ", "" },
        { "Ol<ive", "A name cannot contain < or >." }, { "\U0001F600", "" }, // two UTF-16 units
    };
    for (const auto &c : cases)
        EXPECT_EQ(wrongWithTheName(c.name), c.error) << c.name.toStdString();
}

TEST(AboutYouSheet, TheNoteUnderTheAboutField)
{
    AvatarChoices situation;
    EXPECT_EQ(aboutYouBioNote(std::nullopt).text, QString());
    EXPECT_EQ(aboutYouBioNote(situation).text, QString());
    // With review on and the other fields untouched, the note mentions the name too, because
    // changing it is allowed by default. Taking that right away shortens the sentence.
    situation.bioReviewRequired = true;
    EXPECT_EQ(aboutYouBioNote(situation).text,
        QStringLiteral("An operator reads this before your colleagues do, and looks at a new name as well."));
    situation.mayChangeName = false;
    EXPECT_EQ(aboutYouBioNote(situation).text, QStringLiteral("An operator reads this before your colleagues do."));
    // A message already present replaces the general review sentence, and is also shown in
    // preference to the waiting text set beside it.
    situation.bioMessage = QStringLiteral("Waiting for review.");
    situation.bioWaitingText = QStringLiteral("Gate two");
    const AboutYouNote waiting = aboutYouBioNote(situation);
    EXPECT_EQ(waiting.text, QStringLiteral("Waiting for review."));
    EXPECT_TRUE(waiting.waiting);
    EXPECT_EQ(aboutYouBioOffNote(true),
        QStringLiteral("An operator has turned this off here, so there is nothing to write. Your name is still yours to change."));
}

TEST(AvatarChoiceSheet, LookingAtOwnPicturesSkipsThoseWithoutAnAddress)
{
    MyPicture first;
    first.id = 1;
    MyPicture second;
    second.id = 2;
    second.state = QStringLiteral("pending");
    MyPicture third;
    third.id = 3;
    third.state = QStringLiteral("rejected");
    const QList<MyPicture> pictures { first, second, third };
    // Picture 1 is left out here, so it is skipped when browsing and cannot be opened itself.
    const QHash<qint64, QString> addresses { { 2, QStringLiteral("https://p/2") }, { 3, QStringLiteral("https://p/3") } };

    const auto look = lookAtOwnPicture(pictures, addresses, 2);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->addresses, QStringList({ "https://p/2", "https://p/3" }));
    // The start counts within the addresses kept, not the pictures given: picture 2 is second in
    // the list but first among those with an address.
    EXPECT_EQ(look->start, 0);
    EXPECT_EQ(look->subtitle, QStringLiteral("Waiting for an operator"));
    EXPECT_EQ(lookAtOwnPicture(pictures, addresses, 3)->subtitle, QStringLiteral("Not accepted"));
    EXPECT_FALSE(lookAtOwnPicture(pictures, addresses, 1)) << "a picture without an address opens nothing";
}

} // namespace
