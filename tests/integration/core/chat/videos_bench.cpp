// Figures, never asserted: from a tap to the first frame of a cached video and of one streamed
// through the loopback server while it downloads at 1 MB/s, the CPU a 720p video takes while it
// plays, and the loopback server's throughput.
#include "application/presentation/screens/chat/chat_video_player.h"
#include "core/chat/kept_videos.h"
#include "core/chat/video_quality.h"
#include "core/chat/video_while_it_arrives.h"

#include "bench_figures.h"
#include "chat_panel.h"
#include "made_videos.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpSocket>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <iostream>

namespace zelmor::testing {
namespace {

// Times chat video playback and streaming end to end, printing each figure and recording it as a
// test property; assertions guard only the steps a figure depends on. The fixture sends one made
// video per test, and its message id names the cache slot and the address used from then on.
// Whether a run is streamed or cached depends on the state of the shared cache: streamed runs
// empty it and slow the panel first, while cached runs use the file the last streamed run left.
// The machine's load is printed beside each figure so that numbers from a busy machine can be told
// apart.
double loadAverage()
{
    double load[1] = { 0 };
    // getloadavg returns how many samples it filled in, so anything but 1 means there is no value,
    // and -1 stands for that.
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

class ChatVideosBench : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        // A fatal failure here ends the setup, and GoogleTest then skips the test body, so no
        // figure is taken without a video.
        ASSERT_FALSE(madeVideos().high.isEmpty());
        KeptVideos::instance().attach(prefs);
        runUntilDone(KeptVideos::instance().clear());
        // Fixes the size to the full one, because the tests clear, watch and fetch the high slot.
        runUntilDone(VideoQuality::instance().choose(prefs, VideoSizeChoice::high));
        AttachmentUpload upload;
        upload.kind = ChatAttachmentKind::video;
        upload.fileName = QStringLiteral("route.mp4");
        upload.path = madeVideos().high;
        id = runUntilDone(chat.sendAttachment(upload), 60'000).messageId;
        ASSERT_GT(id, 0);
    }
    void TearDown() override
    {
        // Posts an empty rule list so that a rate set by a test does not slow the downloads of the
        // next one.
        runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/downloads"), QJsonObject { { "rules", QJsonArray {} } }));
        KeptVideos::instance().resetSlots();
        ChatPanel::TearDown();
    }

    // Milliseconds from start() to the first frame drawn; -1 when none came.
    qint64 tapToFirstFrame(std::unique_ptr<ChatVideoPlayer> &player)
    {
        ChatVideoPlayerInputs in;
        in.messageId = id;
        in.prefs = prefs;
        in.title = QStringLiteral("route.mp4");
        in.from = QStringLiteral("/chat/attachment/%1").arg(id);
        in.totalBytes = QFileInfo(madeVideos().high).size();
        // The player is handed back through the caller's pointer, so it goes on playing after this
        // returns until the caller drops it.
        player = std::make_unique<ChatVideoPlayer>(clock, VideoPlayback::qtMaker());
        player->setVideoSink(&sink);
        player->setInputs(in);
        bool seen = false;
        QElapsedTimer timer;
        qint64 frameAt = -1;
        qint64 loadedAt = -1;
        const auto connection = QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame &frame) {
            // Only the first valid frame sets the time; an empty frame handed to the sink does not
            // count as a picture.
            if (!seen && frame.isValid())
                frameAt = timer.elapsed();
            seen = seen || frame.isValid();
        });
        const auto loading = QObject::connect(player.get(), &ChatVideoPlayer::changed, player.get(), [&] {
            // The signal can come many times; the check for a negative value keeps the first
            // moment the player was initialised.
            if (loadedAt < 0 && player->initialised())
                loadedAt = timer.elapsed();
        });
        // Started after the player is built and given its inputs, so the figure covers start() and
        // what follows, not construction.
        timer.start();
        player->start();
        const bool drawn = waitUntil([&] { return seen; }, 30'000);
        // Both handlers hold references to locals of this call, while the sink and the player live
        // on, so they must be cut off before returning.
        QObject::disconnect(connection);
        QObject::disconnect(loading);
        loadedAtMs << loadedAt;
        return drawn ? frameAt : -1;
    }

    // Sorts its own copy and takes the element at size / 2: 900, 300, 420 gives 420, and an even
    // count gives the upper of the two middle values. An empty list gives -1.
    static qint64 median(QList<qint64> values)
    {
        std::sort(values.begin(), values.end());
        return values.isEmpty() ? -1 : values[values.size() / 2];
    }

