// The sounds and speech pages of the real program, and sounds played again, heard on the test
// sound server's null sink: the real sound service over Qt Multimedia and the machine's speech
// engine, no recording fakes.
#include "../../unit/core/services/audio/audio_device_lock.h"
#include "../application/presentation/signed_in_app_fixture.h"

#include "application/presentation/screens/settings/settings_controller.h"
#include "core/async/async.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/tts/speech_engine.h"
#include "core/services/tts/tts_service.h"

#include "bench_figures.h"
#include "prefs_fixture.h"
#include "recorded_level.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// What the program plays reaches the null sink of the test's own sound server; its monitor
// records it.
const QString sinkMonitor = QStringLiteral("zsink.monitor");
// Nothing playing on a null sink is exact silence (-200 dBFS); the tones and the voice stand far
// above the first mark, and a tone's own pauses are silence too.
constexpr double heardDb = -45;
constexpr double quietDb = -70;

// A sound server of the test's own, with its null sink "zsink", for the whole test program:
// the other test programs play their cues on the shared one while this test listens.
class OwnSoundServer
{
public:
    OwnSoundServer()
    {
        const QString socket = _dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.path());
        env.insert(QStringLiteral("HOME"), _dir.path());
        // The shared server holds the sound server's name on the session bus.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        _server.setProcessEnvironment(env);
        _server.setProgram(QStringLiteral("pulseaudio"));
        _server.setArguments({ QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--load=module-null-sink sink_name=zsink"),
            QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
            QStringLiteral("--load=module-always-sink") });
        _server.start();
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());
        for (int i = 0; i < 100 && !ready; ++i) {
            ready = QProcess::execute(QStringLiteral("pactl"), { QStringLiteral("info") }) == 0;
            if (!ready)
                QThread::msleep(50);
        }
    }
    ~OwnSoundServer()
    {
        _server.terminate();
        _server.waitForFinished(3000);
    }
    OwnSoundServer(const OwnSoundServer &) = delete;
    OwnSoundServer &operator=(const OwnSoundServer &) = delete;

    bool ready = false;

private:
    QTemporaryDir _dir;
    QProcess _server;
};

class SettingsHeard : public zt::SignedInAppTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.ready) << "the test's own sound server did not start";
        SignedInAppTest::SetUp();
        // The cues' last plays and players of an earlier test must not throttle or sound here.
        AudioPlayerHelper::resetForTests();
    }

    // Signs in and opens a settings page from the settings home; its controller.
    SettingsController *openPage(const QString &entry, const QString &pageName)
    {
        signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
        if (start() != QLatin1String("/ptt"))
            return nullptr;
        SettingsController *settings = openSettings();
        return settings && openFromHome(entry, pageName) ? settings : nullptr;
    }
    // Opens the ringtone picker and answers the row of `id` once it stands still.
    QQuickItem *ringtoneRow(const QString &id)
    {
        zt::click(window.window, visible(QStringLiteral("ringtonePicker-row")));
        QQuickItem *row = waitFor(QStringLiteral("ringtonePicker-") + id);
        return row && standsStill(row) ? row : nullptr;
    }
    // Taps an item of a scrolling page, scrolled into view first.
    void tapInView(QQuickItem *item)
    {
        for (QQuickItem *flick = item->parentItem(); flick; flick = flick->parentItem()) {
            if (!flick->inherits("QQuickFlickable"))
                continue;
            auto *content = flick->property("contentItem").value<QQuickItem *>();
            const double y = item->mapToItem(content, QPointF(0, 0)).y();
            const double most = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
            flick->setProperty("contentY", std::clamp(y - 120, 0.0, most));
            standsStill(item);
            break;
        }
        zt::click(window.window, item);
    }
    // Lets the recording run until its clock reads `ms`.
    static void listenUntil(const zt::LevelRecording &heard, qint64 ms)
    {
        zt::waitUntil([&] { return heard.now() >= ms; }, int(std::max<qint64>(0, ms - heard.now()) + 5000));
    }

    zt::AudioDeviceLock turn;
    OwnSoundServer sound;
};

