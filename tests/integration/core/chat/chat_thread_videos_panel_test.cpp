// Videos in the test thread, over the simulated panel: the video bubble follows its cache slot and
// its badge starts and stops the real download; uploads under way are bubbles of their own with
// progress, failures and their actions, a video among them drawn as the video on its way.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "core/chat/chat_media_store.h"
#include "core/chat/kept_videos.h"
#include "core/chat/video_quality.h"

#include "../../../ui/application/presentation/host_window.h"
#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "made_videos.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QQmlProperty>
#include <QQuickItem>

namespace zelmor::testing {
namespace {

// Shows the thread in a window and reads its parts by object name, while the panel slows transfers
// down so that half-done states last long enough to be checked. A test sends or uploads a video,
// loads the branch conversation into the host, opens the window and scrolls to the foot before it
// looks for anything. Taps go through the window to the bubbles, and their effect is read back
// from the video slots, the list of sends and the calls the host records. The kept videos, the
// picture store and the chosen video size are shared by the whole process, so the fixture resets
// them around each test.
QByteArray posterJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Integer shares keep each channel within a byte: at 640 by 360 the last column gives red 30 +
    // 149 = 179 and the last row green 90 + 99 = 189.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(30 + 150 * x / width, 90 + 100 * y / height, 140));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

class ThreadVideos : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        // When this fails, googletest skips the test body but still runs TearDown, where resetting
        // the empty host does nothing.
        ASSERT_FALSE(madeVideos().high.isEmpty()) << "GStreamer could not make the test videos";
        KeptVideos::instance().attach(prefs);
        runUntilDone(KeptVideos::instance().clear());
        KeptVideos::instance().resetSlots();
        ChatMediaStore::instance().attach(prefs);
        ChatMediaStore::instance().clear();
        // With the high size chosen, the badge fetches the large file, so the tests can compare
        // its figures with that file's size and watch the slot for the high size.
        runUntilDone(VideoQuality::instance().choose(prefs, VideoSizeChoice::high));
        pace({});
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
    }
    void TearDown() override
    {
        // The host goes first: it was built on the fixture's preferences, chat and clock, and its
        // window shows what the stores below are about to drop.
        host.reset();
        pace({});
        runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/uploads"), QJsonObject { { "bytes_per_second", 0 } }));
        KeptVideos::instance().resetSlots();
        ChatMediaStore::instance().clear();
        runUntilDone(VideoQuality::instance().choose(prefs, VideoSizeChoice::auto_));
        ChatPanel::TearDown();
    }
    // The panel's shape of the next video downloads.
    static void pace(const QJsonObject &rule)
    {
        // An empty rule sends an empty list, which puts downloads back to full speed.
        QJsonArray rules;
        if (!rule.isEmpty())
            rules.append(rule);
        runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/downloads"), QJsonObject { { "rules", rules } }));
    }
    qint64 sendVideo()
    {
        AttachmentUpload upload;
        upload.kind = ChatAttachmentKind::video;
        upload.fileName = QStringLiteral("North gate at dusk.mp4");
        upload.path = madeVideos().high;
        upload.smallPath = madeVideos().small;
        upload.poster = posterJpeg(640, 360);
        upload.durationMs = 6000;
        const auto outcome = runUntilDone(chat.sendAttachment(upload), 60'000);
        // An expectation and not an assertion, because googletest's fatal assertions need a
        // function that returns void. The caller checks the returned id instead.
        EXPECT_TRUE(outcome.ok);
        return outcome.messageId;
    }
    // Within the bubble of message `within` when given: the branch conversation holds other tests' videos too.
    QQuickItem *find(const QString &name) const
    {
        QQuickItem *root = host->window()->contentItem();
        // If the bubble is not there, the search gets a null root and finds nothing, so a missing
        // bubble reads as a part that is not shown.
        if (within > 0)
            root = findVisual(root, QStringLiteral("video-bubble-%1").arg(within));
        return shownIn(root, name);
    }
    // Hidden parts of other bubbles carry the same names.
    static QQuickItem *shownIn(QQuickItem *root, const QString &name)
    {
        // A hidden item ends the search of its whole branch. Visibility here is Qt's own flag, so
        // an item that is scrolled out of view or fully transparent still counts as shown.
        if (!root || !root->isVisible())
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = shownIn(child, name))
                return found;
        return nullptr;
    }
    QString textOf(const QString &name) const
    {
        QQuickItem *item = find(name);
        // The placeholder makes a failed comparison name the part that was not found.
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing %1>").arg(name);
    }
    bool shown(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    void tap(const QString &name)
    {
        // Scrolling comes before the lookup, since rows may be moved or remade meanwhile and an
        // item found earlier could be stale.
        atTheFoot();
        QQuickItem *item = find(name);
        ASSERT_TRUE(item && item->isVisible()) << name.toStdString();
        click(host->window(), item);
    }
    // The newest rows are the ones under test; a change of look remakes the rows.
    void atTheFoot()
    {
        // The thread item exists only once the window is open, so each test opens it before
        // calling this or any helper that scrolls.
        QMetaObject::invokeMethod(findVisual(host->window()->contentItem(), QStringLiteral("chat-thread")), "positionViewAtEnd");
        QTest::qWait(150);
    }
    void shoot(const QString &name)
    {
        for (const Look &look : everyLook()) {
            looks.set(look.dark, QString::fromLatin1(look.language));
            atTheFoot();
            saveScreenshot(host->window(), name + look.suffix());
        }
        // Back to the light English look, because the tests go on to compare English texts.
        looks.set(false, QStringLiteral("en"));
        atTheFoot();
    }

    std::unique_ptr<ChatThreadTestHost> host;
    Looks looks;
    // Zero searches the whole window, which the upload test relies on: its bubbles belong to sends
    // and are not looked up by message id.
    qint64 within = 0;
};

// No fixture is needed: the rules are static functions that work on plain values, without a panel
// or a window.
TEST(ThreadVideoRules, TheBadgeFiguresAndTheVideoAddressesFollowTheMessage)
{
    const qint64 mb = 1'048'576;
    struct Case
    {
        VideoState state;
        qint64 sizeBytes;
        qint64 bytes;
        const char *figures;
    };
    // The total in the state wins, then the size the thread passed, then the attachment's bytes.
    // With 2 MB of 4 MB arrived, the 5 and 9 MB passed beside it are ignored. While a video is
    // coming, the arrived part stands in front; once it is here, the text is empty.
    for (const Case &c : std::initializer_list<Case> {
             { { VideoHere::no, 0, 0, false }, 5 * mb, 9 * mb, "5.0 MB" },
             { { VideoHere::no, 0, 0, false }, 0, 9 * mb, "9.0 MB" },
             { { VideoHere::no, 0, 3 * mb, true }, 5 * mb, 9 * mb, "3.0 MB" },
             // No length from the server: the size the thread passed, then the attachment's.
             { { VideoHere::coming, mb, 0, false }, 5 * mb, 9 * mb, "1.0 MB / 5.0 MB" },
             { { VideoHere::coming, mb, 0, false }, 0, 9 * mb, "1.0 MB / 9.0 MB" },
             { { VideoHere::coming, 2 * mb, 4 * mb, false }, 5 * mb, 9 * mb, "2.0 MB / 4.0 MB" },
             { { VideoHere::yes, 4 * mb, 4 * mb, false }, 5 * mb, 9 * mb, "" },
         })
        EXPECT_EQ(ChatThreadPort::videoFigures(c.state, c.sizeBytes, c.bytes), QLatin1String(c.figures)) << c.figures;

    ChatMessage plain;
    plain.id = 812;
    plain.attachment = ChatAttachment {};
    plain.attachment->kind = ChatAttachmentKind::video;
    plain.attachment->bytes = 9 * mb;
    EXPECT_TRUE(isVideoMessage(plain));
    EXPECT_TRUE(ChatThreadPort::mayKeepVideo(plain));
    // Without media there is no small copy to point to, so even the small size gets the
    // attachment's own address and its full byte count.
    EXPECT_EQ(ChatThreadPort::videoPath(plain, VideoSize::small), QStringLiteral("/chat/attachment/812"));
    EXPECT_EQ(ChatThreadPort::videoBytes(plain, VideoSize::small), 9 * mb);

    ChatMessage withMedia = plain;
    withMedia.media = ChatMedia {};
    withMedia.media->kind = QStringLiteral("video");
    withMedia.media->url = QStringLiteral("/chat/media/812");
    withMedia.media->smallUrl = QStringLiteral("/chat/media/812/small");
    withMedia.media->smallBytes = mb;
    EXPECT_EQ(ChatThreadPort::videoPath(withMedia, VideoSize::small), QStringLiteral("/chat/media/812/small"));
    EXPECT_EQ(ChatThreadPort::videoPath(withMedia, VideoSize::high), QStringLiteral("/chat/media/812"));
    EXPECT_EQ(ChatThreadPort::videoBytes(withMedia, VideoSize::small), mb);
    EXPECT_EQ(ChatThreadPort::videoBytes(withMedia, VideoSize::high), 9 * mb);

    // Kept only when nothing about it says otherwise.
    for (const auto &change : std::initializer_list<std::function<void(ChatMessage &)>> {
             [](ChatMessage &m) { m.isTimed = true; },
             [](ChatMessage &m) { m.media->protection = MediaProtection::viewOnce; },
             [](ChatMessage &m) { m.media->allowSave = false; },
             [](ChatMessage &m) { m.media->allowCapture = false; },
             [](ChatMessage &m) { m.media->mobileOnly = true; },
         }) {
        // Each change is made to a fresh copy, so every one of them must forbid keeping the video
        // on its own.
        ChatMessage m = withMedia;
        change(m);
        EXPECT_FALSE(ChatThreadPort::mayKeepVideo(m));
    }
    // The unchanged message may still be kept, which shows that each refusal above came from its
    // change and not from the message they share.
    EXPECT_TRUE(ChatThreadPort::mayKeepVideo(withMedia));
}

TEST_F(ThreadVideos, TheBubbleFollowsItsSlotAndItsBadgeStartsAndStopsTheDownload)
{
    const qint64 id = sendVideo();
    ASSERT_GT(id, 0);
    const qint64 total = QFileInfo(madeVideos().high).size();
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow());
    // Set before the first lookup, so that the same parts in other videos' bubbles are not taken
    // for this one's.
    within = id;
    atTheFoot();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("video-badge")); }, 5000));
    // The media's poster through the picture store, the duration, the whole size to fetch.
    EXPECT_TRUE(waitUntil([&] { return ChatMediaStore::instance().held(*host->mediaOf(id)).has_value(); }, 10'000));
    EXPECT_FALSE(shown(QStringLiteral("video-no-poster")));
    EXPECT_EQ(textOf(QStringLiteral("video-duration")), QStringLiteral("0:06"));
    EXPECT_EQ(textOf(QStringLiteral("video-figures")), preciseBytes(total));
    EXPECT_FALSE(shown(QStringLiteral("video-badge-ring")));
    shoot(QStringLiteral("chat-video-bubble-not-here"));

    // A tap on the badge starts the download; its ring and figures follow it.
    pace({ { "part", "file" }, { "bytes_per_second", 150'000 } });
    tap(QStringLiteral("video-badge"));
    VideoStateWatch *slot = KeptVideos::instance().watch(id, VideoSize::high);
    // At 150 000 bytes a second this point comes after a little over one second, with the download
    // still under way for the checks and screenshots that follow.
    ASSERT_TRUE(waitUntil([&] { return slot->value().arrived >= 200'000; }, 20'000)) << slot->value().arrived;
    EXPECT_TRUE(shown(QStringLiteral("video-badge-ring")));
    // The arrived part keeps growing, so only the total at the end of the text is compared.
    EXPECT_TRUE(textOf(QStringLiteral("video-figures")).endsWith(QStringLiteral(" / ") + preciseBytes(total)))
        << textOf(QStringLiteral("video-figures")).toStdString();
    shoot(QStringLiteral("chat-video-bubble-coming"));

    // A second tap stops it: back to the arrow and the whole size.
    tap(QStringLiteral("video-badge"));
    ASSERT_TRUE(waitUntil([&] { return slot->value().here == VideoHere::no; }, 5000));
    EXPECT_FALSE(KeptVideos::instance().isDownloading(id, VideoSize::high));
    // The slot changes first and the bubble's text may follow a little later, hence a wait and not
    // a plain check.
    EXPECT_TRUE(waitUntil([&] { return textOf(QStringLiteral("video-figures")) == preciseBytes(total); }, 2000));
    EXPECT_FALSE(shown(QStringLiteral("video-badge-ring")));

    // Once more at full speed: whole, the duration alone, and the badge no longer taps.
    pace({});
    tap(QStringLiteral("video-badge"));
    ASSERT_TRUE(waitUntil([&] { return slot->value().here == VideoHere::yes; }, 30'000));
    QTest::qWait(100);
    EXPECT_FALSE(shown(QStringLiteral("video-figures")));
    EXPECT_EQ(textOf(QStringLiteral("video-duration")), QStringLiteral("0:06"));
    shoot(QStringLiteral("chat-video-bubble-here"));
    // The badge can still be clicked, but with the whole video on disk the tap must neither start
    // a download nor change the slot.
    tap(QStringLiteral("video-badge"));
    QTest::qWait(100);
    EXPECT_EQ(slot->value().here, VideoHere::yes);
    EXPECT_FALSE(KeptVideos::instance().isDownloading(id, VideoSize::high));

    // A new bubble of a video already on disk shows it at once; the corner button is the menu.
    host.reset();
    host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow());
    atTheFoot();
    // Missing figures alone would also fit a window with no bubble in it yet; the duration proves
    // that the bubble is there.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("video-duration")) && !shown(QStringLiteral("video-figures")); }, 5000));
    tap(QStringLiteral("video-more"));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("hold:%1").arg(id))) << host->calls.join(',').toStdString();
}

TEST_F(ThreadVideos, AVideoWithoutAPosterShowsTheCamera)
{
    // Built by hand because sendVideo always adds a poster; here the poster, the duration and the
    // small copy are left out.
    AttachmentUpload upload;
    upload.kind = ChatAttachmentKind::video;
    upload.fileName = QStringLiteral("clip.mp4");
    upload.path = madeVideos().small;
    const auto outcome = runUntilDone(chat.sendAttachment(upload), 60'000);
    ASSERT_TRUE(outcome.ok);
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow());
    within = outcome.messageId;
    atTheFoot();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("video-no-poster")); }, 5000));
    EXPECT_EQ(host->videoOf(outcome.messageId).value(QStringLiteral("hasPoster")).toBool(), false);
}

