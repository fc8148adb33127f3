// The sounds and speech pages of the real program heard on the test sound server's null sink:
// the real sound service over Qt Multimedia and the machine's speech engine, no recording fakes.
#include "../../unit/core/services/audio/audio_device_lock.h"
#include "../application/presentation/signed_in_app_fixture.h"

#include "application/presentation/screens/settings/settings_controller.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/tts/speech_engine.h"
#include "core/services/tts/tts_service.h"

#include "bench_figures.h"
#include "recorded_level.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// What the program plays reaches the null sink; its monitor records it.
const QString sinkMonitor = QStringLiteral("zsink.monitor");
// Nothing playing on a null sink is exact silence (-200 dBFS); the tones and the voice stand far
// above the first mark, and a tone's own pauses are silence too.
constexpr double heardDb = -45;
constexpr double quietDb = -70;

class SettingsHeard : public zt::SignedInAppTest
{
protected:
    void SetUp() override
    {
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
    // in that pause is heard on its own: it sounds past the first choice's 2 s, and nothing of
    // the first, looped, comes back.
    QQuickItem *marimba = ringtoneRow(QStringLiteral("marimba"));
    ASSERT_NE(marimba, nullptr);
    zt::click(window.window, marimba);
    tapped = heard.now();
    const qint64 marimbaOnset = heard.waitForSlice(tapped, heardDb, true, 5000);
    ASSERT_GE(marimbaOnset, 0) << "the first choice is not heard";
    urgent = ringtoneRow(QStringLiteral("urgent"));
    ASSERT_NE(urgent, nullptr);
    listenUntil(heard, marimbaOnset + 1250);
    zt::click(window.window, urgent);
    tapped = heard.now();
    ASSERT_LT(tapped - marimbaOnset, 1900) << "the second choice did not come within the first's 2 s";
    const qint64 secondOnset = heard.waitForSlice(tapped, heardDb, true, 5000);
    ASSERT_GE(secondOnset, 0) << "the second choice is not heard";
    listenUntil(heard, secondOnset + 4500);
    slices = heard.slices(50);
    EXPECT_GT(zt::lastLoudSliceMs(slices, secondOnset, secondOnset + 4500, quietDb), marimbaOnset + 2100)
        << "the first choice's 2 s cut the second one short";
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
    listenUntil(heard, lastOnset + 250);
    AppRouter::instance().pop();
    const qint64 leftAt = heard.now();
    listenUntil(heard, leftAt + 1500);
    EXPECT_LT(zt::loudestDb(heard.slices(50), leftAt + 500, leftAt + 1500), quietDb) << "the preview outlived the page";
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
    // Tap to the languages listed, and the page's warm-up alone (from the page's end of sliding in).
    std::vector<double> cached, fresh, cachedWarmUp, freshWarmUp;
    for (int run = 0; run < 16; ++run) {
        const bool fromCache = run % 2 == 1; // the first run lists afresh and fills the cache
        if (!fromCache)
            zt::runUntilDone(prefs().removeKey(TtsService::languagesLearnedKey));
        SettingsController *settings = openSettings();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(settings->ttsLanguages().isEmpty()) << "a new settings home has read no languages yet";
        QElapsedTimer clock;
        clock.start();
        ASSERT_NE(openFromHome(QStringLiteral("ttsEntry"), QStringLiteral("settingsTtsPage")), nullptr);
        const double slidInAt = double(clock.nsecsElapsed()) / 1e6;
        const bool listed = zt::waitUntil([&] { return !settings->ttsLanguages().isEmpty() && !settings->ttsLanguagesLoading(); }, 30000);
        if (listed) {
            const double at = double(clock.nsecsElapsed()) / 1e6;
            (fromCache ? cached : fresh).push_back(at);
            (fromCache ? cachedWarmUp : freshWarmUp).push_back(at - slidInAt);
        }
        AppRouter::instance().pop();
        zt::waitUntil([this] { return visible(QStringLiteral("settingsTtsPage")) == nullptr; }, 5000);
        AppRouter::instance().pop();
        zt::waitUntil([this] { return visible(QStringLiteral("settingsPage")) == nullptr; }, 5000);
        QTest::qWait(300);
    }
    const auto report = [](const char *what, const std::vector<double> &tap, const std::vector<double> &warmUp) {
        std::printf("[ bench ] speech page languages %s: tap to listed median %.1f ms, p95 %.1f ms; slid in to listed median %.1f ms, "
                    "p95 %.1f ms (%zu runs)\n",
            what, zt::percentile(tap, 0.5), zt::percentile(tap, 0.95), zt::percentile(warmUp, 0.5), zt::percentile(warmUp, 0.95),
            tap.size());
    };
    report("from the 12 h cache", cached, cachedWarmUp);
    report("from a fresh listing", fresh, freshWarmUp);
}
// ---- end figures ----

} // namespace