// ---- sounds ----

TEST_F(SettingsHeard, TonePreviewsSoundForTwoSecondsReplaceEachOtherAndStopWhenThePageGoes)
{
    ASSERT_NE(openPage(QStringLiteral("soundsEntry"), QStringLiteral("settingsSoundsPage")), nullptr);
    zt::LevelRecording heard(sinkMonitor);
    ASSERT_TRUE(heard.waitRecording()) << "the test sink's monitor cannot be recorded";
    listenUntil(heard, heard.now() + 300);
    ASSERT_LT(zt::loudestDb(heard.slices(50), 0, heard.now()), quietDb) << "something else plays on the test sink";

    // "Urgent alert" lasts 1.82 s and is played looped: a preview that is not cut after 2 s goes
    // on into its second round.
    QQuickItem *urgent = ringtoneRow(QStringLiteral("urgent"));
    ASSERT_NE(urgent, nullptr);
    zt::click(window.window, urgent);
    qint64 tapped = heard.now();
    const qint64 urgentOnset = heard.waitForSlice(tapped, heardDb, true, 5000);
    ASSERT_GE(urgentOnset, 0) << "the chosen ringtone is not heard";
    EXPECT_EQ(prefs().getStringValue(AudioPlayerHelper::callRingtoneKey), QStringLiteral("urgent"));
    listenUntil(heard, urgentOnset + 4500);
    auto slices = heard.slices(50);
    const qint64 urgentEnd = zt::lastLoudSliceMs(slices, urgentOnset, urgentOnset + 4500, quietDb);
    EXPECT_GE(urgentEnd - urgentOnset, 1000) << "the tone was cut short";
    EXPECT_LT(zt::loudestDb(slices, urgentOnset + 2500, urgentOnset + 4500), quietDb) << "the preview went on past 2 s";

    // "Marimba" sounds for its first second and is silent for the next, so "Urgent alert" chosen
    // in that pause is heard on its own: it sounds past the first preview's 2 s, and nothing of
    // the first, looped, comes back. The first is a row's own play button, which leaves the
    // picker open and the choice as it was.
    qint64 marimbaOnset = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QQuickItem *marimba = ringtoneRow(QStringLiteral("marimba"));
        ASSERT_NE(marimba, nullptr);
        zt::click(window.window, visible(QStringLiteral("ringtonePlay"), marimba));
        tapped = heard.now();
        marimbaOnset = heard.waitForSlice(tapped, heardDb, true, 5000);
        ASSERT_GE(marimbaOnset, 0) << "the row's preview is not heard";
        urgent = visible(QStringLiteral("ringtonePicker-urgent"));
        ASSERT_NE(urgent, nullptr) << "the row's play button closed the picker";
        EXPECT_EQ(prefs().getStringValue(AudioPlayerHelper::callRingtoneKey), QStringLiteral("urgent"));
        listenUntil(heard, marimbaOnset + 1150);
        zt::click(window.window, urgent);
        tapped = heard.now();
        if (tapped - marimbaOnset < 1900)
            break;
        // A busy machine tapped too late for the first's pause: both end, then once more.
        listenUntil(heard, tapped + 4000);
    }
    ASSERT_LT(tapped - marimbaOnset, 1900) << "the second choice did not come within the first's 2 s";
    const qint64 secondOnset = heard.waitForSlice(tapped, heardDb, true, 5000);
    ASSERT_GE(secondOnset, 0) << "the second choice is not heard";
    listenUntil(heard, secondOnset + 4500);
    slices = heard.slices(50);
    EXPECT_GT(zt::lastLoudSliceMs(slices, secondOnset, secondOnset + 4500, quietDb), marimbaOnset + 2100)
        << "the first preview's 2 s cut the second one short";
    EXPECT_LT(zt::loudestDb(slices, secondOnset + 2500, secondOnset + 4500), quietDb) << "a tone went on past its 2 s";

    // "Incoming call" off: the play button plays nothing.
    tapInView(visible(QStringLiteral("cue-sound_incoming_call-switch")));
    ASSERT_TRUE(zt::waitUntil([] { return !prefs().getBoolValue(AudioPlayerHelper::incomingCallKey, true); }, 3000));
    tapInView(visible(QStringLiteral("ringtonePicker-play")));
    tapped = heard.now();
    listenUntil(heard, tapped + 1500);
    EXPECT_LT(zt::loudestDb(heard.slices(50), tapped, tapped + 1500), quietDb) << "a ringtone played with its switch off";
    tapInView(visible(QStringLiteral("cue-sound_incoming_call-switch")));
    ASSERT_TRUE(zt::waitUntil([] { return prefs().getBoolValue(AudioPlayerHelper::incomingCallKey, false); }, 3000));

    // A cue switched off on the page is not played; switched on again, it is.
    tapInView(visible(QStringLiteral("cue-sound_notification-switch")));
    ASSERT_TRUE(zt::waitUntil([] { return !prefs().getBoolValue(AudioPlayerHelper::notificationKey, true); }, 3000));
    AudioPlayerHelper::playNotif();
    tapped = heard.now();
    listenUntil(heard, tapped + 1200);
    EXPECT_LT(zt::loudestDb(heard.slices(50), tapped, tapped + 1200), quietDb) << "a cue switched off played";
    tapInView(visible(QStringLiteral("cue-sound_notification-switch")));
    ASSERT_TRUE(zt::waitUntil([] { return prefs().getBoolValue(AudioPlayerHelper::notificationKey, false); }, 3000));
    AudioPlayerHelper::playNotif();
    tapped = heard.now();
    EXPECT_GE(heard.waitForSlice(tapped, heardDb, true, 5000), 0) << "the cue switched on again is not heard";
    EXPECT_GE(heard.waitForSlice(heard.now(), quietDb, false, 5000), 0);

    // Leaving the page stops a preview at once: the tone's later bursts are not heard.
    tapInView(visible(QStringLiteral("ringtonePicker-play")));
    tapped = heard.now();
    const qint64 lastOnset = heard.waitForSlice(tapped, heardDb, true, 5000);
    ASSERT_GE(lastOnset, 0) << "the play button's preview is not heard";
    listenUntil(heard, lastOnset + 100);
    AppRouter::instance().pop();
    const qint64 leftAt = heard.now();
    listenUntil(heard, leftAt + 1600);
    EXPECT_LT(zt::loudestDb(heard.slices(50), leftAt + 600, leftAt + 1600), quietDb) << "the preview outlived the page";
}

