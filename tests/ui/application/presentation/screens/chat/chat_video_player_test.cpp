// The video player's faces: waiting with the download's progress, the failures, the settings sheet
// and the menu, in every look.
#include "application/presentation/screens/chat/chat_video_player.h"
#include "core/chat/kept_videos.h"
#include "core/time/clock.h"

#include "../../host_window.h"
#include "made_videos.h"

#include <QQuickItem>

namespace zt = zelmor::testing;
using namespace zelmor;

namespace {

// Drives the video player's page through its faces without a network. The page is made first and
// bare; a test then hands it inputs, starts it, and pushes download states into the slot
// KeptVideos keeps for this message id and size. Waiting and giving up run on a virtual clock that
// a test moves by hand, while QTest::qWait gives the QML real time to redraw. The last test plays
// a real file instead. The slots are process-wide, so they are reset after each test.
constexpr qint64 messageId = 90'001;

// The order of the members matters. The temporary directory comes before the preferences, whose
// file lies in it, and the virtual clock is in force before the host. Destruction runs the other
// way round, so the window goes while the clock and the directory still exist.
class ChatVideoPlayerView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zt::runUntilDone(prefs->init());
        host = zt::hostWindow(QStringLiteral("ChatVideoPlayerPage { objectName: 'player-page'; anchors.fill: parent }"), 420, 760);
        ASSERT_NE(host.window, nullptr);
        player = qobject_cast<ChatVideoPlayer *>(host.findObject(QStringLiteral("chatVideoPlayer")));
        ASSERT_NE(player, nullptr);
    }
    // The tests share one message id, so a download state left in its slot would greet the next
    // test's player.
    void TearDown() override { KeptVideos::instance().resetSlots(); }

    // A video whose file will not load, so the player waits on its (virtual) time.
    ChatVideoPlayerInputs inputs()
    {
        ChatVideoPlayerInputs in;
        in.messageId = messageId;
        in.prefs = prefs;
        in.title = QStringLiteral("Gate camera, north side.mp4");
        in.localPath = dir.filePath(QStringLiteral("not-there.mp4"));
        // Whole multiples of 1,048,576 bytes: 5 of them here and 1 for the small size, which the
        // texts checked below show as 5.0 MB and 1.0 MB.
        in.totalBytes = 5'242'880;
        in.smallFrom = QStringLiteral("/chat/attachment/90001/small");
        in.smallBytes = 1'048'576;
        // The place in this list is the number in the menu's item names: video-action-0 opens and
        // video-action-1 shows in chat. Each action only raises its counter, so a test can tell
        // which one ran.
        in.actions = { VideoAction { QStringLiteral("\u2197"), QStringLiteral("Open in..."), [this] { ++opened; } },
            VideoAction { QStringLiteral("\u21A9"), QStringLiteral("Show in chat"), [this] { ++shown; } } };
        return in;
    }
    QString textOf(const QString &name) const
    {
        QQuickItem *item = host.find(name);
        // A missing item gives a text that names it, so a failed comparison says which item was
        // not found instead of crashing on null.
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // The underscore keeps the method apart from the counter shown, since a class cannot have a
    // field and a method of one name.
    bool shown_(const QString &name) const
    {
        QQuickItem *item = host.find(name);
        return item && item->isVisible();
    }

    QTemporaryDir dir;
    VirtualClock clock;
    ScopedClock scoped { clock };
    std::shared_ptr<SharedPrefsStorageService> prefs
        = std::make_shared<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("p.ini")));
    zt::Looks looks;
    zt::Host host;
    ChatVideoPlayer *player = nullptr;
    int opened = 0;
    int shown = 0;
};

TEST_F(ChatVideoPlayerView, WaitsWithProgressThenGivesUpAndTriesAgain)
{
    player->setInputs(inputs());
    player->start();
    // 1,258,291 / 1,048,576 gives 1.2 MB. Of 5,242,880 bytes that is a hair under 24%, so the
    // expected 24% also shows that the share is rounded and not cut down to 23%.
    KeptVideos::instance().watch(messageId, VideoSize::high)->set(VideoState { VideoHere::coming, 1'258'291, 5'242'880, false });
    QTest::qWait(100);
    EXPECT_TRUE(shown_(QStringLiteral("video-waiting")));
    EXPECT_FALSE(shown_(QStringLiteral("video-trouble")));
    EXPECT_EQ(textOf(QStringLiteral("video-waiting-text")), QStringLiteral("1.2 MB / 5.0 MB"));
    EXPECT_EQ(textOf(QStringLiteral("video-how-much")), QStringLiteral("1.2 MB / 5.0 MB · 24%"));
    looks.saveEach(host.window, QStringLiteral("chat-video-player-waiting"));

    // 40 s without a picture while the download runs.
    clock.advance(ChatVideoPlayer::giveUpMs);
    QTest::qWait(50);
    EXPECT_TRUE(shown_(QStringLiteral("video-trouble")));
    EXPECT_EQ(textOf(QStringLiteral("video-trouble-text")), QStringLiteral("That video is taking a long time to arrive."));
    looks.saveEach(host.window, QStringLiteral("chat-video-player-slow"));

    // Nothing coming any more: the other message.
    KeptVideos::instance().watch(messageId, VideoSize::high)->set(VideoState {});
    // Trying again clears the trouble and begins a new wait, so the whole give-up time has to pass
    // once more before the second message appears.
    zt::click(host.window, host.find(QStringLiteral("video-try-again")));
    EXPECT_EQ(player->trouble(), QString());
    EXPECT_TRUE(shown_(QStringLiteral("video-waiting")));
    clock.advance(ChatVideoPlayer::giveUpMs);
    QTest::qWait(50);
    EXPECT_EQ(textOf(QStringLiteral("video-trouble-text")), QStringLiteral("That video could not be played. Try again."));
    looks.saveEach(host.window, QStringLiteral("chat-video-player-failed"));
}

