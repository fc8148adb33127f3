// Chat videos against the simulated panel: real MP4s made by GStreamer, downloaded into the cache,
// streamed through the loopback server while they arrive, and played by the in-app player.
#include "application/presentation/screens/chat/chat_video_player.h"
#include "core/chat/kept_videos.h"
#include "core/chat/sends_in_flight.h"
#include "core/chat/video_quality.h"
#include "core/chat/video_while_it_arrives.h"
#include "core/network/http_types.h"

#include "chat_panel.h"
#include "made_videos.h"
#include "test_https_server.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

namespace zelmor::testing {

namespace {

// Checks chat videos from the download through the cache slot to the loopback server and the
// player. A test usually sends a made video, tells the panel through shapeDownloads how to answer
// (rate, cut, stall or status), starts a download directly or through a player, and follows the
// slot's state until it settles. The rules have to be posted before the download they are meant
// for. Cache, quality choice and measured speed are singletons shared by the tests, so the fixture
// resets them around each one. The notices class here drops what a send would show, for the test
// that sends through SendsInFlight.
class QuietNotices final : public UploadNotices
{
public:
    void show(const PendingAttachment &, const QString &, double, const QString &) override { }
    void takeDown(const QString &) override { }
};

// What rawRequest read, taken apart. The status stays 0 when no connection was made or the headers
// never ended, and header names are stored in lower case.
struct RawAnswer
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    qint64 ms = 0; // from the request to the end of the answer
};

// One request on a socket of its own, read until the server closes it.
RawAnswer rawRequest(const QString &address, const QByteArray &method = "GET", const QByteArray &extra = {}, int limitMs = 90'000)
{
    const QUrl url(address);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    RawAnswer answer;
    // Gives up after five seconds with an untouched answer, so the caller sees status 0.
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return answer;
    QElapsedTimer timer;
    timer.start();
    // The blank line that ends the headers follows `extra` directly, so each header line in it
    // must bring its own line ending.
    socket.write(method + ' ' + url.path().toLatin1() + " HTTP/1.1\r\nhost: 127.0.0.1\r\n" + extra + "\r\n");
    QByteArray all;
    // The server's close ends the answer, not its content-length, so a body longer than announced
    // would show up in the comparison. An answer that stays open is read until the limit.
    waitUntil(
        [&] {
            all += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        limitMs);
    // Bytes can arrive between the last read and the close; without this read the body could come
    // out short.
    all += socket.readAll();
    answer.ms = timer.elapsed();
    const qsizetype split = all.indexOf("\r\n\r\n");
    if (split < 0)
        return answer;
    // Splitting at the newline leaves a carriage return on each line, which trimmed() takes off
    // below.
    const QList<QByteArray> lines = all.left(split).split('\n');
    // The second word of the status line: "HTTP/1.1 206 Partial Content" gives 206, and a line
    // without a second word gives 0.
    answer.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Cuts at the first colon only, so a value may hold colons itself. A repeated header keeps
        // its last value.
        answer.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Skips the four bytes of the blank line that separates headers and body.
    answer.body = all.mid(split + 4);
    return answer;
}

// Reads `length` bytes from `from`, or up to the end when the length is negative. A file that
// cannot be opened gives an empty array, just as an empty file does.
QByteArray bytesOf(const QString &path, qint64 from = 0, qint64 length = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {};
    return length < 0 ? file.readAll() : file.read(length);
}

QJsonObject rule(std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    QJsonObject object;
    for (const auto &[key, value] : fields)
        object.insert(key, value);
    return object;
}

// Sends the whole list in one request; the fixture passes an empty one to leave the panel without
// shaping.
void shapeDownloads(const QList<QJsonObject> &rules)
{
    QJsonArray list;
    for (const auto &r : rules)
        list.append(r);
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/downloads"), QJsonObject { { QStringLiteral("rules"), list } }));
}

// Each test starts with an empty cache, fresh slots, automatic size and no shaping, whatever the
// test before left behind.
class ChatVideos : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        ASSERT_FALSE(madeVideos().high.isEmpty()) << "GStreamer could not make the test videos (x264enc, avenc_aac, mp4mux)";
        KeptVideos::instance().attach(prefs);
        runUntilDone(KeptVideos::instance().clear());
        KeptVideos::instance().resetSlots();
        // Drops any speed measured earlier, so a test that expects a measured speed can only get
        // it from its own download.
        HowFastIsThis::instance().forget();
        runUntilDone(VideoQuality::instance().choose(prefs, VideoSizeChoice::auto_));
        shapeDownloads({});
    }
    void TearDown() override
    {
        shapeDownloads({});
        KeptVideos::instance().resetSlots();
        ChatPanel::TearDown();
    }

    // Sends the made video (with its small copy and a poster) and answers the message id.
    qint64 sendVideo(const QString &path, const QString &smallPath = {})
    {
        AttachmentUpload upload;
        upload.kind = ChatAttachmentKind::video;
        upload.fileName = QStringLiteral("route.mp4");
        upload.path = path;
        upload.smallPath = smallPath;
        // The length covers the whole literal: four bytes and then the seven of " poster".
        upload.poster = QByteArray("\xff\xd8\xff\xe0 poster", 11);
        upload.durationMs = 6000;
        const auto outcome = runUntilDone(chat.sendAttachment(upload), 60'000);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the caller can stop on the id.
        EXPECT_TRUE(outcome.ok);
        return outcome.messageId;
    }
    // Builds the inputs for a message that was already sent: id 7 gives "/chat/attachment/7", and
    // with a small copy also "/chat/attachment/7/small". The full size is taken from the made high
    // video, so `id` should belong to a send of that file.
    ChatVideoPlayerInputs inputsFor(qint64 id, bool withSmall = false, bool keep = true)
    {
        ChatVideoPlayerInputs in;
        in.messageId = id;
        in.prefs = prefs;
        in.title = QStringLiteral("route.mp4");
        in.from = QStringLiteral("/chat/attachment/%1").arg(id);
        in.totalBytes = QFileInfo(madeVideos().high).size();
        in.keep = keep;
        if (withSmall) {
            in.smallFrom = in.from + QStringLiteral("/small");
            in.smallBytes = QFileInfo(madeVideos().small).size();
        }
        return in;
    }
    // Makes a player on the fixture's sink and clock without starting it. Each call adds another
    // counting handler to the same sink, so with a second player in one test every frame would
    // count twice.
    std::unique_ptr<ChatVideoPlayer> playerFor(ChatVideoPlayerInputs in)
    {
        auto player = std::make_unique<ChatVideoPlayer>(clock, VideoPlayback::qtMaker());
        player->setVideoSink(&sink);
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [this](const QVideoFrame &frame) {
            if (frame.isValid())
                ++frames;
        });
        player->setInputs(std::move(in));
        return player;
    }

    KeptVideos &videos = KeptVideos::instance();
    QVideoSink sink;
    // Valid frames drawn since the test began; it is not reset when the player changes size or
    // closes.
    int frames = 0;
};

TEST_F(ChatVideos, TheMadeVideoDownloadsStreamsAndPlaysAndDataSaverTakesOverInPlace)
{
    const qint64 id = sendVideo(madeVideos().high, madeVideos().small);
    ASSERT_GT(id, 0);
    const qint64 total = QFileInfo(madeVideos().high).size();
    // The full size at 1 MB/s, so the player starts while most of it is still on its way.
    shapeDownloads({ rule({ { "part", "file" }, { "bytes_per_second", 1'000'000 }, { "keep", true } }) });

    QList<VideoState> seen;
    QObject watching; // the watch ends with the test's own locals
    // Collects a copy of the state at every change, so that the order of the whole download can be
    // checked afterwards.
    QObject::connect(videos.watch(id, VideoSize::high), &VideoStateWatch::changed, &watching,
        [&] { seen << videos.watch(id, VideoSize::high)->value(); });
    auto player = playerFor(inputsFor(id, true));
    player->start();
    ASSERT_EQ(player->shownSize(), VideoSize::high);
    // On a timeout the player's own message is printed, which tells a failed load from a slow one.
    ASSERT_TRUE(waitUntil([&] { return player->initialised(); }, 30'000)) << player->trouble().toStdString();
    // Streamed: the download was still running when playback began.
    EXPECT_EQ(videos.watch(id, VideoSize::high)->value().here, VideoHere::coming);
    // fileFor answers only for a file that arrived whole, so it must still be empty while the
    // player is already showing the video.
    EXPECT_FALSE(runUntilDone(videos.fileFor(id, VideoSize::high)).has_value());
    EXPECT_FALSE(player->howMuchHasArrived().isEmpty());
    // Asks for both a drawn frame and a moving position, since either alone could come without
    // real playback.
    ASSERT_TRUE(waitUntil([&] { return frames > 0 && player->playback()->position() > 500; }, 30'000));
    EXPECT_TRUE(player->playing());

    player->chooseLoop(true);
    player->chooseSpeed(2.0);
    const qint64 before = player->playback()->position();
    // The position counts in the video's own time, so at double speed 600 ms pass in about 300 ms
    // of waiting.
    EXPECT_TRUE(waitUntil([&] { return player->playback()->position() > before + 600; }, 10'000));

    // The whole file arrives with progress against the server's length.
    ASSERT_TRUE(waitUntil([&] { return videos.watch(id, VideoSize::high)->value().here == VideoHere::yes; }, 60'000));
    ASSERT_GT(seen.size(), 3);
    // The total is known before the first byte arrives, so progress can be shown from the start.
    EXPECT_EQ(seen.first(), (VideoState { VideoHere::coming, 0, total, false }));
    // Leaves out the last state, which is checked on its own below. Equal neighbours pass, because
    // the comparison only objects to a count that falls.
    EXPECT_TRUE(
        std::is_sorted(seen.begin(), seen.end() - 1, [](const VideoState &a, const VideoState &b) { return a.arrived < b.arrived; }));
    EXPECT_EQ(seen.last(), (VideoState { VideoHere::yes, total, total, false }));
    EXPECT_EQ(bytesOf(*runUntilDone(videos.fileFor(id, VideoSize::high))), bytesOf(madeVideos().high));
    EXPECT_TRUE(HowFastIsThis::instance().bytesPerSecond().has_value());

    // Data saver: the small copy, from where the full size was, still playing.
    const qint64 at = player->playback()->position();
    runUntilDone(player->chooseSizeAsync(VideoSizeChoice::small));
    EXPECT_EQ(player->shownSize(), VideoSize::small);
    ASSERT_TRUE(waitUntil([&] { return player->initialised() && player->playing(); }, 30'000)) << player->trouble().toStdString();
    // The new size must go on from the old position; a player that began again would stand near
    // zero here.
    EXPECT_GE(player->playback()->position(), at);
    // The frame size shows which file is really being decoded, which the chosen setting alone
    // would not prove.
    ASSERT_TRUE(waitUntil([&] { return player->playback()->size() == QSize(640, 360); }, 10'000));
    const QVariantList rows = player->qualityRows();
    ASSERT_EQ(rows.size(), 3);
    // The small copy is the last of the three rows, and its second line shows the size of the
    // small file, not of the full one.
    EXPECT_TRUE(rows[2].toMap().value("chosen").toBool());
    EXPECT_EQ(rows[2].toMap().value("under").toString(), QStringLiteral("360p · ") + preciseBytes(QFileInfo(madeVideos().small).size()));
    // The choice is also written to the preferences under its own key.
    EXPECT_EQ(prefs->getStringValue(VideoQualityKeys::videoSizeChoice), QStringLiteral("small"));
    EXPECT_EQ(player->trouble(), QString());

    // Closing leaves the cache's files; the kept video is there for later.
    player.reset();
    EXPECT_TRUE(runUntilDone(videos.fileFor(id, VideoSize::high)).has_value());
}

TEST_F(ChatVideos, TheLoopbackServerAnswersRangesOfAGrowingFile)
{
    const qint64 id = sendVideo(madeVideos().high);
    ASSERT_GT(id, 0);
    const qint64 total = QFileInfo(madeVideos().high).size();
    // The original file in memory is the yardstick for every range compared below.
    const QByteArray whole = bytesOf(madeVideos().high);
    // 400 KB/s: a range ahead of the download waits for it.
    shapeDownloads({ rule({ { "part", "file" }, { "bytes_per_second", 400'000 }, { "keep", true } }) });
    // Nothing waits for this download's result; the test follows it through the slot instead.
    startDetached(videos.want(prefs, id, total, QStringLiteral("/chat/attachment/%1").arg(id), true, VideoSize::high));
    ASSERT_TRUE(waitUntil([&] { return videos.watch(id, VideoSize::high)->value().arrived > 100'000; }, 20'000));
    const auto address = runUntilDone(VideoWhileItArrives::instance().addressFor(id, VideoSize::high, total));
    ASSERT_TRUE(address.has_value());
    // The address is the loopback host and a port, then 32 hexadecimal digits as a token, then the
    // message id.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/[0-9a-f]{32}/%1$").arg(id)).match(*address).hasMatch());

    // Read ahead of the download: the answer waits and then brings the bytes as they arrive.
    const qint64 ahead = std::min<qint64>(total - 1000, 900'000);
    // Makes sure the range has not arrived yet; otherwise the request would be answered at once
    // and no waiting would be tested.
    ASSERT_LT(videos.watch(id, VideoSize::high)->value().arrived, ahead);
    // Both ends of a byte range are included, so 900000-900999 is exactly 1000 bytes.
    const RawAnswer waited
        = rawRequest(*address, "GET", "range: bytes=" + QByteArray::number(ahead) + "-" + QByteArray::number(ahead + 999) + "\r\n");
    EXPECT_EQ(waited.status, 206);
    EXPECT_EQ(waited.headers.value("content-range"),
        "bytes " + QByteArray::number(ahead) + "-" + QByteArray::number(ahead + 999) + "/" + QByteArray::number(total));
    EXPECT_EQ(waited.body, whole.mid(ahead, 1000));

    ASSERT_TRUE(waitUntil([&] { return videos.watch(id, VideoSize::high)->value().here == VideoHere::yes; }, 60'000));
    struct Case
    {
        const char *range;
        int status;
        qint64 from;
        qint64 length;
    };
    // A suffix range gives the last bytes, and an end past the file is cut to what exists: from
    // 100 that leaves total - 100 bytes. A start past the end, a list of ranges and no range at
    // all are each answered with 200 and the whole file.
    const Case cases[] = {
        { "bytes=0-", 206, 0, total },
        { "bytes=-500", 206, total - 500, 500 },
        { "bytes=100-99999999999", 206, 100, total - 100 },
        { "bytes=99999999999-", 200, 0, total },
        { "bytes=0-1, 5-9", 200, 0, total },
        { "", 200, 0, total },
    };
    for (const Case &c : cases) {
        // A case without text sends no range header, rather than one with nothing in it.
        const QByteArray header = *c.range ? "range: " + QByteArray(c.range) + "\r\n" : QByteArray();
        const RawAnswer answer = rawRequest(*address, "GET", header);
        EXPECT_EQ(answer.status, c.status) << c.range;
        EXPECT_EQ(answer.headers.value("content-length").toLongLong(), c.length) << c.range;
        EXPECT_EQ(answer.headers.value("content-type"), "video/mp4");
        EXPECT_EQ(answer.body, whole.mid(c.from, c.length)) << c.range;
    }
    // HEAD must give the status and length a GET would, but no body.
    const RawAnswer head = rawRequest(*address, "HEAD", "range: bytes=0-\r\n");
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.headers.value("content-length").toLongLong(), total);
    EXPECT_TRUE(head.body.isEmpty());

    // A wrong token, another path shape, or a slot that is not one: 404 with nothing.
    const QString token = QUrl(*address).path().section('/', 1, 1);
    QString wrong = token;
    // Swaps one digit for another, so the token keeps its length and alphabet and can only fail
    // because its value differs.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(QUrl(*address).port());
    // In order: a wrong token, a step up in the path, a letter after the id, an id of 0, an extra
    // segment, and an id without a token.
    for (const QString &path : { base + wrong + '/' + QString::number(id), base + token + "/../" + QString::number(id),
             base + token + '/' + QString::number(id) + "x", base + token + "/0", base + token + '/' + QString::number(id) + "/more",
             base + QString::number(id) }) {
        const RawAnswer answer = rawRequest(path);
        EXPECT_EQ(answer.status, 404) << path.toStdString();
        EXPECT_TRUE(answer.body.isEmpty());
    }
    EXPECT_EQ(rawRequest(*address, "DELETE").status, 405);
}

TEST_F(ChatVideos, AStoppedDownloadEndsAWaitingAnswerWithinAPoll)
{
    const qint64 id = sendVideo(madeVideos().high);
    ASSERT_GT(id, 0);
    const qint64 total = QFileInfo(madeVideos().high).size();
    // A slow download: a reader ahead of it waits for the file to grow.
    shapeDownloads({ rule({ { "part", "file" }, { "bytes_per_second", 60'000 } }) });
    // Keeps the running download's result, so the test can check after the stop what the caller
    // was given.
    auto result = begin(videos.want(prefs, id, total, QStringLiteral("/chat/attachment/%1").arg(id), true, VideoSize::high));
    // At 60,000 bytes a second this takes a little over three seconds, well inside the limit.
    ASSERT_TRUE(waitUntil([&] { return videos.watch(id, VideoSize::high)->value().arrived >= 200'000; }, 20'000))
        << videos.watch(id, VideoSize::high)->value().arrived;
    const auto address = runUntilDone(VideoWhileItArrives::instance().addressFor(id, VideoSize::high, total));
    ASSERT_TRUE(address.has_value());

    QTcpSocket reader;
    reader.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(*address).port()));
    ASSERT_TRUE(waitUntil([&] { return reader.state() == QAbstractSocket::ConnectedState; }));
    // Starts 150,000 bytes in and has no end, so about 50,000 bytes can be sent at once and the
    // rest must wait for the download.
    reader.write("GET " + QUrl(*address).path().toLatin1() + " HTTP/1.1\r\nrange: bytes=150000-\r\n\r\n");
    QByteArray got;
    // It sends what is there and then more as it arrives.
    ASSERT_TRUE(waitUntil([&] {
        got += reader.readAll();
        // More than 100,000 bytes reach past the 200,000 or so that were there at the request, so
        // some were sent while the file grew.
        return got.size() > 100'000;
    }));
    // The connection must still be open here, or the close after the stop would prove nothing.
    EXPECT_EQ(reader.state(), QAbstractSocket::ConnectedState);

    QElapsedTimer sinceStop;
    sinceStop.start();
    videos.stopAnySize(id);
    EXPECT_FALSE(videos.isDownloading(id, VideoSize::high));
    ASSERT_TRUE(waitUntil([&] {
        got += reader.readAll();
        return reader.state() == QAbstractSocket::UnconnectedState;
    }));
    // Ended by the next poll, not by the 60 s limit (figure reported; the bound is only the limit).
    std::printf("[ figure ] a waiting answer ended %lld ms after its download stopped\n", static_cast<long long>(sinceStop.elapsed()));
    EXPECT_LT(sinceStop.elapsed(), VideoWhileItArrives::maxWaits * VideoWhileItArrives::pollMs);
    // A stop is not a failure; nothing is left behind.
    EXPECT_FALSE(runUntilDone(result).has_value());
    // A stopped slot goes back to "not here" with nothing arrived, but keeps the known total and
    // is not marked as failed.
    EXPECT_EQ(videos.watch(id, VideoSize::high)->value(), (VideoState { VideoHere::no, 0, total, false }));
    EXPECT_FALSE(runUntilDone(videos.partFor(id, VideoSize::high)).has_value());
}

// A server that stops sending mid-answer: what came shows as progress, the slot stays on its way,
// and a stop ends it without a failure.
TEST_F(ChatVideos, AStalledDownloadShowsWhatCameAndEndsOnItsStop)
{
    const qint64 id = sendVideo(madeVideos().high);
    ASSERT_GT(id, 0);
    const qint64 total = QFileInfo(madeVideos().high).size();
    shapeDownloads({ rule({ { "part", "file" }, { "stall_after_bytes", 400'000 } }) });
    auto result = begin(videos.want(prefs, id, total, QStringLiteral("/chat/attachment/%1").arg(id), true, VideoSize::high));
    VideoStateWatch *slot = videos.watch(id, VideoSize::high);
    // Waits for exactly the stalled amount, so every byte sent before the stall must have been
    // counted.
    EXPECT_TRUE(waitUntil([&] { return slot->value().arrived == 400'000; }, 20'000)) << slot->value().arrived;
    // Gives the slot half a second in which it could wrongly change, since a stall on its own must
    // neither end nor fail the download.
    QTest::qWait(500);
    EXPECT_EQ(slot->value(), (VideoState { VideoHere::coming, 400'000, total, false }));
    videos.stopAnySize(id);
    // The caller gets its empty result soon after the stop, although the server never finished its
    // answer.
    EXPECT_FALSE(runUntilDone(result, 5000).has_value());
    EXPECT_EQ(slot->value(), (VideoState { VideoHere::no, 0, total, false }));
}

TEST_F(ChatVideos, DownloadsFailCleanlyWhereTheyShould)
{
    const qint64 id = sendVideo(madeVideos().high);
    ASSERT_GT(id, 0);
    const qint64 total = QFileInfo(madeVideos().high).size();
    const QString address = QStringLiteral("/chat/attachment/%1").arg(id);
    // Gives 4242 as the expected size, which is not the real one, so a total of 4242 in a state
    // shows that the caller's number was used.
    auto want = [&] { return runUntilDone(videos.want(prefs, id, 4242, address, true, VideoSize::high), 30'000); };

    // Only 200 is a download; a cut-off body is never taken as whole.
    shapeDownloads({ rule({ { "status", 203 } }) });
    EXPECT_FALSE(want().has_value());
    EXPECT_EQ(videos.watch(id, VideoSize::high)->value(), (VideoState { VideoHere::no, 0, 4242, true }));
    shapeDownloads({ rule({ { "cut_after_bytes", 300'000 } }) });
    EXPECT_FALSE(want().has_value());
    EXPECT_EQ(videos.watch(id, VideoSize::high)->value(), (VideoState { VideoHere::no, 0, 4242, true }));
    // The partial file of the cut-off download has to be gone as well, not just the slot's state.
    EXPECT_FALSE(runUntilDone(videos.partFor(id, VideoSize::high)).has_value());

    // Without a length the caller's expected size stands in; the file still arrives whole.
    shapeDownloads({ rule({ { "no_length", true }, { "bytes_per_second", 2'000'000 } }) });
    QList<VideoState> seen;
    QObject watching; // the watch ends with the test's own locals
    QObject::connect(videos.watch(id, VideoSize::high), &VideoStateWatch::changed, &watching,
        [&] { seen << videos.watch(id, VideoSize::high)->value(); });
    const auto file = want();
    ASSERT_TRUE(file.has_value());
    // Guards the access to seen[1] below.
    ASSERT_GT(seen.size(), 2);
    EXPECT_EQ(seen[1].total, 4242);
    // The wrong estimate affects only the progress shown; the file on disk has the real size.
    EXPECT_EQ(QFileInfo(*file).size(), total);

    // Two callers share one download; a leftover partial file goes first.
    runUntilDone(videos.clear());
    // Uses the name a partial download has in the cache folder, so the next download meets it.
    QFile leftover(videos.folder() + QStringLiteral("/%1.mp4.part").arg(id));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("left over from a crash");
    leftover.close();
    // Empties the panel's log, so the count below covers only these two calls.
    clearLog();
    auto first = begin(videos.want(prefs, id, total, address, true, VideoSize::high));
    auto second = begin(videos.want(prefs, id, total, address, true, VideoSize::high));
    // Both callers must get the same path, and the log must show a single request for it.
    EXPECT_EQ(runUntilDone(first, 30'000), runUntilDone(second, 30'000));
    EXPECT_EQ(requestsTo(address).size(), 1);
    // A byte comparison shows that the leftover text did not end up at the head of the new file.
    EXPECT_EQ(bytesOf(*runUntilDone(first)), bytesOf(madeVideos().high));

    // Signed out: nothing goes out.
    runUntilDone(videos.clear());
    runUntilDone(prefs->removeSecureKey(QStringLiteral("api_token")));
    EXPECT_FALSE(want().has_value());
    // Being signed out counts as a failure, unlike a stop, which leaves this flag unset.
    EXPECT_TRUE(videos.watch(id, VideoSize::high)->value().failed);
}

TEST_F(ChatVideos, ClearingStopsRunningDownloadsFirst)
{
    const qint64 id = sendVideo(madeVideos().high);
    ASSERT_GT(id, 0);
    shapeDownloads({ rule({ { "bytes_per_second", 60'000 } }) });
    // The slow rate keeps the download running for as long as the test needs it to be caught in
    // the middle.
    auto result = begin(videos.want(prefs, id, 1, QStringLiteral("/chat/attachment/%1").arg(id), true, VideoSize::high));
    ASSERT_TRUE(waitUntil([&] { return videos.watch(id, VideoSize::high)->value().arrived >= 100'000; }, 20'000))
        << videos.watch(id, VideoSize::high)->value().arrived;
    runUntilDone(videos.clear());
    // The waiting caller is released with no file, and the slot is not marked as failed, just as
    // after a stop.
    EXPECT_FALSE(runUntilDone(result).has_value());
    EXPECT_FALSE(videos.watch(id, VideoSize::high)->value().failed);
    EXPECT_EQ(runUntilDone(videos.bytesHeld()), 0);
}

TEST_F(ChatVideos, AVideoThatMayNotBeKeptStaysOutOfTheCacheAndGoesWithItsViewer)
{
    const qint64 id = sendVideo(madeVideos().high);
    ASSERT_GT(id, 0);
    // The last argument says that this video may not be kept.
    auto player = playerFor(inputsFor(id, false, false));
    player->start();
    ASSERT_TRUE(waitUntil([&] { return videos.watch(id, VideoSize::high)->value().here == VideoHere::yes; }, 30'000));
    const auto file = runUntilDone(videos.fileFor(id, VideoSize::high));
    ASSERT_TRUE(file.has_value());
    // The file exists while the viewer is open, but outside the cache folder, so it does not count
    // towards the bytes held.
    EXPECT_FALSE(file->startsWith(videos.folder()));
    // Checks the folder around the file: its group and others may not list it, and others may not
    // pass through it.
    EXPECT_EQ(
        QFileInfo(QFileInfo(*file).path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
    EXPECT_EQ(runUntilDone(videos.bytesHeld()), 0);
    ASSERT_TRUE(waitUntil([&] { return player->initialised(); }, 30'000));
    // Closing the player removes the file and returns its slot to the state of a video that was
    // never asked for.
    player.reset();
    EXPECT_FALSE(QFileInfo::exists(*file));
    EXPECT_EQ(videos.watch(id, VideoSize::high)->value(), VideoState {});
}

TEST_F(ChatVideos, TheSessionGoesOnlyToTheCustomerApisOrigin)
{
    // Another origin (cleartext is allowed on this machine's loopback).
    TestHttpsServer elsewhere(TestHttpsServer::Mode::plain);
    ASSERT_TRUE(elsewhere.start());
    elsewhere.setHandler([](const TestHttpRequest &) { return TestHttpReply::text(200, QByteArray(300'000, 'v')); });
    // A full address on another server is fetched too, but the session's authorization header must
    // not go with it.
    const auto file = runUntilDone(
        videos.want(prefs, 77, 300'000, elsewhere.origin() + QStringLiteral("/media/77.mp4"), true, VideoSize::high), 30'000);
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(elsewhere.requests().size(), 1);
    EXPECT_FALSE(elsewhere.requests().first().headers.contains("authorization"));

    const qint64 id = sendVideo(madeVideos().high);
    clearLog();
    const QString apiBase = PanelFixture::info().apiBase;
    // Here the address is also written out in full, yet it lies on the API's own origin, so the
    // header is sent: the origin decides, not the form of the address.
    ASSERT_TRUE(
        runUntilDone(videos.want(prefs, id, 1, apiBase + QStringLiteral("/chat/attachment/%1").arg(id), true, VideoSize::high), 30'000)
            .has_value());
    const auto fetches = requestsTo(QStringLiteral("/chat/attachment/%1").arg(id));
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_TRUE(fetches.first().value("headers").toObject().value("authorization").toString().startsWith("Bearer "));
}

TEST_F(ChatVideos, ASentVideoIsAdoptedAndPlaysWithoutADownload)
{
    // This clock is never advanced in the test, so nothing here may depend on its time passing.
    VirtualClock keepClock;
    SendsInFlight sends(keepClock, videos);
    sends.setNotices(std::make_shared<QuietNotices>());
    PendingAttachment upload;
    upload.kind = ChatAttachmentKind::video;
    upload.name = QStringLiteral("route.mp4");
    upload.path = madeVideos().high;
    upload.totalBytes = QFileInfo(madeVideos().high).size();
    runUntilDone(sends.begin(prefs, upload, 100), 60'000);
    const auto landed = sends.upload(QStringLiteral("send-1"));
    ASSERT_TRUE(landed && landed->arrived);
    // The test takes the highest id in the branch's history as the message just sent.
    qint64 id = 0;
    for (const auto &m : runUntilDone(chat.history(ChatScope::branch, {}, true)))
        id = std::max(id, m.id);
    // The slot is already filled although nothing was downloaded: the sent file itself was taken
    // into the cache.
    ASSERT_EQ(videos.watch(id, VideoSize::high)->value().here, VideoHere::yes);

    // Clears the log after the send, so that a request found below can only come from playing.
    clearLog();
    auto player = playerFor(inputsFor(id));
    player->start();
    ASSERT_TRUE(waitUntil([&] { return player->initialised() && frames > 0; }, 20'000)) << player->trouble().toStdString();
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/attachment/%1").arg(id)).isEmpty());
}

// The player's own time runs ten times faster here, so its 40 s limit passes in a few seconds.
class ChatVideosFastForward : public ChatVideos
{
protected:
    // Moves the virtual clock in steps of 50 ms, with 5 ms of real waiting before each step:
    // 41,000 virtual ms are 820 steps, or at least about 4 seconds. The condition is checked
    // before each step and once more at the end, so a change in the last step still counts.
    bool fastForwardUntil(const std::function<bool()> &done, qint64 virtualMs)
    {
        for (qint64 passed = 0; passed < virtualMs; passed += 50) {
            if (done())
                return true;
            // Sockets and the decoder run in real time, so they need this wait to get anything
            // done between two jumps of the clock.
            waitUntil([] { return false; }, 5);
            fast.advance(50);
        }
        return done();
    }
    VirtualClock fast;
};

TEST_F(ChatVideosFastForward, ACutOffDownloadIsNeverPlayedAsWhole)
{
    const qint64 cut = sendVideo(madeVideos().high);
    shapeDownloads({ rule({ { "cut_after_bytes", 200'000 } }) });
    // Built directly and not through playerFor, which would give it the fixture's clock instead of
    // the fast one.
    ChatVideoPlayer second(fast, VideoPlayback::qtMaker());
    second.setInputs(inputsFor(cut));
    second.start();
    // One second more than the player's 40 s limit, so the message must show even if it comes only
    // when that limit runs out.
    EXPECT_TRUE(fastForwardUntil([&] { return !second.trouble().isEmpty(); }, 41'000));
    EXPECT_EQ(second.trouble(), QStringLiteral("That video could not be fetched. Try again."));
    // The bytes that did arrive must not be offered as a finished file either.
    EXPECT_FALSE(runUntilDone(videos.fileFor(cut, VideoSize::high)).has_value());
}

} // namespace

} // namespace zelmor::testing