// ---- speech ----

TEST_F(SettingsHeard, APreviewOnTheSpeechPageIsSpokenAloud)
{
    if (!qtSpeechEngineInstalled())
        GTEST_SKIP() << "no Qt text-to-speech engine plug-in (speech-dispatcher or flite) is installed";
    SettingsController *settings = openPage(QStringLiteral("ttsEntry"), QStringLiteral("settingsTtsPage"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->ttsEnabled());
    EXPECT_TRUE(zt::waitUntil([&] { return !settings->ttsLanguagesLoading(); }, 30000));
    zt::LevelRecording heard(sinkMonitor);
    ASSERT_TRUE(heard.waitRecording()) << "the test sink's monitor cannot be recorded";

    QQuickItem *preview = waitFor(QStringLiteral("cli009Preview-systemEvent"));
    ASSERT_NE(preview, nullptr);
    tapInView(preview);
    const qint64 tapped = heard.now();
    const qint64 onset = heard.waitForSlice(tapped, heardDb, true, 30000);
    ASSERT_GE(onset, 0) << "the preview's sentence is not heard";
    EXPECT_TRUE(toastShown(QStringLiteral("Played the system event preview 1 time(s)."), 60000));
    // The decision came once the sentence had ended: the sink is quiet again, after a sentence's
    // worth of voice.
    const qint64 ended = heard.now();
    listenUntil(heard, ended + 600);
    const auto slices = heard.slices(50);
    EXPECT_LT(zt::loudestDb(slices, ended + 300, ended + 600), quietDb) << "the voice went on after the preview ended";
    const auto voiced
        = std::count_if(slices.begin(), slices.end(), [&](const zt::RecordedSlice &s) { return s.atMs >= onset && s.db > heardDb; });
    EXPECT_GE(voiced * 50, 600) << "less than a sentence was heard";
}

// ---- played again ----

// The sound service alone on the real Qt player. A cue keeps its player for the life of the
// program and every play hands it a new buffer of the sound, which the allocator may put where
// the last one was (these tests run with the sanitizer's quarantine off, as a plain build runs).
class SoundsPlayedAgain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.ready) << "the test's own sound server did not start";
        AudioPlayerHelper::resetForTests();
        AudioPlayerHelper::attachStore(prefs.service);
        ASSERT_TRUE(heard.waitRecording()) << "the test sink's monitor cannot be recorded";
    }
    void listenFor(qint64 ms) const
    {
        const qint64 until = heard.now() + ms;
        zt::waitUntil([&] { return heard.now() >= until; }, int(ms) + 5000);
    }
    // Plays, and whether a sound came within 3 s; the sink is quiet again after it.
    bool playedAndHeard(const std::function<void()> &play) const
    {
        const qint64 at = heard.now();
        play();
        const bool wasHeard = heard.waitForSlice(at, heardDb, true, 3000) >= 0;
        listenFor(1200);
        return wasHeard;
    }

    zt::AudioDeviceLock turn;
    OwnSoundServer sound;
    zt::TestPrefs prefs;
    zt::LevelRecording heard { sinkMonitor };
};