TEST_F(ChatVideoPlayerView, TheSettingsAndTheMenuOfferWhatTheVideoHas)
{
    player->setInputs(inputs());
    player->start();
    QTest::qWait(50);
    zt::click(host.window, host.find(QStringLiteral("video-settings")));
    QTest::qWait(400);
    QQuickItem *overlay = host.window->contentItem();
    // The search starts one level above the content item where there is one, so it also finds a
    // sheet that is placed beside the page's content and not inside it.
    ASSERT_NE(zt::findVisual(overlay->parentItem() ? overlay->parentItem() : overlay, QStringLiteral("video-quality-0")), nullptr);
    const QVariantList rows = player->qualityRows();
    // Auto, the original and the small copy: two sizes give three rows, because Auto is a choice
    // of its own.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value("label").toString(), QStringLiteral("Auto"));
    EXPECT_EQ(rows[1].toMap().value("under").toString(), QStringLiteral("720p · 5.0 MB"));
    EXPECT_EQ(rows[2].toMap().value("label").toString(), QStringLiteral("Data saver"));
    EXPECT_EQ(rows[2].toMap().value("under").toString(), QStringLiteral("360p · 1.0 MB"));
    looks.saveEach(host.window, QStringLiteral("chat-video-player-settings"));

    QQuickItem *root = host.window->contentItem()->parentItem() ? host.window->contentItem()->parentItem() : host.window->contentItem();
    QQuickItem *twice = zt::findVisual(root, QStringLiteral("video-speed-2"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->property("text").toString(), QStringLiteral("2x"));
    zt::click(host.window, twice);
    EXPECT_EQ(player->speed(), 2.0);
    QQuickItem *loop = zt::findVisual(root, QStringLiteral("video-loop"));
    ASSERT_NE(loop, nullptr);
    zt::click(host.window, loop);
    EXPECT_TRUE(player->loop());
    // The sheet is closed, and given time to go, before the menu's button is clicked, so that it
    // does not lie over the button.
    QTest::keyClick(host.window, Qt::Key_Escape);
    QTest::qWait(400);

    zt::click(host.window, host.find(QStringLiteral("video-more")));
    QTest::qWait(400);
    looks.saveEach(host.window, QStringLiteral("chat-video-player-menu"));
    QQuickItem *showInChat = zt::findVisual(root, QStringLiteral("video-action-1"));
    ASSERT_NE(showInChat, nullptr);
    zt::click(host.window, showInChat);
    QTest::qWait(400);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(opened, 0);
}

TEST_F(ChatVideoPlayerView, AVideoInOneSizeOffersOnlyTheOriginal)
{
    ChatVideoPlayerInputs in = inputs();
    // The path of the small copy is still set; a size of zero alone is enough to leave the
    // original as the only choice.
    in.smallBytes = 0;
    in.actions.clear();
    player->setInputs(in);
    player->start();
    QTest::qWait(50);
    EXPECT_FALSE(shown_(QStringLiteral("video-more")));
    const QVariantList rows = player->qualityRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap().value("label").toString(), QStringLiteral("Original"));
    EXPECT_EQ(rows[0].toMap().value("under").toString(), QStringLiteral("The only size this video was sent in."));
    // The labels drop zeros that say nothing: 1.0 becomes 1x and 2.0 becomes 2x, while 0.75 keeps
    // both its digits.
    const std::pair<double, const char *> chips[]
        = { { 0.5, "0.5x" }, { 0.75, "0.75x" }, { 1.0, "1x" }, { 1.25, "1.25x" }, { 1.5, "1.5x" }, { 2.0, "2x" } };
    for (const auto &[speed, label] : chips)
        EXPECT_EQ(ChatVideoPlayer::speedLabel(speed), QLatin1String(label));
}

// A real file played in a real window: the page's output draws frames and the position moves.
TEST_F(ChatVideoPlayerView, ARealVideoPlaysInTheWindow)
{
    ASSERT_FALSE(zt::madeVideos().small.isEmpty());
    ChatVideoPlayerInputs in = inputs();
    in.localPath = zt::madeVideos().small;
    player->setInputs(in);
    player->start();
    // Ends on success or on trouble, so a file that cannot be played is reported by the next line
    // with its words and not by a timeout of 20 seconds. The virtual clock is not moved here, so
    // slow loading cannot use up the player's give-up time.
    ASSERT_TRUE(zt::waitUntil([&] { return player->initialised() || !player->trouble().isEmpty(); }, 20'000));
    EXPECT_EQ(player->trouble(), QString());
    // The playback may still be null at first. A position past 500 shows that it is moving and not
    // just standing on its first picture.
    ASSERT_TRUE(zt::waitUntil([&] { return player->playback() && player->playback()->position() > 500; }, 20'000));
    EXPECT_TRUE(shown_(QStringLiteral("video-output")));
    player->close();
}

} // namespace