TEST_F(ThreadVideos, UploadsUnderWayAreBubblesWithProgressFailuresAndTheirActions)
{
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow());
    // The folder is deleted when this object goes, so it has to last for the whole test: the
    // report is uploaded again after the first upload is stopped.
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("Shift report, north gate.pdf"));
    {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The block around this closes the file, so all its bytes are on disk before its size is
        // read. At 120 000 bytes a second, 900 000 bytes take 7.5 s, long enough to catch the
        // upload in the middle.
        file.write(QByteArray(900'000, 'r'));
    }
    auto attachment = [&](ChatAttachmentKind kind, const QString &path, const QString &name) {
        PendingAttachment a;
        a.kind = kind;
        a.path = path;
        a.name = name;
        a.totalBytes = QFileInfo(path).size();
        return a;
    };
    // Slow uploads: a file and a video on their way, with their progress.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/uploads"), QJsonObject { { "bytes_per_second", 120'000 } }));
    PendingAttachment video = attachment(ChatAttachmentKind::video, madeVideos().small, QStringLiteral("route.mp4"));
    video.poster = posterJpeg(640, 360);
    video.width = 640;
    video.height = 360;
    // Both uploads are started without waiting for their end. The file goes first, so it is entry
    // 0 in the list of sends and the video entry 1.
    auto fileGoing = begin(host->upload(attachment(ChatAttachmentKind::file, report, QFileInfo(report).fileName())));
    auto videoGoing = begin(host->upload(video));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto all = host->sends().inConversation(ChatScope::branch, 0);
            // The size is tested first, so neither entry is read before both are listed.
            return all.size() == 2 && all[0].sentBytes > 100'000 && all[1].sentBytes > 100'000;
        },
        20'000));
    atTheFoot();
    EXPECT_TRUE(shown(QStringLiteral("chat-upload-card")));
    EXPECT_EQ(textOf(QStringLiteral("chat-upload-title")), QStringLiteral("Shift report, north gate.pdf"));
    EXPECT_TRUE(textOf(QStringLiteral("chat-upload-subtitle")).contains(QStringLiteral(" of ")))
        << textOf("chat-upload-subtitle").toStdString();
    EXPECT_TRUE(textOf(QStringLiteral("chat-upload-percent")).endsWith(QLatin1Char('%')));
    EXPECT_TRUE(shown(QStringLiteral("video-on-its-way")));
    EXPECT_TRUE(shown(QStringLiteral("video-on-its-way-play"))) << "a video read from a file can be watched";
    EXPECT_TRUE(textOf(QStringLiteral("video-on-its-way-percent")).endsWith(QLatin1Char('%')));
    shoot(QStringLiteral("chat-uploads-going"));

    // The card's stop ends the file's upload and takes its bubble away; the video goes on.
    tap(QStringLiteral("chat-upload-cancel"));
    // Stopping must also bring the upload's own task to its end, not just remove the card.
    runUntilDone(fileGoing, 10'000);
    EXPECT_FALSE(shown(QStringLiteral("chat-upload-card")));
    // Zero lifts the limit, so the rest of the video goes through at full speed.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/uploads"), QJsonObject { { "bytes_per_second", 0 } }));
    runUntilDone(videoGoing, 60'000);
    ASSERT_EQ(host->sends().inConversation(ChatScope::branch, 0).size(), 1);
    EXPECT_TRUE(host->sends().inConversation(ChatScope::branch, 0).first().arrived);
    EXPECT_FALSE(shown(QStringLiteral("video-on-its-way-trouble")));
    // The video that arrived stays listed until it is dropped here; otherwise the count of two
    // failures below would be three.
    host->sends().stopAll();

    // Refusals: the server full (may be tried again) and a voice message that is not allowed.
    auto refuseNext = [](int status, const QString &code) {
        runUntilDone(
            PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/send" } } },
                { "status", status }, { "error", QJsonObject { { "code", code } } } }));
    };
    refuseNext(507, QStringLiteral("customer_chat_attachment_no_room"));
    // The name is left empty on purpose: the card then falls back to the title "File", checked
    // below.
    runUntilDone(host->upload(attachment(ChatAttachmentKind::file, report, QString())), 20'000);
    refuseNext(403, QStringLiteral("customer_chat_video_not_allowed"));
    runUntilDone(host->upload(video), 20'000);
    atTheFoot();
    const auto failed = host->sends().inConversation(ChatScope::branch, 0);
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(textOf(QStringLiteral("chat-upload-title")), QStringLiteral("File"));
    // The card shows the text that the failed send itself gives, so the test does not repeat the
    // wording.
    EXPECT_EQ(textOf(QStringLiteral("chat-upload-subtitle")), failed[0].message());
    EXPECT_TRUE(shown(QStringLiteral("chat-upload-retry")));
    EXPECT_TRUE(shown(QStringLiteral("chat-upload-remove")));
    EXPECT_TRUE(shown(QStringLiteral("chat-upload-disc-retry")));
    EXPECT_TRUE(shown(QStringLiteral("video-on-its-way-trouble")));
    EXPECT_EQ(textOf(QStringLiteral("video-on-its-way-message")), failed[1].message());
    EXPECT_FALSE(shown(QStringLiteral("video-on-its-way-retry"))) << "not allowed cannot be tried again";
    EXPECT_TRUE(shown(QStringLiteral("video-on-its-way-remove")));
    EXPECT_FALSE(shown(QStringLiteral("video-on-its-way-play")));
    shoot(QStringLiteral("chat-uploads-failed"));

    // "Try again" sends the file; "Remove" drops the video.
    tap(QStringLiteral("chat-upload-retry"));
    // No refusal is queued any more, so the second attempt gets through. The retried file keeps
    // its place as the first entry.
    ASSERT_TRUE(waitUntil([&] { return host->sends().inConversation(ChatScope::branch, 0).first().arrived; }, 20'000));
    tap(QStringLiteral("video-on-its-way-remove"));
    // The one left is the file that has arrived; removing the video does not touch it.
    EXPECT_TRUE(waitUntil([&] { return host->sends().inConversation(ChatScope::branch, 0).size() == 1; }, 2000));
    // One entry for each tapped action, in the order of the taps. Uploads started and stopped by
    // the test directly leave no entry here.
    EXPECT_EQ(host->calls, (QStringList { QStringLiteral("stopUpload"), QStringLiteral("retryUpload"), QStringLiteral("removeUpload") }));
}

} // namespace
} // namespace zelmor::testing