TEST_F(SoundsPlayedAgain, TheNextCallTurnedDownAfterAPlacedCallEndsWithItsEndSound)
{
    // A call placed and answered: the ringback, the connected sound, then its end.
    startDetachedIgnoringErrors(AudioPlayerHelper::playCallRingback());
    listenFor(1000);
    startDetachedIgnoringErrors(AudioPlayerHelper::playCallConnected());
    listenFor(2500);
    EXPECT_TRUE(playedAndHeard([] { AudioPlayerHelper::playCallEnded(); })) << "the placed call's end sound";

    // The next call rings and is turned down.
    startDetachedIgnoringErrors(AudioPlayerHelper::playCallRingtone());
    listenFor(1500);
    startDetachedIgnoringErrors(AudioPlayerHelper::stopCallRingtone());
    listenFor(500);
    EXPECT_TRUE(playedAndHeard([] { AudioPlayerHelper::playCallEnded(); })) << "the end sound of the call turned down";
    EXPECT_TRUE(playedAndHeard([] { AudioPlayerHelper::playCallEnded(); })) << "the third end sound";
}

TEST_F(SoundsPlayedAgain, ACueIsHeardEachTime)
{
    for (int play = 1; play <= 3; ++play)
        EXPECT_TRUE(playedAndHeard([] { AudioPlayerHelper::playPress(); })) << "press, play " << play;
}

// ---- figures ----
// Reported, never asserted.
class SettingsHeardBench : public SettingsHeard
{
};

TEST_F(SettingsHeardBench, TapOnARingtonesPlayToSoundAtTheSink)
{
    ASSERT_NE(openPage(QStringLiteral("soundsEntry"), QStringLiteral("settingsSoundsPage")), nullptr);
    zt::LevelRecording heard(sinkMonitor);
    ASSERT_TRUE(heard.waitRecording());
    QQuickItem *play = visible(QStringLiteral("ringtonePicker-play"));
    ASSERT_NE(play, nullptr);
    std::vector<double> delays;
    double first = -1;
    for (int run = 0; run < 15; ++run) {
        zt::click(window.window, play);
        const qint64 tapped = heard.now();
        const qint64 onset = heard.waitForSlice(tapped, heardDb, true, 5000, 5);
        if (onset >= 0) {
            delays.push_back(double(onset - tapped));
            if (run == 0)
                first = double(onset - tapped);
        }
        // The 2 s preview ends; the next tap starts from silence.
        listenUntil(heard, std::max(onset, tapped) + 2600);
    }
    std::printf("[ bench ] tap on the ringtone's play to sound at the sink: first %.0f ms, median %.0f ms, p95 %.0f ms (%zu of 15 "
                "heard)\n",
        first, zt::percentile(delays, 0.5), zt::percentile(delays, 0.95), delays.size());
}