    QVideoSink sink;
    qint64 id = 0;
    // When each run's file had loaded (-1: not before its first frame was waited out).
    QList<qint64> loadedAtMs;
};

TEST_F(ChatVideosBench, TapToFirstFrameFromTheCacheAndThroughTheStream)
{
    QList<qint64> streamed;
    for (int run = 0; run < 3; ++run) {
        // Without emptying the cache, the second and third runs would find the file of the run
        // before and measure no stream.
        runUntilDone(KeptVideos::instance().clear());
        KeptVideos::instance().resetSlots();
        runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/downloads"),
            QJsonObject { { "rules", QJsonArray { QJsonObject { { "bytes_per_second", 1'000'000 }, { "keep", true } } } } }));
        std::unique_ptr<ChatVideoPlayer> player;
        streamed << tapToFirstFrame(player);
        player.reset();
        // Let the download finish so the next run starts clean.
        waitUntil([&] { return KeptVideos::instance().watch(id, VideoSize::high)->value().here != VideoHere::coming; }, 30'000);
    }
    // The cached runs need the whole file from the last streamed run; without it they would time a
    // download instead.
    ASSERT_TRUE(runUntilDone(KeptVideos::instance().fileFor(id, VideoSize::high)).has_value());
    QList<qint64> cached;
    // Drops the load times of the streamed runs, so the median printed below covers the five
    // cached runs only.
    loadedAtMs.clear();
    for (int run = 0; run < 5; ++run) {
        std::unique_ptr<ChatVideoPlayer> player;
        cached << tapToFirstFrame(player);
    }
    std::cout << "tap to first frame: from the cache " << median(cached) << " ms (goal <= 300; loaded at " << median(loadedAtMs)
              << " ms; runs " << cached.size() << "), through the loopback stream at 1 MB/s " << median(streamed)
              << " ms (goal <= 1500); load " << loadAverage() << "\n";
    RecordProperty("first_frame_cached_ms", int(median(cached)));
    RecordProperty("first_frame_streamed_ms", int(median(streamed)));
}

TEST_F(ChatVideosBench, CpuWhileA720pVideoPlays)
{
    // Fetches the whole file first, so that the work of downloading is not counted as the cost of
    // playing.
    runUntilDone(KeptVideos::instance().want(prefs, id, 0, QStringLiteral("/chat/attachment/%1").arg(id), true, VideoSize::high), 30'000);
    std::unique_ptr<ChatVideoPlayer> player;
    ASSERT_GE(tapToFirstFrame(player), 0);
    // Looping keeps the video from reaching its end inside the measured five seconds.
    player->chooseLoop(true);
    // A condition that is never true makes this a plain 500 ms wait, which keeps the start of
    // playback out of the first CPU reading.
    waitUntil([] { return false; }, 500);
    const double before = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    idleFor(5000);
    // CPU seconds over wall seconds: 1.5 s of CPU in 5 s is 30 percent. Work on several threads
    // adds up, so it can pass 100.
    const double share = (processCpuSeconds() - before) / (timer.nsecsElapsed() / 1e9) * 100.0;
    EXPECT_TRUE(player->playing());
    std::cout << "CPU while a 1280x720 30 fps video plays (software decode, frames to a sink): " << share << " % of one core; load "
              << loadAverage() << "\n";
    RecordProperty("cpu_720p_percent", int(share));
}

TEST_F(ChatVideosBench, LoopbackThroughput)
{
    constexpr qint64 size = 200 * 1024 * 1024;
    // Writes straight into the cache folder under an id 1000 above the sent message, so the sent
    // video's own file is not touched.
    QFile file(KeptVideos::instance().folder() + QStringLiteral("/%1.mp4").arg(id + 1000));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray block(1024 * 1024, 'v');
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block);
    file.close();
    const auto address = runUntilDone(VideoWhileItArrives::instance().addressFor(id + 1000, VideoSize::high, size));
    ASSERT_TRUE(address.has_value());
    QTcpSocket socket;
    // Zero means no limit in Qt, so a full read buffer does not hold the sender back.
    socket.setReadBufferSize(0);
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(*address).port()));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    QElapsedTimer timer;
    timer.start();
    socket.write("GET " + QUrl(*address).path().toLatin1() + " HTTP/1.1\r\n\r\n");
    qint64 got = 0;
    // Counts and drops the bytes until the server closes the connection, which marks the end of
    // the answer.
    waitUntil(
        [&] {
            got += socket.readAll().size();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        120'000);
    // Takes what arrived between the last read and the close.
    got += socket.readAll().size();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The count includes the answer's headers, so it is compared as at least the file's size.
    ASSERT_GE(got, size);
    // MB here is a million bytes: 200 MiB is 209.7 MB, so half a second would print about 419
    // MB/s.
    std::cout << "loopback server: 200 MiB in " << seconds << " s, " << (size / 1e6 / seconds) << " MB/s; load " << loadAverage() << "\n";
    RecordProperty("loopback_mb_per_s", int(size / 1e6 / seconds));
}

} // namespace
} // namespace zelmor::testing
