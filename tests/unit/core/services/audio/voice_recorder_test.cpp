/*
 * Drives VoiceRecorder mostly through a fake platform recorder and a virtual clock, then once
 * against real audio devices. The factory given to the recorder builds fakes that share one log: a
 * test sets their answers there, runs a call to its end with runUntilDone, and reads back what
 * reached the platform. Level ticks come as the test advances the clock, so their number is exact.
 * The last test plays a tone into a null sink, records it and decodes the file to judge its
 * format, length, loudness and size.
 */
#include "core/services/audio/voice_recorder.h"

#include "core/services/audio/audio_route_controller.h"
#include "core/time/clock.h"

#include "audio_device_lock.h"
#include "coro_test.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace zelmor {
namespace {

using testing::runUntilDone;

// Shared between the test and the fakes, because the recorder owns a fake and may destroy it while
// the counts must stay readable. The fakes read permission, dbfs and stopFails at call time, so a
// test can change them at any point.
struct RecorderLog
{
    int created = 0;
    int released = 0;
    QStringList started;
    bool permission = true;
    double dbfs = -30.0;
    bool stopFails = false;
};

class FakeRecorder final : public AudioRecorder
{
public:
    explicit FakeRecorder(std::shared_ptr<RecorderLog> log)
        : log(std::move(log))
    {
        ++this->log->created;
    }
    QCoro::Task<bool> hasPermission() override { co_return log->permission; }
    QCoro::Task<> start(QString path) override
    {
        log->started << path;
        // Leaves a real file on disk, as a recording in progress would, so that tests can see
        // whether VoiceRecorder deletes it.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("partial");
        co_return;
    }
    QCoro::Task<QString> stop() override
    {
        // Throwing leaves the partial file in place, so its removal has to come from
        // VoiceRecorder. A normal stop needs an earlier start, since last() requires a non-empty
        // list.
        if (log->stopFails)
            throw std::runtime_error("the recording did not finish");
        co_return log->started.last();
    }
    double amplitudeDbfs() override { return log->dbfs; }
    void release() override { ++log->released; }
    std::shared_ptr<RecorderLog> log;
};

class VoiceRecorderTest : public ::testing::Test
{
protected:
    std::shared_ptr<RecorderLog> log = std::make_shared<RecorderLog>();
    VirtualClock clock;
    // Declared after the log and the clock, which its initializer uses. Members are destroyed in
    // reverse order, so the clock outlives the recorder.
    VoiceRecorder recorder { [log = log] { return std::make_unique<FakeRecorder>(log); }, &clock };
    QTemporaryDir dir;
};

TEST_F(VoiceRecorderTest, LoudnessFromDbfs)
{
    // The expected levels fit adding 66 and clamping to 0..100: -30 gives 36, 40 would give 106
    // and ends at 100, -160 would give -94 and ends at 0. NaN has its own case because it compares
    // false with both limits.
    const QList<std::pair<double, double>> cases = { { -160, 0 }, { -30, 36 }, { 0, 66 }, { 40, 100 },
        { -std::numeric_limits<double>::infinity(), 0 }, { std::numeric_limits<double>::quiet_NaN(), 0 } };
    for (const auto &[dbfs, level] : cases)
        EXPECT_DOUBLE_EQ(VoiceRecorder::loudnessFromDbfs(dbfs), level) << dbfs;
}

TEST_F(VoiceRecorderTest, NothingRunsBeforeAStart)
{
    EXPECT_EQ(runUntilDone(recorder.stop()), std::nullopt);
    EXPECT_TRUE(recorder.levels()->isDone());

    // A refused permission must end the start before the platform is reached, so the log of
    // started paths stays empty.
    log->permission = false;
    EXPECT_FALSE(runUntilDone(recorder._start(dir.filePath(QStringLiteral("a.m4a")))));
    EXPECT_TRUE(recorder.levels()->isDone());
    EXPECT_EQ(runUntilDone(recorder.stop()), std::nullopt);
    EXPECT_TRUE(log->started.isEmpty());
}

TEST_F(VoiceRecorderTest, OneRecordingWithLevelsEvery100Ms)
{
    const QString first = dir.filePath(QStringLiteral("first.m4a"));
    EXPECT_TRUE(runUntilDone(recorder._start(first)));
    EXPECT_TRUE(runUntilDone(recorder._start(dir.filePath(QStringLiteral("second.m4a")))));
    EXPECT_EQ(log->started, QStringList { first }) << "a second start goes on with the first recording";

    QList<double> levels;
    auto *stream = recorder.levels();
    EXPECT_EQ(recorder.levels(), stream) << "listeners share one stream";
    QObject::connect(stream, &VoiceLevels::level, stream, [&levels](double v) { levels << v; });
    // Ticks fall at 100, 200 and 300 ms, which makes three levels, each the fake's -30 dBFS read
    // as 36. The spare 50 ms keeps the count away from a tick's edge.
    clock.advance(350);
    EXPECT_EQ(levels, (QList<double> { 36, 36, 36 }));

    EXPECT_EQ(runUntilDone(recorder.stop()), std::optional<QString>(first));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(QFile::exists(first)) << "a stopped recording is the caller's file";
}

TEST_F(VoiceRecorderTest, DisposingWhileRecordingDeletesThePartialFile)
{
    const QString path = dir.filePath(QStringLiteral("said.m4a"));
    ASSERT_TRUE(runUntilDone(recorder._start(path)));
    ASSERT_TRUE(QFile::exists(path));
    // No task runs between dispose and the checks, so the file must be gone and the platform
    // recorder released by the time dispose returns.
    recorder.dispose();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(log->released, 1);

    EXPECT_TRUE(runUntilDone(recorder.hasPermission()));
    EXPECT_EQ(log->created, 2) << "after dispose a fresh platform recorder is made";
}

TEST_F(VoiceRecorderTest, AStopThatFailsDeletesThePartialFile)
{
    const QString path = dir.filePath(QStringLiteral("cut.m4a"));
    ASSERT_TRUE(runUntilDone(recorder._start(path)));
    ASSERT_TRUE(QFile::exists(path));
    log->stopFails = true;
    // The platform's exception must not reach the caller: it becomes the same empty result as a
    // stop with no recording.
    EXPECT_EQ(runUntilDone(recorder.stop()), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
}

// Records the test audio server's microphone, which hears the null sink, while a tone plays.
TEST(VoiceRecorderOnDevice, RecordsAacOfTheSinksTone)
{
    // Declared first so that it is destroyed last, after the recorder and the tone process, also
    // when an assertion returns early.
    testing::AudioDeviceLock turn;
    const auto outputs = makeQtAudioOutputDevices()->outputs();
    if (!std::any_of(outputs.cbegin(), outputs.cend(), [](const AudioOutputDevice &d) { return d.id == QStringLiteral("zsink"); }))
        GTEST_SKIP() << "no null sink \"zsink\" (run under scripts/with-test-env)";
    QProcess tone;
    tone.start(QStringLiteral("gst-launch-1.0"),
        { QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("is-live=true"), QStringLiteral("freq=440"),
            QStringLiteral("volume=0.5"), QStringLiteral("!"), QStringLiteral("pulsesink"), QStringLiteral("device=zsink") });
    ASSERT_TRUE(tone.waitForStarted());
    // The tone can take seconds to reach the microphone (a cold GStreamer registry, a sink waking
    // from suspend): listen until it is heard, then record.
    {
        QTemporaryDir warmUp;
        VoiceRecorder listener;
        ASSERT_TRUE(runUntilDone(listener._start(warmUp.filePath(QStringLiteral("warm-up.m4a")))));
        bool heard = false;
        // By the scale tested above, 45 is -21 dBFS. The tone should read about 60, so the limit
        // leaves 15 dB for losses on the way.
        QObject::connect(listener.levels(), &VoiceLevels::level, &listener, [&heard](double v) { heard = heard || v > 45.0; });
        ASSERT_TRUE(testing::waitUntil([&heard] { return heard; }, 20000)) << "the tone never reached the microphone";
        runUntilDone(listener.stop());
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("said-1.m4a"));
    VoiceRecorder recorder;
    ASSERT_TRUE(runUntilDone(recorder._start(path)));
    QElapsedTimer timer; // recording runs once the start completes
    timer.start();
    QList<double> levels;
    QObject::connect(recorder.levels(), &VoiceLevels::level, &recorder, [&levels](double v) { levels << v; });
    testing::waitUntil([&timer] { return timer.elapsed() >= 2000; }, 3000);
    const auto finished = runUntilDone(recorder.stop());
    // Taken after the stop has completed, so it includes the time stopping took; the tolerance on
    // the file's length has to cover that.
    const double recordedFor = timer.elapsed() / 1000.0;
    tone.kill();
    tone.waitForFinished();

    ASSERT_EQ(finished, std::optional<QString>(path)) << finished.value_or(QString()).toStdString();
    EXPECT_GE(levels.size(), 15) << "a level every 100 ms";
    EXPECT_GT(*std::max_element(levels.cbegin(), levels.cend()), 45.0) << "a -6 dBFS tone reads about 60";

    // The file's stream, as the demuxer reports it, and its decoded samples.
    const QString raw = dir.filePath(QStringLiteral("decoded.raw"));
    QProcess probe;
    // QProcess uses no shell, so each "!" is passed as a plain argument. The -v switch prints the
    // negotiated caps that the checks below read, and the filter forces 16-bit mono samples into
    // the raw file.
    probe.start(QStringLiteral("gst-launch-1.0"),
        { QStringLiteral("-v"), QStringLiteral("filesrc"), QStringLiteral("location=") + path, QStringLiteral("!"),
            QStringLiteral("qtdemux"), QStringLiteral("!"), QStringLiteral("faad"), QStringLiteral("!"), QStringLiteral("audioconvert"),
            QStringLiteral("!"), QStringLiteral("audio/x-raw,format=S16LE,channels=1"), QStringLiteral("!"), QStringLiteral("filesink"),
            QStringLiteral("location=") + raw });
    ASSERT_TRUE(probe.waitForFinished(15000));
    const QString facts = QString::fromUtf8(probe.readAllStandardOutput());
    const auto caps = QRegularExpression(QStringLiteral("audio/mpeg, mpegversion=\\(int\\)4[^\\n]*")).match(facts);
    ASSERT_TRUE(caps.hasMatch()) << facts.toStdString();
    const QString stream = caps.captured(0);
    EXPECT_TRUE(stream.contains(QStringLiteral("profile=(string)lc"))) << stream.toStdString();
    EXPECT_TRUE(stream.contains(QStringLiteral("rate=(int)44100"))) << stream.toStdString();
    EXPECT_TRUE(stream.contains(QStringLiteral("channels=(int)1"))) << stream.toStdString();

    QFile decoded(raw);
    ASSERT_TRUE(decoded.open(QIODevice::ReadOnly));
    const QByteArray pcm = decoded.readAll();
    // Two bytes per mono sample at 44100 samples a second: 176400 bytes make 2.0 seconds.
    const double seconds = pcm.size() / 2.0 / 44100.0;
    EXPECT_NEAR(seconds, recordedFor, 0.75) << "the file holds the time it recorded";
    // The source's first tenths of a second can be silent, so the file's loudest half second shows
    // the tone was recorded, not the whole file's average.
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    // The window is 22050 samples and moves on by a fifth of that, 4410 samples or 0.1 s. A file
    // shorter than one window never enters the loop, so loudest stays 0 and the check fails.
    const qsizetype window = 44100 / 2;
    double loudest = 0;
    for (qsizetype start = 0; start + window <= count; start += window / 5) {
        double sum = 0;
        for (qsizetype i = start; i < start + window; ++i)
            sum += double(samples[i]) * samples[i];
        loudest = std::max(loudest, std::sqrt(sum / window) / 32768.0);
    }
    EXPECT_GT(loudest, 0.2) << "the tone is in the file (a -6 dBFS sine has an RMS of about 0.35)";
    // 32 kbit/s is 4 kB a second, plus the container's few hundred bytes.
    const double bytesPerSecond = QFileInfo(path).size() / seconds;
    EXPECT_GT(bytesPerSecond, 2500);
    EXPECT_LT(bytesPerSecond, 6500);
    RecordProperty("bytes_per_second", QString::number(bytesPerSecond).toStdString());
}

} // namespace
} // namespace zelmor
