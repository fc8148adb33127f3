// The own picture and the profile sheets in the real program against the simulated panel: a
// ready-made picture, an own picture picked, cropped, kept and uploaded (with and without review),
// pictures that cannot be read, and the about-you sheet.
#include "signed_in_app_fixture.h"

#include "application/presentation/screens/ptt/me_tab_controller.h"
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/settings/sheets/about_you_sheet_state.h"
#include "application/presentation/screens/settings/sheets/avatar_choice_sheet_state.h"
#include "application/presentation/screens/settings/sheets/picture_crop_sheet_state.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/live_state/account_live_link.h"
#include "core/profile/customer_profile_service.h"
#include "core/profile/own_picture.h"
#include "core/ptt/ptt_session_keys.h"

#include "bench_figures.h"
#include "camera_photo.h"
#include "core/media/picture_crop.h"
#include "panel_fixture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;

namespace {

// Drives the signed-in program through its window by object name and checks both ends of a change:
// the stored preferences through kept() and the simulated panel through profileState(). The
// helpers name the login "operator", so a test has to sign in as that user for the two ends to be
// about the same account.
class OwnPictureComposition : public zt::SignedInAppTest
{
protected:
    // Taps as soon as the item is found, without waiting for it to come to rest; use
    // tapWhenStill() for something that slides or fades in. A failed ASSERT in here ends only this
    // helper, and the calling test runs on to its next line.
    void tap(const QString &name)
    {
        QQuickItem *item = waitFor(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        zt::click(window.window, item);
    }
    // Asks the panel anew on each call, so it can stand inside a waitUntil() predicate and see a
    // change that arrives late.
    static QJsonObject profileState()
    {
        return zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/profile/state"), { { "login", "operator" } })).toObject();
    }
    static void rules(const QJsonObject &rules)
    {
        // The argument is copied so that the login can be added; insert() replaces a "login" the
        // caller may have put in.
        QJsonObject body = rules;
        body.insert(QStringLiteral("login"), QStringLiteral("operator"));
        zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/profile/rules"), body));
    }
    // Reads through OwnPictureKeys::mine(), so whatever a test seeds has to be stored under the
    // key mine() gives, not under the bare one. An empty optional means nothing is stored, which
    // the tests use to prove that a value was removed.
    static std::optional<QString> kept(const QString &key) { return prefs().getStringValue(OwnPictureKeys::mine(prefs(), key)); }

    // A picture on disk: a wide one with a clear band, as PNG or JPEG.
    QString pictureFile(const QString &name, const char *format)
    {
        // Twice as wide as high, so at zoom 1 a square frame is covered exactly from top to bottom
        // and the picture can move sideways only. The band ends at row 500 of 600, which leaves
        // the lowest 100 rows transparent in a PNG; a JPEG carries no transparency.
        QImage image(1200, 600, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 1200, 500), QColor(0x2e, 0x7d, 0x32));
        painter.fillRect(QRect(500, 150, 200, 200), QColor(0xff, 0xc1, 0x07));
        // The painter has to let go of the image before it is saved.
        painter.end();
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // The file dialog's answer, as the desktop's would be (its own list cannot be driven offscreen).
    void choose(const QString &path)
    {
        QQuickItem *tab = visible(QStringLiteral("me-tab"));
        ASSERT_NE(tab, nullptr);
        // Found by name below the tab because the dialog is reached as a plain QObject, not as an
        // item that could be tapped.
        QObject *dialog = tab->findChild<QObject *>(QStringLiteral("me-picture-picker"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(zt::waitUntil([&] { return dialog->property("visible").toBool(); }, 3000)) << "the file dialog opens";
        // The file is set before "accepted" is raised, so that a handler reading selectedFile
        // finds the new path. Raising the signal by hand does not hide the dialog, hence the
        // separate close.
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
        QMetaObject::invokeMethod(dialog, "accepted");
        QMetaObject::invokeMethod(dialog, "close");
        // Until it has gone its modal shade takes the taps.
        ASSERT_TRUE(zt::waitUntil([&] { return !dialog->property("visible").toBool(); }, 3000));
        QTest::qWait(300);
    }
    // Change picture -> "Upload your own" -> the file.
    void pickOwnPicture(const QString &path)
    {
        // Walks the whole way from the Me tab on each call, so a test may pick a second file once
        // the sheets of the first are gone.
        tapWhenStill(QStringLiteral("me-change-picture"));
        tap(QStringLiteral("picture-upload"));
        choose(path);
    }
    // Uploads are what the panel received, with file name and content type; the pictures below are
    // what it holds for the user, with id, state and which one is showing. Deleting a picture
    // shortens the second list, so the two counts need not agree.
    static QJsonArray uploads() { return profileState().value(QStringLiteral("uploads")).toArray(); }
    static QJsonArray panelPictures() { return profileState().value(QStringLiteral("pictures")).toArray(); }
    // Goes by position in the panel's list. A position past the end gives 0 instead of a failure,
    // so check the size of the list first.
    static qint64 pictureId(int at) { return panelPictures().at(at).toObject().value(QStringLiteral("id")).toInteger(); }
    // Uploads straight through the profile service, as an earlier session of this user would have.
    static void uploadEarlier()
    {
        // A small plain JPEG made in memory is enough here, since neither the file dialog nor the
        // crop sheet takes part.
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(QColor(0x8d, 0x6e, 0x63));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPEG"));
        CustomerProfileService service(prefs());
        // An upload that waits for review counts as sent too: the choice sheet test calls this
        // with picture_review on and expects it to pass.
        ASSERT_TRUE(zt::runUntilDone(service.uploadAvatarForOutcome(jpeg)).sent);
    }
    // Waits for the menu entry or dialog button and taps it.
    void tapWhenStill(const QString &name)
    {
        QQuickItem *item = waitFor(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // The click goes to where the item is at that moment, so a sheet still sliding in would
        // have moved it away from under the pointer.
        ASSERT_TRUE(standsStill(item)) << name.toStdString();
        zt::click(window.window, item);
    }
    // The colour drawn a few points inside the item's leading edge, on its middle line.
    QColor drawnInside(QQuickItem *item)
    {
        // Scene positions are in points and the grabbed image is in pixels, so both coordinates
        // are multiplied by the device pixel ratio: at ratio 2 the point (20, 50) is read at pixel
        // (40, 100). The item must already stand still, or the pixel belongs to something else.
        const QPointF at = item->mapToScene(QPointF(8, item->height() / 2));
        const QImage image = window.window->grabWindow();
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
    }
    static bool near(const QColor &a, const QColor &b)
    {
        // Each channel may differ by up to 6 of 255, which absorbs small rounding in drawing: 100
        // against 106 passes, 100 against 107 does not. Alpha is not compared.
        return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
    }

    // Made anew for each test and removed with it, so two tests can both write a "wide.png"
    // without meeting.
    QTemporaryDir files;
};

// Follows a preset from the sheet to four places: the toast, the stored key, the panel's choice
// and the card. The stored key and the panel are read at once after the toast, so both have to be
// settled by the time it shows.
TEST_F(OwnPictureComposition, AReadyMadePictureIsKeptAndShownOnTheCard)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);
    // The starting point: with nothing stored the card falls back to the initial, so the "preset"
    // expected later comes from this test's tap.
    EXPECT_EQ(me->keptKind(), QStringLiteral("initial"));

    tapWhenStill(QStringLiteral("me-change-picture"));
    ASSERT_NE(waitFor(QStringLiteral("picture-preset-oak")), nullptr) << "the presets come from the panel";
    ASSERT_NE(visible(QStringLiteral("picture-who-can-see")), nullptr);
    QTest::qWait(300);
    shoot(QStringLiteral("own-picture-choice-sheet"));
    // From 600 wide it is a dialog.
    window.window->resize(700, 860);
    QTest::qWait(300);
    shoot(QStringLiteral("own-picture-choice-dialog"));
    // Back to the narrow width, with a pause for the layout to follow, because the next tap goes
    // to a position in the window.
    window.window->resize(420, 860);
    QTest::qWait(300);
    tap(QStringLiteral("picture-preset-oak"));

    EXPECT_TRUE(toastShown(QStringLiteral("Profile picture updated")));
    EXPECT_EQ(kept(OwnPictureKeys::preset), QStringLiteral("oak"));
    EXPECT_EQ(profileState().value(QStringLiteral("chosen_preset")).toString(), QStringLiteral("oak"));
    // Kind and source are checked in one predicate, so the wait ends only when the card has both
    // from the same moment.
    EXPECT_TRUE(zt::waitUntil(
        [&] { return me->keptKind() == QLatin1String("preset") && me->keptSource().contains(QLatin1String("avatar-preset/oak")); }, 5000))
        << me->keptKind().toStdString() << " " << me->keptSource().toStdString();
    EXPECT_TRUE(zt::waitUntil([&] { return !visible(QStringLiteral("avatar-choice-sheet")); }, 3000))
        << "an applied preset closes the sheet";
}

// Covers the path without review: pick, drag, cut out, keep on disk, upload, and then a second
// picture that takes the place of the first.
TEST_F(OwnPictureComposition, AnOwnPictureIsCutOutKeptAndSentAsARealJpeg)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);
    // Seeds a preset so that its absence after the save proves it was removed; without this the
    // later check would pass on a key that was never there.
    zt::runUntilDone(prefs().setStringValue(OwnPictureKeys::mine(prefs(), OwnPictureKeys::preset), QStringLiteral("falcon")));

