// The photo options sheet's words for each set of rights, the timer choices, the waits after the
// server asks for a moment, which names count as pictures, and what the sheet's answer becomes.
#include "application/presentation/screens/chat/photo_send_options.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace zelmor {
namespace {

// Two rights and the number of pictures settle the whole sheet. The timer needs its right and a
// single picture; the switches need only the other right, however many pictures there are.
TEST(PhotoSendOptions, TheSheetSaysWhatTheRightsAllow)
{
    struct Case
    {
        // A count of 0 is worded like one picture, without a number; from 2 on the title carries
        // the number and the words turn to "them".
        int count;
        bool timed, noSave;
        const char *title, *subtitle, *hint;
        bool timers;
        // Set only when the timer right is there but the number of pictures rules it out: 3
        // pictures with the right get the note, 3 without it get none.
        const char *note;
    };
    const Case cases[] = {
        { 1, true, true, "Send picture", "Set a self-destruct timer and who may capture it.", "Say something about it (optional)", true,
            "" },
        { 1, false, true, "Send picture", "Say who may capture it and who may save it.", "Say something about it (optional)", false, "" },
        { 1, true, false, "Send picture", "Set a self-destruct timer.", "Say something about it (optional)", true, "" },
        { 0, false, false, "Send picture", "Say something about it.", "Say something about it (optional)", false, "" },
        { 2, true, true, "Send 2 pictures", "Say who may capture them and who may save them.", "Say something about them (optional)", false,
            "A timer is for one picture at a time. Send one on its own to give it one." },
        { 12, false, true, "Send 12 pictures", "Say who may capture them and who may save them.", "Say something about them (optional)",
            false, "" },
        { 3, true, false, "Send 3 pictures", "Say something about them.", "Say something about them (optional)", false,
            "A timer is for one picture at a time. Send one on its own to give it one." },
        { 3, false, false, "Send 3 pictures", "Say something about them.", "Say something about them (optional)", false, "" },
    };
    for (const Case &c : cases) {
        // The cases have no names, so a failure is told by its three inputs.
        SCOPED_TRACE(testing::Message() << c.count << " timed " << c.timed << " noSave " << c.noSave);
        const QVariantMap sheet = photos::sheetFor(c.count, c.timed, c.noSave);
        EXPECT_EQ(sheet.value("title").toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(sheet.value("subtitle").toString(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(sheet.value("hint").toString(), QString::fromUtf8(c.hint));
        EXPECT_EQ(sheet.value("showTimers").toBool(), c.timers);
        // The list itself must be empty when timers are not shown, so a sheet that looks only at
        // the list offers none either.
        EXPECT_EQ(sheet.value("timers").toList().isEmpty(), !c.timers);
        EXPECT_EQ(sheet.value("timerNote").toString(), QString::fromUtf8(c.note));
        EXPECT_EQ(sheet.value("showSwitches").toBool(), c.noSave);
    }
}

TEST(PhotoSendOptions, FiveTimersAndTheButtonThatNamesThem)
{
    QStringList labels;
    QList<int> seconds;
    // One picture with the timer right, as the list is empty otherwise.
    for (const QVariant &timer : photos::sheetFor(1, true, false).value("timers").toList()) {
        labels << timer.toMap().value("label").toString();
        seconds << timer.toMap().value("seconds").toInt();
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(labels, (QStringList { "Permanent", "10s", "30s", "1 min", "5 min" }));
    // Zero seconds stands for no timer, which is why the button for 0 is plain "Send picture".
    EXPECT_EQ(seconds, (QList<int> { 0, 10, 30, 60, 300 }));
    EXPECT_EQ(photos::sendButton(1, 0), QStringLiteral("Send picture"));
    EXPECT_EQ(photos::sendButton(1, 10), QStringLiteral("Send timed picture"));
    // Ten seconds are passed but not named, because more than one picture cannot have a timer.
    EXPECT_EQ(photos::sendButton(2, 10), QStringLiteral("Send 2 pictures"));
}

TEST(PhotoSendOptions, TheSheetsAnswerKeepsATimerForOnePictureOnly)
{
    // One answer is read for one picture and then for two, so the number of pictures alone makes
    // the difference. The spaces round the caption are there to be trimmed.
    const QVariantMap answer { { "timerSeconds", 30 }, { "allowScreenshots", false }, { "allowSaving", false }, { "caption", "  hi  " } };
    const PhotoSendOptions one = PhotoSendOptions::fromSheet(answer, 1);
    EXPECT_EQ(one.timerSeconds, 30);
    EXPECT_FALSE(one.allowScreenshots);
    EXPECT_FALSE(one.allowSaving);
    EXPECT_EQ(one.caption, QStringLiteral("hi"));
    EXPECT_EQ(PhotoSendOptions::fromSheet(answer, 2).timerSeconds, 0);
    // Gives back changed options and leaves the original as it was; one is const.
    EXPECT_EQ(one.withoutATimer().timerSeconds, 0);
    const PhotoSendOptions bare = PhotoSendOptions::fromSheet({}, 1);
    EXPECT_TRUE(bare.allowScreenshots && bare.allowSaving) << "switches not shown allow both";
    // A caption keeps at most 400 characters; of these 500 the last 100 are dropped.
    EXPECT_EQ(PhotoSendOptions::fromSheet({ { "caption", QString(500, 'x') } }, 1).caption.size(), 400);
}

TEST(PhotoSendOptions, RetryWaits)
{
    // A wait of zero or less is no use and becomes 4 seconds, 1 to 20 are taken as named, and
    // longer ones are held to 20, so 60 waits 20.
    const std::pair<int, int> cases[] = { { -3, 4 }, { 0, 4 }, { 1, 1 }, { 7, 7 }, { 20, 20 }, { 60, 20 } };
    for (const auto &[named, wait] : cases)
        EXPECT_EQ(photos::retryWaitSeconds(named), wait) << named;
}

TEST(PhotoSendOptions, WhichEndingsArePictures)
{
    // Only what follows the last dot counts, in any letter case: "archive.jpg.mov" is a film, not
    // a picture. A name without a dot, or with nothing after it, has no ending and is no picture.
    const std::pair<const char *, bool> cases[] = { { "photo.JPG", true }, { "a.jpeg", true }, { "b.Png", true }, { "c.gif", true },
        { "d.webp", true }, { "e.bmp", true }, { "f.HEIC", true }, { "g.heif", true }, { "clip.mov", false }, { "clip.mp4", false },
        { "noending", false }, { "archive.jpg.mov", false }, { "trailing.", false } };
    for (const auto &[name, picture] : cases)
        EXPECT_EQ(photos::looksLikeImage(photos::endingOf(QString::fromUtf8(name))), picture) << name;
}

// The shape is width divided by height, so a wide picture is above 1 and a tall one below. Bytes
// that cannot be read give 1.0, a square, so a caller always has a number it can divide by.
TEST(PhotoSendOptions, TheShapeOfAPicture)
{
    const auto encoded = [](int w, int h, const char *format) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The buffer has to be open for writing before the image is saved into it. If a format
        // could not be written the bytes would stay empty and the shape would come out as 1.0,
        // failing the checks below.
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    EXPECT_DOUBLE_EQ(photos::shapeOfPicture(encoded(400, 300, "JPEG")), 400.0 / 300.0);
    EXPECT_DOUBLE_EQ(photos::shapeOfPicture(encoded(90, 180, "PNG")), 0.5);
    // No header reader for this format: the shape comes from a small decode.
    const double decoded = photos::shapeOfPicture(encoded(300, 100, "PPM"));
    // A small decode rounds the sides to whole pixels, so the ratio of 300 to 100 may be slightly
    // off; shapes read from a header are compared exactly.
    EXPECT_NEAR(decoded, 3.0, 0.05);
    EXPECT_DOUBLE_EQ(photos::shapeOfPicture({}), 1.0);
    EXPECT_DOUBLE_EQ(photos::shapeOfPicture("not a picture"), 1.0);
}

} // namespace
} // namespace zelmor
