/*
 * These tests cover the picture a user keeps on this device: which source is drawn, how it is
 * stored per account, and what is uploaded. Stored values live in preferences under keys derived
 * from the active account, while cropped pictures are files whose paths those values hold. Keeping
 * a new picture or a preset therefore has to change the values and remove the old file together.
 * The last tests check the JPEG made for upload and the words shown for each upload outcome.
 */
#include "core/profile/own_picture.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/profile/customer_profile_service.h"

#include "active_server_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// Encodes an image in memory: the buffer writes straight into bytes, which is then returned as a
// complete PNG.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class OwnPicture : public zelmor::testing::ActiveServerFixture
{
protected:
    void SetUp() override
    {
        // Test mode sends QStandardPaths to separate test locations, so picture files do not land
        // among the real user's data.
        QStandardPaths::setTestModeEnabled(true);
        ActiveServerFixture::SetUp();
        use(QStringLiteral("a"));
    }
    // Makes the given account the active one on srv-1. From then on the same plain key names lead
    // to that account's values.
    void use(const QString &account)
    {
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, QStringLiteral("srv-1"), account));
    }
    // The full key is worked out at each call, so the answer follows whichever account is active
    // at that moment.
    std::optional<QString> mine(const QString &key) const { return prefs.getStringValue(OwnPictureKeys::mine(prefs, key)); }
    QTemporaryDir files;
};

// Which picture the card draws while the server's is not there.
TEST_F(OwnPicture, TheSourceOnThisDeviceGoesFileBytesPresetInitial)
{
    using Kind = OwnPictureSource::Kind;
    const QString file = files.filePath(QStringLiteral("me.png"));
    QImage(8, 8, QImage::Format_RGB32).save(file);
    const QString fileUrl = QUrl::fromLocalFile(file).toString();
    // The encoded word is no image, yet it passes as bytes: the choice of source checks only that
    // the text is base64.
    const QString goodBytes = QString::fromLatin1(QByteArray("picture").toBase64());
    // Each row takes away the better source to reach the next one. The scale is held between 1 and
    // 3, so 5 gives 3 and 0.5 gives 1. The last number wraps at four: 6 comes out as 2. Blanks
    // around a path or preset are trimmed, and a blank preset counts as none.
    const struct
    {
        const char *what;
        OwnPictureKept kept;
        OwnPictureSource expected;
    } cases[] = {
        { "a file, scale 5 drawn at 3", { file, goodBytes, "oak", 5.0, 1 }, { Kind::file, fileUrl, 3.0, 1 } },
        { "a file, scale 0.5 drawn at 1", { " " + file + " ", {}, {}, 0.5, 6 }, { Kind::file, fileUrl, 1.0, 2 } },
        { "a file that is gone: the bytes", { files.filePath("gone.png"), goodBytes, "oak", 1, 0 },
            { Kind::bytes, "data:image/png;base64," + goodBytes, 1.0, 0 } },
        { "bytes that are not base64: the preset", { {}, "%%not base64%%", " oak ", 1, 0 }, { Kind::preset, "oak", 1.0, 0 } },
        { "nothing: the initial", { {}, {}, " ", 1, 0 }, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ownPictureOnThisDevice(c.kept), c.expected) << c.what;
}

// Each account keeps its own picture: the next user of the computer does not see it.
TEST_F(OwnPicture, AKeptPictureBelongsToTheAccountAndReplacesItsOlderFile)
{
    // A preset is stored first so that keeping a picture has something to clear. Only one of the
    // two may remain.
    runUntilDone(keepOwnPreset(prefs, QStringLiteral("oak")));
    runUntilDone(keepOwnPicture(prefs, png(QImage(4, 4, QImage::Format_RGB32)), 1000));
    const QString first = mine(OwnPictureKeys::path).value_or(QString());
    ASSERT_TRUE(QFile::exists(first));
    // The number passed in becomes part of the file name, so the later call with 2000 writes a new
    // file and does not overwrite this one.
    EXPECT_TRUE(first.endsWith(QLatin1String("/profile_avatar_1000.png")));
    EXPECT_FALSE(mine(OwnPictureKeys::preset));
    EXPECT_EQ(prefs.getDoubleValue(OwnPictureKeys::mine(prefs, OwnPictureKeys::scale)), 1.0);

    use(QStringLiteral("b"));
    EXPECT_EQ(OwnPictureKept::read(prefs).path, QString()) << "another account sees nothing of it";
    EXPECT_EQ(ownPictureOnThisDevice(OwnPictureKept::read(prefs)).kind, OwnPictureSource::Kind::initial);

    use(QStringLiteral("a"));
    runUntilDone(keepOwnPicture(prefs, png(QImage(4, 4, QImage::Format_RGB32)), 2000));
    const QString second = mine(OwnPictureKeys::path).value_or(QString());
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFile::exists(first)) << "a new crop removes the file it replaces";
    EXPECT_TRUE(QFile::exists(second));

    runUntilDone(keepOwnPreset(prefs, QStringLiteral("ember")));
    EXPECT_FALSE(QFile::exists(second)) << "a preset removes the file too";
    EXPECT_FALSE(mine(OwnPictureKeys::path));
    EXPECT_EQ(mine(OwnPictureKeys::preset), QStringLiteral("ember"));

    // Forgetting takes a scope id made from server and account, not simply the active account.
    runUntilDone(forgetOwnPictureOf(prefs, CustomerAccountScope::scopeId(QStringLiteral("srv-1"), QStringLiteral("a"))));
    EXPECT_FALSE(mine(OwnPictureKeys::preset));
}