    pickOwnPicture(pictureFile(QStringLiteral("wide.png"), "PNG"));
    QQuickItem *frame = waitFor(QStringLiteral("crop-frame"));
    ASSERT_NE(frame, nullptr) << "the crop sheet shows the decoded picture";
    // The item is the real frame on screen, and its sheet state gives the offset as a number, so
    // the drag can be checked without reading pixels.
    auto *framed = qobject_cast<FramedPictureItem *>(frame);
    ASSERT_NE(framed, nullptr);
    PictureCropSheetState *sheet = framed->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->actionLabel(), QStringLiteral("Save"));
    // A drag of the real frame moves the picture sideways only: at zoom 1 it just covers the frame
    // vertically.
    const QPoint centre = frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2)).toPoint();
    QTest::mousePress(window.window, Qt::LeftButton, {}, centre);
    // Ten moves of 8 points on both axes end 80 points to the right and 80 down. The downward part
    // is there on purpose: a zero y offset afterwards shows the limit at work and not a drag that
    // had no height.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window.window, centre + QPoint(step * 8, step * 8), 10);
    QTest::mouseRelease(window.window, Qt::LeftButton, {}, centre + QPoint(80, 80));
    // Asks for more than 20 of the 80 points only, so the check does not hang on how much of the
    // movement is spent before the picture starts to follow.
    EXPECT_GT(sheet->offset().x(), 20);
    EXPECT_EQ(sheet->offset().y(), 0);
    shoot(QStringLiteral("own-picture-crop-sheet"));
    // From 600 wide it is a dialog.
    window.window->resize(700, 860);
    QTest::qWait(300);
    shoot(QStringLiteral("own-picture-crop-dialog"));
    window.window->resize(420, 860);
    QTest::qWait(300);
    tap(QStringLiteral("crop-save"));

    EXPECT_TRUE(toastShown(QStringLiteral("Profile picture updated"), 10000));
    const QString path = kept(OwnPictureKeys::path).value_or(QString());
    // Fatal, because the path is used below to read the file and later to prove that it is gone.
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QImage(path).size(), QSize(512, 512)) << "the cut-out is kept as it was cut";
    EXPECT_FALSE(kept(OwnPictureKeys::preset)) << "an own picture replaces the preset";
    EXPECT_FALSE(kept(OwnPictureKeys::bytes));
    EXPECT_EQ(me->keptKind(), QStringLiteral("file"));
    const QJsonObject upload = uploads().last().toObject();
    EXPECT_EQ(upload.value(QStringLiteral("filename")).toString(), QStringLiteral("avatar.jpg"));
    EXPECT_EQ(upload.value(QStringLiteral("content_type")).toString(), QStringLiteral("image/jpeg"));
    EXPECT_TRUE(upload.value(QStringLiteral("jpeg")).toBool()) << "the bytes sent are a JPEG, as they say";
    const QJsonArray pictures = profileState().value(QStringLiteral("pictures")).toArray();
    ASSERT_EQ(pictures.size(), 1);
    // With no review asked for, the uploaded picture is in use at once; the review test expects
    // this only after the approval.
    EXPECT_TRUE(pictures.first().toObject().value(QStringLiteral("showing")).toBool());

    // The panel serves it back at the own avatar address.
    ASSERT_TRUE(zt::waitUntil([&] { return !me->avatarAddress().isEmpty(); }, 5000));

    // A second crop, from a JPEG, replaces the file: the first one does not stay behind.
    QTest::qWait(20);
    // The same pixels as a JPEG this time, so the second run takes a source format without
    // transparency through the same steps.
    pickOwnPicture(pictureFile(QStringLiteral("photo.jpg"), "JPEG"));
    ASSERT_NE(waitFor(QStringLiteral("crop-frame")), nullptr);
    tap(QStringLiteral("crop-save"));
    // A missing value falls back to the old path and so counts as "not changed yet"; only a new
    // stored path ends the wait. A moment with no path stored is therefore not mistaken for the
    // replacement.
    ASSERT_TRUE(zt::waitUntil([&] { return kept(OwnPictureKeys::path).value_or(path) != path; }, 10000));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(*kept(OwnPictureKeys::path)));
    // Polled separately, since the new path being stored does not say that the panel has the
    // second upload already.
    EXPECT_TRUE(zt::waitUntil([] { return uploads().size() == 2; }, 5000));
}

