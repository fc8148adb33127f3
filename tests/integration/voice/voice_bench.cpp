// Figures, never asserted: from a tap to the first sound of a voice message already fetched and of
// one fetched on the tap (loopback panel), from a press to a recording under way, and how often
// and how cheaply the level bars repaint while a message plays.
#include "application/presentation/screens/chat/widgets/voice_views.h"

#include "../../ui/application/presentation/host_window.h"
#include "voice_fixture.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <iostream>

namespace zelmor::testing {
namespace {

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double loadAverage()
{
    double load[1] = { 0 };
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

class VoiceBenchOnDevice : public VoiceOnDevice
{
protected:
    // From the press to the engine's first position past 0 (sound under way). `loaded` gets the
    // part until the file was loaded and told to play; `began` when the sound began by the first
    // position told (the time seen less the position: the player tells it only now and then).
    double tapToFirstSound(const ChatMessage &voice, QList<double> *loaded = nullptr, QList<double> *began = nullptr)
    {
        auto &player = VoicePlayback::instance();
        player.close();
        QElapsedTimer timer;
        double told = -1;
        const auto watch = QObject::connect(&player, &VoicePlayback::changed, &player, [&] {
            if (told < 0 && !player.loading() && player.playing())
                told = double(timer.nsecsElapsed()) / 1e6;
        });
        timer.start();
        host.pressVoice(voice.id);
        const bool heard = waitUntil([&] { return player.playing() && player.position() > 0; }, 10000);
        QObject::disconnect(watch);
        if (!heard)
            return -1;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (loaded)
            *loaded << told;
        if (began)
            *began << ms - double(player.position());
        player.close();
        return ms;
    }
};

TEST_F(VoiceBenchOnDevice, TapToFirstSound)
{
    QList<ChatMessage> voices;
    for (int i = 0; i < 5; ++i)
        runUntilDone(host.sendSpokenNow(SpokenMessage { madeVoiceFile(files.filePath(QStringLiteral("v%1.m4a").arg(i)), 2), 2000, {} }));
    const QList<ChatMessage> all = voiceMessages();
    voices = all.mid(all.size() - 5);
    QList<double> fetched;
    QList<double> notFetched;
    QList<double> fetchedLoaded;
    QList<double> notFetchedLoaded;
    QList<double> fetchedBegan;
    for (const ChatMessage &voice : voices) {
        notFetched << tapToFirstSound(voice, &notFetchedLoaded); // the first tap fetches it
        fetched << tapToFirstSound(voice, &fetchedLoaded, &fetchedBegan); // the second finds the file
    }
    std::cout << "tap to first sound: fetched " << median(fetched) << " ms (goal <= 150; loaded and told to play at "
              << median(fetchedLoaded) << ", sound began by the position at " << median(fetchedBegan) << "), not yet fetched "
              << median(notFetched) << " ms (goal <= 400, loopback; told to play at " << median(notFetchedLoaded) << "); runs "
              << voices.size() << "; load " << loadAverage() << "\n";
    RecordProperty("first_sound_fetched_ms", int(median(fetched)));
    RecordProperty("first_sound_not_fetched_ms", int(median(notFetched)));
}

TEST_F(VoiceBenchOnDevice, PressToRecording)
{
    QList<double> runs;
    for (int i = 0; i < 5; ++i) {
        HoldToSpeak control;
        QElapsedTimer timer;
        timer.start();
        runUntilDone(control.pressAsync());
        if (control.recording())
            runs << double(timer.nsecsElapsed()) / 1e6;
        control.moveTo(200, 0);
        control.release();
        waitUntil([&] { return !control.busy(); }, 10000);
    }
    std::cout << "press to recording under way: " << median(runs) << " ms (goal <= 200); runs " << runs.size() << "; load " << loadAverage()
              << "\n";
    RecordProperty("press_to_recording_ms", int(median(runs)));
}

TEST_F(VoiceBenchOnDevice, BarsRepaintWhilePlaying)
{
    runUntilDone(
        host.sendSpokenNow(SpokenMessage { madeVoiceFile(files.filePath(QStringLiteral("long.m4a")), 4), 4000, QString(56, u'7') }));
    const ChatMessage voice = voiceMessages().last();
    ASSERT_TRUE(host.openWindow());
    QMetaObject::invokeMethod(findVisual(host.window()->contentItem(), QStringLiteral("chat-thread")), "positionViewAtEnd");
    QTest::qWait(300);
    auto *bars = qobject_cast<VoiceBars *>(findVisual(host.window()->contentItem(), QStringLiteral("voice-bars-%1").arg(voice.id)));
    ASSERT_TRUE(bars);
    int progressChanges = 0;
    int frames = 0;
    // Both counters live on this stack: the connections end with the measurement.
    const auto changes = QObject::connect(bars, &VoiceBars::changed, bars, [&] { ++progressChanges; });
    const auto swaps = QObject::connect(host.window(), &QQuickWindow::frameSwapped, bars, [&] { ++frames; });
    host.pressVoice(voice.id);
    ASSERT_TRUE(waitUntil([&] { return VoicePlayback::instance().playing(); }, 10000));
    progressChanges = 0;
    frames = 0;
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(2000);
    const double seconds = double(timer.elapsed()) / 1000.0;
    QObject::disconnect(changes);
    QObject::disconnect(swaps);
    VoicePlayback::instance().close();

    // What one repaint of the widest bars (64) costs.
    QImage canvas(400, 30, QImage::Format_ARGB32_Premultiplied);
    bars->setWidth(400);
    QElapsedTimer paint;
    paint.start();
    for (int i = 0; i < 200; ++i) {
        QPainter painter(&canvas);
        bars->setProgress(i / 200.0);
        bars->paint(&painter);
    }
    const double paintMs = double(paint.nsecsElapsed()) / 1e6 / 200;
    std::cout << "while playing: " << progressChanges / seconds << " progress changes/s, " << frames / seconds
              << " frames/s (goal 60); one paint of 64 bars " << paintMs << " ms; load " << loadAverage() << "\n";
    RecordProperty("bars_changes_per_s", int(progressChanges / seconds));
    RecordProperty("frames_per_s", int(frames / seconds));
}

} // namespace
} // namespace zelmor::testing