TEST_F(SettingsHeardBench, SpeechPageWarmUpFromTheCacheAndFromAFreshListing)
{
    if (!qtSpeechEngineInstalled())
        GTEST_SKIP() << "no Qt text-to-speech engine plug-in (speech-dispatcher or flite) is installed";
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // Each run takes a new settings home, whose controller has read no languages yet. The first
    // half taps the speech entry (tap to languages listed, the page's arrival included); the
    // second half runs the warm-up alone (to languages listed, and to its end).
    struct Figures
    {
        std::vector<double> tapToListed, warmUpToListed, warmUpToEnd;
    } cached, fresh;
    double firstFresh = -1;
    constexpr int runs = 24;
    for (int run = 0; run < runs; ++run) {
        const bool fromCache = run % 2 == 1; // a fresh listing fills the cache for the next run
        const bool byTap = run < runs / 2;
        if (!fromCache)
            zt::runUntilDone(prefs().removeKey(TtsService::languagesLearnedKey));
        SettingsController *settings = openSettings();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(settings->ttsLanguages().isEmpty());
        QElapsedTimer clock;
        double listedAt = -1;
        const auto watch = QObject::connect(settings, &SettingsController::changed, [&] {
            if (listedAt < 0 && !settings->ttsLanguages().isEmpty() && !settings->ttsLanguagesLoading())
                listedAt = double(clock.nsecsElapsed()) / 1e6;
        });
        Figures &figures = fromCache ? cached : fresh;
        clock.start();
        if (byTap) {
            ASSERT_NE(openFromHome(QStringLiteral("ttsEntry"), QStringLiteral("settingsTtsPage")), nullptr);
            zt::waitUntil([&] { return listedAt >= 0; }, 30000);
            if (listedAt >= 0)
                figures.tapToListed.push_back(listedAt);
            AppRouter::instance().pop();
            zt::waitUntil([this] { return visible(QStringLiteral("settingsTtsPage")) == nullptr; }, 5000);
        } else {
            zt::runUntilDone(settings->ensureSpeechReady(), 30000);
            figures.warmUpToEnd.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (listedAt >= 0)
                figures.warmUpToListed.push_back(listedAt);
        }
        if (run == 0)
            firstFresh = listedAt;
        QObject::disconnect(watch);
        AppRouter::instance().pop();
        zt::waitUntil([this] { return visible(QStringLiteral("settingsPage")) == nullptr; }, 5000);
        QTest::qWait(300);
    }
    const auto report = [](const char *what, const std::vector<double> &values) {
        std::printf("[ bench ] speech page, %s: median %.1f ms, p95 %.1f ms (%zu runs)\n", what, zt::percentile(values, 0.5),
            zt::percentile(values, 0.95), values.size());
    };
    std::printf("[ bench ] speech page, first run, tap to languages listed (fresh listing): %.1f ms\n", firstFresh);
    report("tap to languages listed, from the 12 h cache", cached.tapToListed);
    report("tap to languages listed, fresh listing", fresh.tapToListed);
    report("warm-up to languages listed, from the 12 h cache", cached.warmUpToListed);
    report("warm-up to languages listed, fresh listing", fresh.warmUpToListed);
    report("warm-up to its end, from the 12 h cache", cached.warmUpToEnd);
    report("warm-up to its end, fresh listing", fresh.warmUpToEnd);
}
// ---- end figures ----

} // namespace