// With review on, the device must give up its own copy and wait, and the operator's approval has
// to reach the open card without the user doing anything.
TEST_F(OwnPictureComposition, WithReviewTheUploadWaitsAndTheApprovalReachesTheCard)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // The approval at the end is told to the card over this link, so it has to be up before
    // anything is decided.
    ASSERT_TRUE(zt::waitUntil([] { return AccountLiveLink::instance().isConnected(); }, 10000));
    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);
    // Set before the crop sheet opens, because the label of its button depends on the rule: "Send
    // for checking" here, "Save" in the test without review.
    rules({ { "picture_review", true } });
    // An earlier picture of this device's, which the waiting upload takes away.
    zt::runUntilDone(keepOwnPicture(prefs(), QByteArray("earlier"), 1000));
    // The file is asserted to exist now, so that its absence after the upload means it was
    // deleted.
    const QString earlier = kept(OwnPictureKeys::path).value_or(QString());
    ASSERT_TRUE(QFile::exists(earlier));

    pickOwnPicture(pictureFile(QStringLiteral("wide.png"), "PNG"));
    QQuickItem *save = waitFor(QStringLiteral("crop-save"));
    ASSERT_NE(save, nullptr);
    // Waits until the button is enabled before its label is read and it is clicked; a disabled
    // button would swallow the click.
    ASSERT_TRUE(zt::waitUntil([&] { return save->isEnabled(); }, 5000));
    EXPECT_EQ(save->property("text").toString(), QStringLiteral("Send for checking"));
    zt::click(window.window, save);

    EXPECT_TRUE(toastShown(QStringLiteral("Your picture waits for an operator."), 10000));
    EXPECT_FALSE(kept(OwnPictureKeys::path)) << "nothing is kept while an operator looks";
    EXPECT_FALSE(QFile::exists(earlier));
    EXPECT_EQ(uploads().size(), 1);

    // The choice sheet tells that one waits.
    tapWhenStill(QStringLiteral("me-change-picture"));
    QQuickItem *note = waitFor(QStringLiteral("picture-note"));
    ASSERT_NE(note, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("picture-reviewed")), nullptr);
    QTest::qWait(300);
    shoot(QStringLiteral("own-picture-choice-pending"));
    tap(QStringLiteral("picture-close"));
    // The sheet is closed before the decision, so the change seen below is the card's own and not
    // something a closing sheet caused.
    ASSERT_TRUE(zt::waitUntil([&] { return !visible(QStringLiteral("avatar-choice-sheet")); }, 3000));

    // Set up before the decision is sent, so a reload that comes quickly is not missed. The check
    // asks for more than none, as further reloads do no harm.
    QSignalSpy reloads(me, &MeTabController::pictureChanged);
    zt::runUntilDone(PanelFixture::control(
        "POST", QStringLiteral("/profile/decide"), { { "login", "operator" }, { "what", "picture" }, { "approve", true } }));
    EXPECT_TRUE(zt::waitUntil([&] { return reloads.count() > 0; }, 8000)) << "live:account-changed reloads the card";
    EXPECT_TRUE(profileState().value(QStringLiteral("pictures")).toArray().first().toObject().value(QStringLiteral("showing")).toBool());
}

