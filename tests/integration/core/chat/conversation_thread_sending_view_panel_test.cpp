// The real conversation thread and its view in a window over the panel, sending pictures as the
// user does: the composer's attach control, the sheet's gallery, the desktop's file dialog, the
// photo options sheet and the card of pictures on their way, then the album that replaces it.
#include "core/account_scope/session_keys.h"
#include "core/chat/chat_media_store.h"
#include "core/localization/ptt_localizations.h"
#include "core/policy/app_permissions.h"
#include "core/theme/app_theme_controller.h"

#include "chat_view_items.h"
#include "picture_sending_panel.h"
#include "thread_view_window.h"
#include "ui_test.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace zelmor::testing {
namespace {

// Drives the real thread window with synthesized clicks and checks what reaches the panel and what
// the thread then shows. Setup writes the permissions first, then opens the thread, then builds
// the window on it; the tests find items by object name inside that window. Only the desktop's
// file dialog is bypassed: its result is handed to it by signal or property, and everything after
// that runs as in the app. Teardown takes the window's engine down before the base fixture,
// because the window was given a bare pointer to the thread.
class ThreadSendingView : public PictureSendingPanel
{
protected:
    void SetUp() override
    {
        PictureSendingPanel::SetUp();
        ASSERT_TRUE(files.isValid());
        ChatMediaStore::instance().attach(prefs);
        // Every kind may be sent.
        QJsonObject caps;
        // The permissions are stored as one JSON object with each known key set to true, so no
        // attach choice is held back by a missing right.
        for (const QString &key : AppPermissions::keys)
            caps.insert(key, true);
        runUntilDone(
            prefs->setStringValue(AppPermissions::prefsKey, QString::fromUtf8(QJsonDocument(caps).toJson(QJsonDocument::Compact))));
        open();
        window = openThreadWindow(engine, thread.get());
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // The look is put back to light and English, because a test that saves pictures of each
        // look changes it on the way.
        setLook(false, QStringLiteral("en"));
        engine.reset();
        PictureSendingPanel::TearDown();
    }
    void setLook(bool dark, const QString &language) { setThreadLook(*prefs, dark, language); }
    QQuickItem *shown(const QString &name) const
    {
        // Looks once and does not wait: null means no such item at this moment, so callers that
        // expect one to appear poll this through waitUntil.
        const auto all = allIn(window->contentItem(), name);
        return all.isEmpty() ? nullptr : all.first();
    }
    void tap(const QString &name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name) != nullptr; }, 3000)) << name.toStdString();
        // Sheets slide in: the tap waits until the item stands still.
        QTest::qWait(350);
        // Looked up again after the pause, since the item found before it may have been replaced
        // or removed meanwhile.
        QQuickItem *item = shown(name);
        ASSERT_TRUE(item) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = shown(name);
        // A missing item yields a text naming it, so a failed comparison says which item was
        // absent instead of crashing on null.
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // Camera-shaped pictures of the test's own, named as a camera and a phone would.
    QList<QUrl> pictures(int count)
    {
        QList<QUrl> out;
        for (int i = 0; i < count; ++i) {
            // Each picture has its own width and hue: twelve run from 400 down to 290 pixels wide
            // and from hue 0 to 330. A thirteenth would ask for hue 360, which is outside QColor's
            // range.
            QImage image(400 - 10 * i, 300, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(30 * i, 150, 220));
            // Of twelve, indexes 1, 4, 7 and 10 are PNG, so IMG_100.jpeg is followed by
            // IMG_101.png.
            const bool png = i % 3 == 1;
            const QString path = files.filePath(QStringLiteral("IMG_%1.%2").arg(100 + i).arg(png ? "png" : i == 4 ? "JPG" : "jpeg"));
            // EXPECT and not ASSERT, because a gtest ASSERT can only stand in a function returning
            // void.
            EXPECT_TRUE(image.save(path, png ? "PNG" : "JPEG"));
            out << QUrl::fromLocalFile(path);
        }
        return out;
    }

    QTemporaryDir files;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
};