TEST_F(OwnPicture, OnlyFilesThisDeviceWroteAreRemoved)
{
    // The name fits the pattern of the device's own files but the folder does not. A matching name
    // is not enough for deletion, though the stored path is still cleared.
    const QString elsewhere = files.filePath(QStringLiteral("profile_avatar_5.png"));
    QFile(elsewhere).open(QIODevice::WriteOnly);
    runUntilDone(prefs.setStringValue(OwnPictureKeys::mine(prefs, OwnPictureKeys::path), elsewhere));
    runUntilDone(forgetOwnPictureFile(prefs));
    EXPECT_FALSE(mine(OwnPictureKeys::path));
    EXPECT_TRUE(QFile::exists(elsewhere)) << "a stored path outside the own folder names no file to delete";
}

// The cut-out is a PNG with clear corners; what is sent must be the JPEG it is called.
TEST_F(OwnPicture, TheUploadIsAnOpaqueJpeg)
{
    // A red square of 200 by 200 pixels, from 156 to 355 each way, sits in the middle, so pixel
    // (2, 2) is clear and (256, 256) is red.
    QImage cut(512, 512, QImage::Format_ARGB32);
    cut.fill(Qt::transparent);
    for (int y = 156; y < 356; ++y)
        for (int x = 156; x < 356; ++x)
            cut.setPixelColor(x, y, QColor(200, 30, 30));
    const auto jpeg = runUntilDone(ownPictureJpeg(png(cut)));
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8\xFF"));
    const QImage back = QImage::fromData(*jpeg, "JPEG");
    ASSERT_EQ(back.size(), QSize(512, 512));
    // JPEG is lossy, so the colours are compared with margins: white need only pass 240, and the
    // red of 200 need only pass 170.
    EXPECT_GT(back.pixelColor(2, 2).lightness(), 240) << "the clear corners become white, not black";
    EXPECT_GT(back.pixelColor(256, 256).red(), 170);

    // Bytes that do not decode, and no bytes at all, give no JPEG, so there is nothing to upload.
    EXPECT_FALSE(runUntilDone(ownPictureJpeg(QByteArray("not a picture"))));
    EXPECT_FALSE(runUntilDone(ownPictureJpeg(QByteArray())));
}

TEST_F(OwnPicture, EachUploadOutcomeHasItsWords)
{
    const QString waiting = QStringLiteral("Your picture was sent to an operator.");
    // While a sent picture is pending, the server's message wins and the caller's waiting text
    // fills in for an empty one. Once it is not pending, the message is ignored. A picture that
    // was not sent shows an error even if pending is set, unless it was refused.
    const struct
    {
        AvatarUploadOutcome outcome;
        OwnPictureToast expected;
    } cases[] = {
        { { true, true, "An operator will look.", false }, { "An operator will look.", "hourglass" } },
        { { true, true, "", false }, { waiting, "hourglass" } },
        { { true, false, "ignored", false }, { "Profile picture updated", "check" } },
        { { false, false, "", true }, { "An operator has turned off putting your own photograph up here", "lock" } },
        { { false, true, "", false }, { "Could not upload the picture", "error" } },
    };
    for (const auto &c : cases) {
        const OwnPictureToast toast = uploadToast(c.outcome, waiting);
        EXPECT_EQ(toast.text, c.expected.text);
        EXPECT_EQ(toast.icon, c.expected.icon);
    }
}

} // namespace