// Two kinds of bad file fail at different places: an empty one is refused with a toast, while one
// with bytes that are no picture gets as far as the crop sheet, which then offers no save. Both
// carry a .png name, so the ending alone does not decide.
TEST_F(OwnPictureComposition, PicturesThatCannotBeReadStoreNothing)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    ASSERT_NE(openMeTab(), nullptr);

    const QString empty = files.filePath(QStringLiteral("empty.png"));
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement, leaving zero bytes on disk.
    QFile(empty).open(QIODevice::WriteOnly);
    pickOwnPicture(empty);
    EXPECT_TRUE(toastShown(QStringLiteral("Could not read the selected picture")));

    const QString text = files.filePath(QStringLiteral("notes.png"));
    {
        // The block closes the file, and so writes its bytes out, before the program is asked to
        // read it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("these are not the pixels you are looking for");
    }
    pickOwnPicture(text);
    ASSERT_NE(waitFor(QStringLiteral("crop-unreadable")), nullptr);
    EXPECT_FALSE(visible(QStringLiteral("crop-save"))->isEnabled());
    shoot(QStringLiteral("own-picture-crop-unreadable"));
    tap(QStringLiteral("crop-cancel"));
    ASSERT_TRUE(zt::waitUntil([&] { return !visible(QStringLiteral("picture-crop-sheet")); }, 3000));
    // Checked on both ends after the sheet has gone: neither a path nor bytes on the device, and
    // no upload at the panel.
    EXPECT_FALSE(kept(OwnPictureKeys::path));
    EXPECT_FALSE(kept(OwnPictureKeys::bytes));
    EXPECT_TRUE(uploads().isEmpty());
}