TEST_F(ThreadSendingView, TwelvePicturesFromTheDialogGoTenUnderTheCardAndBecomeOneAlbum)
{
    tap(QStringLiteral("chat-composer-attach"));
    tap(QStringLiteral("attach-panel-gallery"));
    // Searched among the window's QObject children, since shown() only walks the visual items
    // under contentItem.
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("pictures-to-pick"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }, 3000)) << "the desktop's file dialog opens";
    EXPECT_EQ(dialog->property("fileMode").toInt(), 1) << "several files (OpenFiles)";
    const QStringList kinds = dialog->property("kinds").toStringList();
    EXPECT_TRUE(kinds.contains(QStringLiteral("image")) && kinds.contains(QStringLiteral("video")));
    // The dialog's own list cannot be driven offscreen: its answer is given as the desktop's would be.
    QVariantList chosen;
    for (const QUrl &url : pictures(12))
        chosen << url;
    // invokeMethod matches parameter types by name, so both arguments must be QVariant. The
    // dialog's own list of kinds is passed back unchanged.
    QMetaObject::invokeMethod(dialog, "picked", Q_ARG(QVariant, chosen), Q_ARG(QVariant, kinds));
    QMetaObject::invokeMethod(dialog, "close");

    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("photo-options-send")) != nullptr; }, 3000)) << "the photo options sheet";
    // The sheet is asked about all twelve; the cut to ten shows only after the send is tapped.
    EXPECT_EQ(asked, QList<int> { 12 });
    EXPECT_EQ(text(QStringLiteral("photo-options-title")), QStringLiteral("Send 12 pictures"));
    EXPECT_EQ(text(QStringLiteral("photo-options-send")), QStringLiteral("Send 12 pictures"));
    // Each answer waits, so the card is seen with all ten on their way.
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", QJsonObject { { "path", "/api/customer/v1/chat/send" } } }, { "times", 10 }, { "delay_ms", 2500 } }));
    tap(QStringLiteral("photo-options-send"));

    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("chat-send-on-its-way")) != nullptr; }, 3000)) << "the card";
    EXPECT_EQ(thread->sendingPictures().size(), 10);
    // With 2.5 s per answer, sends going one after another would reach the sixth request only
    // after 12.5 s. Six within 10 s therefore also shows that sends overlap.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/send")).size() >= 6; }, 10'000));
    EXPECT_EQ(allIn(window->contentItem(), QStringLiteral("badge-going")).size(), 10) << "every tile is on its way";
    saveEveryLook(
        window, QStringLiteral("chat-send-on-its-way-going"), [this](bool dark, const QString &language) { setLook(dark, language); });

    // Both conditions are needed before counting: the composer is free again and no picture is
    // left on its way.
    ASSERT_TRUE(waitUntil([&] { return !thread->composerBusy() && thread->sendOnItsWay().isEmpty(); }, 40'000));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("chat-send-on-its-way")) == nullptr; }, 3000)) << "the card is taken down";
    EXPECT_TRUE(waitUntil(
        [&] {
            return toastTexts(AppNotifications::instance())
                .contains(QStringLiteral("Up to 10 pictures in one send. The rest were left out."));
        },
        10'000));
    const auto sent = requestsTo(QStringLiteral("/chat/send"));
    // One request per picture, and none for the two left out.
    ASSERT_EQ(sent.size(), 10);
    // Searching for exactly ten messages makes a partly folded album fail, for example one of nine
    // with a single picture beside it.
    const auto album
        = std::find_if(thread->entries().begin(), thread->entries().end(), [](const ChatEntry &e) { return e.messages.size() == 10; });
    ASSERT_NE(album, thread->entries().end()) << "the ten fold into one album";
    EXPECT_TRUE(std::all_of(album->messages.begin(), album->messages.end(), [](const ChatMessage &m) { return m.mine && !m.isTimed; }));
}

TEST_F(ThreadSendingView, AVideoOverTheServersLimitIsToldOnItsBubbleAndNothingGoes)
{
    // The limit must be stored before the clip is chosen, as it is what the size is measured
    // against.
    runUntilDone(prefs->setIntValue(SessionKeys::uploadLimitMb, 1));
    // Three megabytes that take no room on the disk.
    const QString clip = files.filePath(QStringLiteral("gate clip.mp4"));
    {
        // The inner block closes the file before the dialog hands it over.
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(3 * 1024 * 1024));
    }
    tap(QStringLiteral("chat-composer-attach"));
    tap(QStringLiteral("attach-panel-gallery"));
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("pictures-to-pick"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }, 3000));
    // Set before accepted is raised, so that whatever answers the signal finds the clip already
    // selected.
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(clip));
    QMetaObject::invokeMethod(dialog, "accepted");
    QMetaObject::invokeMethod(dialog, "close");

    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("video-on-its-way-message")) != nullptr; }, 5000)) << "the bubble";
    // The 1 comes from the stored limit and the 3 from the file's length, so the text proves both
    // were read.
    EXPECT_EQ(text(QStringLiteral("video-on-its-way-message")), QStringLiteral("You can send up to 1 MB. This video is 3 MB."));
    EXPECT_TRUE(asked.isEmpty()) << "a video alone asks for no photo options";
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/send")).isEmpty());
    // The refused video stays listed under its conversation with its file name, although no
    // request was made for it.
    const auto here = sends.inConversation(ChatScope::branch, 0);
    ASSERT_EQ(here.size(), 1);
    EXPECT_EQ(here.first().name, QStringLiteral("gate clip.mp4"));
}

} // namespace
} // namespace zelmor::testing
