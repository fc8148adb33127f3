// The wait for a media player's load, against a real QMediaPlayer: a player deleted while its
// source still loads ends the wait (a wait that never ends keeps its coroutines for ever). It lives
// with the UI tests, which link the media library already: linked into the unit program, that
// library made LeakSanitizer's exit check crash on reading a thread's dynamic TLS.
#include "core/async/signal_wait.h"
#include "core/chat/video_playback.h"

#include "coro_test.h"

#include <QMediaPlayer>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::begin;

namespace {

QCoro::Task<QString> loadOf(QPointer<QMediaPlayer> player)
{
    SignalWait wait(mediaLoaded(player->mediaStatus()), std::bind_front(&armMediaLoad, player));
    co_return co_await wait;
}

TEST(MediaLoadWait, ADeletedPlayerEndsTheWaitAndLeavesNoHelperBehind)
{
    QTemporaryDir dir;
    // Deleted before the event loop could tell that the file is missing.
    auto *player = new QMediaPlayer;
    player->setSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("not-there.mp4"))));
    auto waiting = begin(loadOf(player));
    ASSERT_FALSE(waiting.isDone());
    delete player;
    ASSERT_TRUE(waiting.isDone());
    EXPECT_EQ(waiting.result(), QStringLiteral("player released"));

    // A wait that ended otherwise takes its helper child with it.
    QMediaPlayer kept;
    kept.setSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("not-there-either.mp4"))));
    const auto childrenBefore = kept.children().size();
    auto failing = begin(loadOf(&kept));
    EXPECT_EQ(kept.children().size(), childrenBefore + 1);
    EXPECT_FALSE(zelmor::testing::runUntilDone(failing, 10000).isEmpty()) << "a missing file does not load";
    EXPECT_EQ(kept.children().size(), childrenBefore);
}

} // namespace