// Goes through three saves: one the sheet answers with an error, one where name and bio are both
// taken, and one where the server takes the name and refuses the bio.
TEST_F(OwnPictureComposition, TheAboutYouSheetSavesAndANameGoesThroughWhenTheBioIsRefused)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);

    tap(QStringLiteral("me-edit-about"));
    QQuickItem *name = waitFor(QStringLiteral("about-name"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("about-bio")), nullptr);
    name->setProperty("text", QStringLiteral("A"));
    // Setting "text" from code does not raise textEdited, which Qt Quick keeps for typing, so it
    // is raised by hand for the sheet to notice the new name.
    QMetaObject::invokeMethod(name, "textEdited");
    tap(QStringLiteral("about-save"));
    QQuickItem *error = waitFor(QStringLiteral("about-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->property("text").toString().contains(QLatin1String("A name needs at least two letters.")));

    name->setProperty("text", QStringLiteral("Night Olive"));
    QMetaObject::invokeMethod(name, "textEdited");
    waitFor(QStringLiteral("about-bio"))->setProperty("text", QStringLiteral("Gate two, night shift."));
    QTest::qWait(300);
    shoot(QStringLiteral("about-you-sheet"));
    tap(QStringLiteral("about-save"));
    // The sheet closing is the sign that the save went through, so the panel and the stored name
    // can be read directly after it.
    ASSERT_TRUE(zt::waitUntil([&] { return !visible(QStringLiteral("about-you-sheet")); }, 8000));
    EXPECT_EQ(profileState().value(QStringLiteral("display_name")).toString(), QStringLiteral("Night Olive"));
    EXPECT_EQ(profileState().value(QStringLiteral("bio")).toString(), QStringLiteral("Gate two, night shift."));
    EXPECT_EQ(prefs().getStringValue(PttSessionKeys::displayName), QStringLiteral("Night Olive"));

    // Writing is turned off while the sheet is open: the name still goes through, and the card
    // follows the server although the sheet stays open with the refusal.
    tap(QStringLiteral("me-edit-about"));
    // Looked up again because the sheet was closed and reopened; the pointer from the first round
    // may no longer be the field on screen.
    name = waitFor(QStringLiteral("about-name"));
    ASSERT_NE(waitFor(QStringLiteral("about-bio")), nullptr);
    // Changed only after both fields are up, so the sheet still offers the bio and the refusal has
    // to come from the save itself. Set any earlier, the sheet could already have opened under the
    // new rule.
    rules({ { "may_write_bio", false } });
    name->setProperty("text", QStringLiteral("Day Olive"));
    QMetaObject::invokeMethod(name, "textEdited");
    waitFor(QStringLiteral("about-bio"))->setProperty("text", QStringLiteral("Gate three."));
    tap(QStringLiteral("about-save"));
    error = waitFor(QStringLiteral("about-error"));
    ASSERT_NE(error, nullptr);
    // Polls the text and not just the item, since the error line may be there before the server's
    // answer is in it.
    ASSERT_TRUE(zt::waitUntil([&] { return error->property("text").toString().contains(QLatin1String("turned off writing")); }, 5000));
    // Read without a wait: once the refusal of the bio shows, the name must already have been
    // accepted.
    EXPECT_EQ(profileState().value(QStringLiteral("display_name")).toString(), QStringLiteral("Day Olive"));
    EXPECT_TRUE(zt::waitUntil([] { return prefs().getStringValue(PttSessionKeys::displayName) == QStringLiteral("Day Olive"); }, 3000));
    EXPECT_TRUE(zt::waitUntil([&] { return me->name() == QLatin1String("Day Olive"); }, 3000));
    tap(QStringLiteral("about-cancel"));
}

TEST_F(OwnPictureComposition, TheChoiceSheetShowsDeletesLooksAtAndUnhidesOwnPictures)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);
    // Three own pictures: an older one, the one showing, and one an operator turned down; and
    // the picture hidden from everybody.
    uploadEarlier();
    // Order matters: the second upload takes over as the one showing and leaves the first as the
    // older one. Review is switched on only for the third, so that there is something to turn
    // down.
    uploadEarlier();
    rules({ { "picture_review", true } });
    uploadEarlier();
    zt::runUntilDone(PanelFixture::control(
        "POST", QStringLiteral("/profile/decide"), { { "login", "operator" }, { "what", "picture" }, { "approve", false } }));
    // Review goes off again once the decision is made, so the sheet opened below works under the
    // ordinary rule.
    rules({ { "picture_review", false } });
    CustomerProfileService service(prefs());
    ASSERT_TRUE(zt::runUntilDone(service.setPrivacy(QStringLiteral("none"))));
    ASSERT_EQ(panelPictures().size(), 3);
    const qint64 older = pictureId(0);
    const qint64 showing = pictureId(1);
    const qint64 turnedDown = pictureId(2);
    // Confirms that the panel lists pictures in the order they were uploaded, on which the three
    // ids taken by position rest.
    ASSERT_EQ(panelPictures().at(2).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("rejected"));

    tapWhenStill(QStringLiteral("me-change-picture"));
    ASSERT_NE(waitFor(QStringLiteral("picture-kept-%1").arg(turnedDown)), nullptr);
    QQuickItem *letThemSee = waitFor(QStringLiteral("picture-let-them-see"));
    ASSERT_NE(letThemSee, nullptr) << "a hidden picture offers to show it";
    QQuickItem *upload = waitFor(QStringLiteral("picture-upload"));
    ASSERT_NE(upload, nullptr);
    // The colour is read from a grab of the window, so a button still in motion would give the
    // colour of whatever lies at its old place.
    ASSERT_TRUE(standsStill(upload));
    // Compares drawn pixels, not a property of the button, so a fill that is set but not painted
    // is noticed.
    EXPECT_TRUE(near(drawnInside(upload), AppThemeBinding::instance().primary()))
        << "the upload button is filled with the primary colour: " << drawnInside(upload).name().toStdString();
    EXPECT_EQ(visible(QStringLiteral("picture-menu-%1").arg(showing))->property("text").toString(), QStringLiteral("Showing \u25BE"));
    QTest::qWait(300);
    shoot(QStringLiteral("own-picture-choice-own-pictures"));
    window.window->resize(700, 860);
    QTest::qWait(300);
    shoot(QStringLiteral("own-picture-choice-own-pictures-dialog"));
    window.window->resize(420, 860);
    QTest::qWait(300);

    // The turned-down one opens in the viewer, third of three, with its note.
    tapWhenStill(QStringLiteral("picture-look-%1").arg(turnedDown));
    QQuickItem *subtitle = waitFor(QStringLiteral("picture-viewer-subtitle"));
    ASSERT_NE(subtitle, nullptr) << "the viewer opens from the sheet";
    EXPECT_EQ(subtitle->property("text").toString(), QStringLiteral("Not accepted"));
    EXPECT_EQ(visible(QStringLiteral("picture-viewer-title"))->property("text").toString(), QStringLiteral("Your pictures"));
    EXPECT_EQ(visible(QStringLiteral("picture-viewer-counter"))->property("text").toString(), QStringLiteral("3 of 3"));
    tapWhenStill(QStringLiteral("picture-viewer-close"));
    ASSERT_TRUE(zt::waitUntil([&] { return !visible(QStringLiteral("picture-viewer-subtitle")); }, 3000));

    // A turned-down picture can only be deleted; "Keep it" sends nothing, "Delete" removes it.
    const qint64 before = lastSeq();
    tapWhenStill(QStringLiteral("picture-menu-%1").arg(turnedDown));
    // Waiting for the delete entry first shows that the menu is open; only then does the missing
    // "show" entry mean that it is not offered.
    ASSERT_NE(waitFor(QStringLiteral("picture-delete-%1").arg(turnedDown)), nullptr);
    EXPECT_EQ(visible(QStringLiteral("picture-show-%1").arg(turnedDown)), nullptr);
    tapWhenStill(QStringLiteral("picture-delete-%1").arg(turnedDown));
    QObject *dialog = visible(QStringLiteral("avatar-choice-sheet"))->findChild<QObject *>(QStringLiteral("picture-delete-dialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(zt::waitUntil([&] { return dialog->property("visible").toBool(); }, 3000)) << "Delete asks first";
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Delete this picture?"));
    tapWhenStill(QStringLiteral("picture-delete-keep"));
    ASSERT_TRUE(zt::waitUntil([&] { return !dialog->property("visible").toBool(); }, 3000));
    // Leaves time for a request to reach the panel, as an immediate look could find none simply
    // because it was still on its way.
    QTest::qWait(300);
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/customer/v1/profile/pictures/delete"), before).isEmpty()) << "Keep it sends nothing";
    tapWhenStill(QStringLiteral("picture-menu-%1").arg(turnedDown));
    tapWhenStill(QStringLiteral("picture-delete-%1").arg(turnedDown));
    tapWhenStill(QStringLiteral("picture-delete-yes"));
    // The panel is checked first and the sheet after it, because the row disappears only when the
    // sheet has loaded the list again.
    EXPECT_TRUE(zt::waitUntil([] { return panelPictures().size() == 2; }, 5000));
    EXPECT_TRUE(zt::waitUntil([&] { return !visible(QStringLiteral("picture-kept-%1").arg(turnedDown)); }, 5000))
        << "the sheet reloads without it";

    // The older one is put back in use.
    tapWhenStill(QStringLiteral("picture-menu-%1").arg(older));
    tapWhenStill(QStringLiteral("picture-show-%1").arg(older));
    // Position 0 is still the older picture, since the deleted one stood last in the list.
    EXPECT_TRUE(zt::waitUntil([&] { return panelPictures().at(0).toObject().value(QStringLiteral("showing")).toBool(); }, 5000));
    EXPECT_TRUE(zt::waitUntil(
        [&] {
            // Looked up on every try, because the reloaded list may have replaced the item; none
            // at the moment counts as "not yet". Only the start of the label is compared, as an
            // arrow follows the word.
            QQuickItem *menu = visible(QStringLiteral("picture-menu-%1").arg(older));
            return menu && menu->property("text").toString().startsWith(QLatin1String("Showing"));
        },
        5000));

    // "Let everybody here see it": the server's visibility, stored as it answered.
    tapWhenStill(QStringLiteral("picture-let-them-see"));
    EXPECT_TRUE(zt::waitUntil([] { return profileState().value(QStringLiteral("privacy")).toString() == QLatin1String("branch"); }, 5000));
    EXPECT_TRUE(zt::waitUntil([&] { return !visible(QStringLiteral("picture-let-them-see")); }, 5000));
    EXPECT_EQ(prefs().getStringValue(CustomerProfileService::avatarPrivacyKey), QStringLiteral("branch"));

    // Closing after accepted changes tells the card, without a toast.
    QSignalSpy told(&OwnProfileSignal::instance(), &OwnProfileSignal::notified);
    // The spy above is created after the changes, so what it counts begins here, with the closing
    // of the sheet.
    tap(QStringLiteral("picture-close"));
    ASSERT_TRUE(zt::waitUntil([&] { return !visible(QStringLiteral("avatar-choice-sheet")); }, 3000));
    EXPECT_TRUE(zt::waitUntil([&] { return told.count() > 0; }, 3000));
    EXPECT_FALSE(toastShown(QStringLiteral("Profile picture updated"), 500));
}

TEST_F(OwnPictureComposition, TheAboutYouSheetWithAWaitingBioAndANameSetByAnOperator)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);
    // Both rules and the waiting bio are in place before the sheet opens, so it has to show them
    // from its first load.
    rules({ { "bio_review", true }, { "may_change_name", false } });
    CustomerProfileService service(prefs());
    const QString waiting = QStringLiteral("Gate two, night shift.");
    ASSERT_TRUE(zt::runUntilDone(service.setBio(waiting)).waiting);

    tap(QStringLiteral("me-edit-about"));
    QQuickItem *bio = waitFor(QStringLiteral("about-bio"));
    ASSERT_NE(bio, nullptr);
    // The field appears before its text has been loaded, so the text is polled and not read once.
    ASSERT_TRUE(zt::waitUntil([&] { return bio->property("text").toString() == waiting; }, 5000)) << "the field shows the waiting text";
    QQuickItem *note = waitFor(QStringLiteral("about-bio-note"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->property("text").toString(), QStringLiteral("Waiting for review."));
    EXPECT_TRUE(note->property("waiting").toBool()) << "drawn with the hourglass";
    EXPECT_NE(visible(QStringLiteral("about-name-fixed")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("about-name")), nullptr) << "no name field when an operator sets the name";
    QQuickItem *save = visible(QStringLiteral("about-save"));
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(standsStill(save));
    EXPECT_TRUE(near(drawnInside(save), AppThemeBinding::instance().primary()))
        << "Save is filled with the primary colour: " << drawnInside(save).name().toStdString();
    QTest::qWait(300);
    shoot(QStringLiteral("about-you-waiting-fixed-name"));
    window.window->resize(700, 860);
    QTest::qWait(300);
    shoot(QStringLiteral("about-you-waiting-fixed-name-dialog"));
    window.window->resize(420, 860);
    QTest::qWait(300);

    // Saving the same waiting text sends nothing and closes.
    const qint64 before = lastSeq();
    // Nothing was edited, so the text in the field equals the waiting one. The requests are
    // counted only after the sheet has closed, when a save would already have been sent.
    tapWhenStill(QStringLiteral("about-save"));
    ASSERT_TRUE(zt::waitUntil([&] { return !visible(QStringLiteral("about-you-sheet")); }, 5000));
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/customer/v1/profile/bio"), before).isEmpty());
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/customer/v1/profile/name"), before).isEmpty());
}

// ---- figures ----
// Reported, never asserted: the upload of the cut-out to the panel on loopback, and the crop
// sheet's frames while a finger drags a 12 MP photograph in the real program.
class OwnPictureBench : public OwnPictureComposition
{
protected:
    // A 4000 x 3000 JPEG, as a phone's.
    QString photoFile()
    {
        const QImage image = zt::cameraPhoto();
        const QString path = files.filePath(QStringLiteral("photo.jpg"));
        EXPECT_TRUE(image.save(path, "JPEG", 85));
        return path;
    }
    static QString figures(const std::vector<double> &ms)
    {
        // The last number is how many samples were taken, so a median from very few frames can be
        // told from a solid one.
        return QStringLiteral("median %1 ms, p95 %2 ms (%3)")
            .arg(zt::percentile(ms, 0.5), 0, 'f', 1)
            .arg(zt::percentile(ms, 0.95), 0, 'f', 1)
            .arg(ms.size());
    }
};

TEST_F(OwnPictureBench, UploadOnLoopbackAndDragFrames)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    ASSERT_NE(openMeTab(), nullptr);
    const QString photo = photoFile();

    // The upload as the Me tab sends it: the cut-out's JPEG through the profile service.
    QFile source(photo);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Decoding, cutting and encoding happen once, ahead of the loop, so the times below hold the
    // upload alone.
    const QImage decoded = QImage::fromData(source.readAll());
    const auto png = cutOutSquareNow(PictureCrop { QPointF(40, 0), 1.6, 1 }, decoded, 260);
    ASSERT_TRUE(png);
    const auto jpeg = ownPictureJpegNow(*png);
    ASSERT_TRUE(jpeg);
    CustomerProfileService service(prefs());
    std::vector<double> uploads;
    // The uploads run one after another, each with a timer of its own, and nanoseconds divided by
    // 1e6 give milliseconds.
    for (int run = 0; run < 30; ++run) {
        QElapsedTimer took;
        took.start();
        const AvatarUploadOutcome outcome = zt::runUntilDone(service.uploadAvatarForOutcome(*jpeg));
        uploads.push_back(double(took.nsecsElapsed()) / 1e6);
        // A failed upload ends the test before anything is printed, so its time does not end up in
        // the figures.
        ASSERT_TRUE(outcome.sent) << "run " << run;
    }

    // A drag over the frame at 125 moves a second: the time between frames shown, and the work of
    // each frame from its synchronising to its swap.
    pickOwnPicture(photo);
    // A longer limit than elsewhere, as the photograph of 12 million pixels has to be decoded
    // before the frame appears.
    QQuickItem *frame = waitFor(QStringLiteral("crop-frame"), 20000);
    ASSERT_NE(frame, nullptr);
    auto *framed = qobject_cast<FramedPictureItem *>(frame);
    ASSERT_NE(framed, nullptr);
    ASSERT_TRUE(standsStill(frame));
    std::vector<double> intervals;
    std::vector<double> work;
    QElapsedTimer clock;
    clock.start();
    // Negative means "not seen yet", which keeps a first frame without a predecessor from adding a
    // meaningless sample.
    double synced = -1;
    double swapped = -1;
    bool dragging = false;
    // A direct connection runs the handler in the thread that emits the signal, at that moment. A
    // queued one would add the waiting time of the event loop to the measurement.
    const auto syncing = QObject::connect(
        window.window, &QQuickWindow::beforeSynchronizing, window.window, [&] { synced = double(clock.nsecsElapsed()) / 1e6; },
        Qt::DirectConnection);
    const auto shown = QObject::connect(
        window.window, &QQuickWindow::frameSwapped, window.window,
        [&] {
            // With the last swap at 95 ms, synchronising at 100 ms and this swap at 108 ms, the
            // interval is 13 ms and the work 8 ms. Frames outside the drag add no samples.
            const double now = double(clock.nsecsElapsed()) / 1e6;
            if (dragging) {
                if (swapped >= 0)
                    intervals.push_back(now - swapped);
                if (synced >= 0)
                    work.push_back(now - synced);
            }
            // Overwritten only after the interval was taken, since that needs the time of the
            // previous swap.
            swapped = now;
        },
        Qt::DirectConnection);
    const QPoint centre = frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2)).toPoint();
    // The count runs from the creation of the item, so the paints of the drag are the difference
    // between this value and the one read at the end.
    const int paintsBefore = framed->paints();
    QTest::mousePress(window.window, Qt::LeftButton, {}, centre);
    dragging = true;
    constexpr int moves = 250;
    for (int step = 1; step <= moves; ++step) {
        // Left and right over 60 points, so the picture keeps moving within its limits.
        const int dx = int(std::lround(60 * std::sin(step / 20.0)));
        // The offset follows a sine: step 31 gives 60 points to the right, step 63 is back near 0,
        // and 250 steps make about two full swings. The 8 ms wait sets the pace of 125 moves a
        // second and lets the event loop run in between.
        QTest::mouseMove(window.window, centre + QPoint(dx, 0), 0);
        QTest::qWait(8);
    }
    dragging = false;
    QTest::mouseRelease(window.window, Qt::LeftButton, {}, centre);
    // The handlers hold references to locals of this test while the window lives on, so they are
    // taken off here, which also keeps the frames of the closing sheet out.
    QObject::disconnect(syncing);
    QObject::disconnect(shown);
    // Read before the cancel, because the frame may go away together with the sheet.
    const int paints = framed->paints() - paintsBefore;
    tap(QStringLiteral("crop-cancel"));

    std::printf("[ bench ] own picture upload on loopback (%lld byte JPEG): %s\n", qlonglong(jpeg->size()), qPrintable(figures(uploads)));
    std::printf("[ bench ] crop sheet drag over a 4000 x 3000 photograph, %d moves, %d paints of the frame: frame interval %s; "
                "frame work, synchronising to swap %s (60 fps goal: 16.7 ms)\n",
        moves, paints, qPrintable(figures(intervals)), qPrintable(figures(work)));
}
// ---- end figures ----

} // namespace
