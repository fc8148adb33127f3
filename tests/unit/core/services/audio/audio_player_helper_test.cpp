/*
 * Drives the sound cues and call rings against a fake platform that notes calls in a Journal
 * instead of making sound. The helper is used through static calls, so its state outlives a test;
 * the fixture attaches a store and a platform and resets it before each test, and undoes this
 * afterwards. Control runs from the helper through FakePlatform::createPlayer() to a FakePlayer,
 * whose plays and releases land in the journal that the tests read. Throttling and release limits
 * are stepped through with clock.advance(). The last test uses the real Qt Multimedia player and
 * is skipped when there is no output device.
 */
#include "core/services/audio/audio_player_helper.h"

#include "core/helper/errors/errors.h"
#include "core/services/audio/sound_platform.h"

#include "audio_device_lock.h"
#include "prefs_fixture.h"

#include "core/services/audio/audio_route_controller.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

using testing::runUntilDone;

// One play that was accepted. A play that throws leaves no entry, so a failed attempt never shifts
// the indexes that tests use.
struct Play
{
    QString player;
    QString source; // "bytes" or the asset path
    double volume;
};

// Shared by the platform and its players. The lists record what happened; the flags and
// failingPlayers make the fakes fail and are read at the moment of the call, so a test sets them
// before the call they should affect.
struct Journal
{
    QStringList created;
    QStringList released;
    QList<Play> plays;
    QStringList stops;
    bool failAssetLoad = false;
    QStringList failingPlayers; // player ids whose plays throw
    bool loopRefused = false;
    int channelCalls = 0;
};

// A player that makes no sound and never finishes by itself: a test ends its sound by calling
// completed().
class FakePlayer final : public SoundPlayer
{
public:
    FakePlayer(QString id, std::shared_ptr<Journal> journal)
        : id(std::move(id))
        , journal(std::move(journal))
    { }
    bool applyContext(SoundContext) override { return true; }
    bool useMediaPlayerMode() override { return true; }
    bool setLooping(bool loop) override
    {
        // Noted even when the loop is refused, so looping tells what was asked for, not what was
        // granted.
        looping = loop;
        return !journal->loopRefused;
    }
    void setVolume(double) override { }
    void stop() override { journal->stops << id; }
    // The bytes are dropped and a fixed word is noted in their place, which lets tests tell an
    // in-memory play from one that names its asset.
    QCoro::Task<> playBytes(QByteArray, QString, double volume) override { return play(QStringLiteral("bytes"), volume); }
    QCoro::Task<> playAsset(QString path, QString, double volume) override { return play(path, volume); }
    void resume() override { ++resumes; }
    void onCompleted(std::function<void()> callback) override { completed = std::move(callback); }
    void release() override
    {
        // A second release is ignored, so the journal holds one entry for each released player and
        // its size can be compared with the number created.
        if (released)
            return;
        released = true;
        journal->released << id;
    }

    // A QCoro task starts running when it is called, so the play is in the journal before anyone
    // awaits it. An exception is kept in the task and thrown to whoever awaits.
    QCoro::Task<> play(QString source, double volume)
    {
        // A released player refuses to play, so a helper that reused one would lose the play and
        // fail the counts.
        if (released || journal->failingPlayers.contains(id))
            throw StateError(QStringLiteral("cannot play"));
        journal->plays.append({ id, source, volume });
        co_return;
    }

    QString id;
    std::shared_ptr<Journal> journal;
    bool looping = false;
    bool released = false;
    int resumes = 0;
    // Empty until the helper registers a callback. Calling it while empty throws, so a test that
    // ends a sound also checks that the helper was listening.
    std::function<void()> completed;
};

// Hands out fake players and keeps them, so that a test can still inspect one after the helper has
// dropped it.
class FakePlatform final : public SoundPlatform
{
public:
    explicit FakePlatform(std::shared_ptr<Journal> journal)
        : journal(std::move(journal))
    { }
    std::shared_ptr<SoundPlayer> createPlayer(const QString &id) override
    {
        journal->created << id;
        auto player = std::make_shared<FakePlayer>(id, journal);
        // A new player under a used id replaces the older one here, while created lists both.
        players[id] = player;
        return player;
    }
    QByteArray loadAsset(const QString &key) override
    {
        if (journal->failAssetLoad)
            throw StateError(QStringLiteral("no asset"));
        // The key itself serves as the content, so a load gives bytes without any file.
        return key.toUtf8();
    }
    bool applyGlobalContext(SoundContext) override { return true; }
    void invokeChannel(const QString &, const QString &) override
    {
        // Counted before the throw, so a test can see that the channel was called although the
        // call failed.
        ++journal->channelCalls;
        throw StateError(QStringLiteral("no handler"));
    }
    std::shared_ptr<Journal> journal;
    std::map<QString, std::shared_ptr<FakePlayer>> players;
};

class AudioPlayerHelperTest : public testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The store belongs to the fixture, so the shared pointer gets a deleter that does
        // nothing.
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        auto owned = std::make_unique<FakePlatform>(journal);
        // The raw pointer is taken before ownership moves to the helper; the tests reach the
        // players through it.
        platform = owned.get();
        AudioPlayerHelper::setPlatform(std::move(owned));
        AudioPlayerHelper::resetForTests();
    }
    void TearDown() override
    {
        AudioPlayerHelper::setPlatform(nullptr);
        AudioPlayerHelper::resetForTests();
        // The store must be detached before the fixture, and prefs with it, is destroyed.
        AudioPlayerHelper::attachStore(nullptr);
    }
    int playsOf(const QString &playerPrefix) const
    {
        int count = 0;
        for (const auto &play : journal->plays)
            count += play.player.startsWith(playerPrefix) ? 1 : 0;
        return count;
    }
    // A player sounds here as long as it is not released: one that was only stopped still counts.
    std::shared_ptr<FakePlayer> sounding(const QString &prefix) const
    {
        std::shared_ptr<FakePlayer> found;
        for (const auto &[id, player] : platform->players)
            if (id.startsWith(prefix) && !player->released)
                found = found ? nullptr : player; // two sounding players is a failure to find one
        return found;
    }

    // GoogleTest builds a new fixture for each test, so the lists start empty and the flags at
    // their defaults.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    FakePlatform *platform = nullptr;
};

TEST_F(AudioPlayerHelperTest, SwitchesDecideWhichCuesPlay)
{
    // With soundsKey off nothing plays, although another switch is on.
    setBool(AudioPlayerHelper::soundsKey, false);
    setBool(AudioPlayerHelper::pttHoldKey, true);
    AudioPlayerHelper::playPress();
    AudioPlayerHelper::playChannelInvite();
    runUntilDone(AudioPlayerHelper::warmUp());
    EXPECT_TRUE(journal->plays.isEmpty());
    EXPECT_TRUE(journal->created.isEmpty()) << "warm-up loads nothing while sounds are off";

    setBool(AudioPlayerHelper::soundsKey, true);
    setBool(AudioPlayerHelper::messageKey, false);
    AudioPlayerHelper::playTeamMessage();
    EXPECT_EQ(playsOf(QStringLiteral("sfx_sounds_message_wav")), 0);
    // The team switch, once set, decides over messageKey, which is still off.
    setBool(AudioPlayerHelper::messageTeamKey, true);
    AudioPlayerHelper::playTeamMessage();
    EXPECT_EQ(playsOf(QStringLiteral("sfx_sounds_message_wav")), 1);

    setBool(AudioPlayerHelper::channelChangeKey, false);
    AudioPlayerHelper::playDialTick();
    EXPECT_EQ(playsOf(QStringLiteral("sfx_sounds_dial_tick_wav")), 0);
    // The same holds for the dial tick: its own switch wins over channelChangeKey, which stays
    // off.
    setBool(AudioPlayerHelper::dialTickKey, true);
    AudioPlayerHelper::playDialTick();
    ASSERT_EQ(playsOf(QStringLiteral("sfx_sounds_dial_tick_wav")), 1);
    EXPECT_DOUBLE_EQ(journal->plays.last().volume, 0.5);
    EXPECT_EQ(journal->plays.last().source, QStringLiteral("bytes")) << "cues replay their in-memory bytes";
}

TEST_F(AudioPlayerHelperTest, MinimumIntervalsThrottleSharedCues)
{
    AudioPlayerHelper::playAlert();
    clock.advance(400);
    // Dropped, and it does not restart the interval: the next call comes 100 ms after this one but
    // 500 ms after the last sound, and plays.
    AudioPlayerHelper::playAlert();
    EXPECT_EQ(playsOf(QStringLiteral("sfx_sounds_alert_mp3")), 1);
    clock.advance(100); // 500 ms after the first: plays
    AudioPlayerHelper::playAlert();
    EXPECT_EQ(playsOf(QStringLiteral("sfx_sounds_alert_mp3")), 2);

    AudioPlayerHelper::playNotif();
    clock.advance(100);
    AudioPlayerHelper::playHandRaised();
    EXPECT_EQ(playsOf(QStringLiteral("sfx_sounds_notif_wav")), 1) << "the hand-raised cue shares the notification's player";
}

TEST_F(AudioPlayerHelperTest, EveryCueHasItsSound)
{
    // Runs over the enum by value, so a cue added between these two is covered, while one placed
    // after callEnded is not.
    for (int cue = int(SoundCue::press); cue <= int(SoundCue::callEnded); ++cue) {
        const qsizetype before = journal->plays.size();
        // Cues that share a player would throttle one another without this step; the 500 ms
        // interval seen above fits well within it.
        clock.advance(1000);
        AudioPlayerHelper::play(SoundCue(cue));
        EXPECT_EQ(journal->plays.size(), before + 1) << "cue " << cue;
    }
}

TEST_F(AudioPlayerHelperTest, FailedLoadsAndPlaysFallBack)
{
    // Without the bytes the cue is played by its asset path, on its normal player.
    journal->failAssetLoad = true;
    AudioPlayerHelper::playPress();
    ASSERT_EQ(journal->plays.size(), 1);
    EXPECT_EQ(journal->plays[0].source, QStringLiteral("sounds/press.mp3"));

    // Now the cue's own player throws as well, so a throw-away player with its own id has to take
    // over.
    journal->failingPlayers << QStringLiteral("sfx_sounds_sent_mp3");
    AudioPlayerHelper::playSent();
    ASSERT_EQ(journal->plays.size(), 2);
    const QString fallback = journal->plays[1].player;
    EXPECT_TRUE(fallback.startsWith(QStringLiteral("sfx_fallback_sounds_sent_mp3_"))) << fallback.toStdString();
    EXPECT_FALSE(journal->released.contains(fallback));
    // Stands for the end of the sound, which the fake never reports itself.
    platform->players[fallback]->completed();
    EXPECT_TRUE(journal->released.contains(fallback)) << "released at its first completion";

    // Without a completion the throw-away player goes after 8 s.
    clock.advance(200);
    AudioPlayerHelper::playSent();
    const QString second = journal->plays.last().player;
    // The first fallback is already released, so the journal checks below mean something only for
    // a new player.
    ASSERT_NE(second, fallback);
    // Checks both sides of the limit: still there after 7999 ms, gone at 8000.
    clock.advance(7999);
    EXPECT_FALSE(journal->released.contains(second));
    clock.advance(1);
    EXPECT_TRUE(journal->released.contains(second));
}

TEST_F(AudioPlayerHelperTest, VoiceSessionSwitchRebuildsCommonCuesOnce)
{
    runUntilDone(AudioPlayerHelper::warmUp());
    EXPECT_EQ(journal->created.size(), 8);
    runUntilDone(AudioPlayerHelper::setInVoiceSession(true));
    // Repeating the same value must change nothing.
    runUntilDone(AudioPlayerHelper::setInVoiceSession(true));
    EXPECT_EQ(journal->released.size(), 8);
    AudioPlayerHelper::playPress();
    // Eight from the warm-up and one from this play, so the switch itself created none.
    EXPECT_EQ(journal->created.size(), 9) << "the next play prepares a new player";
}

TEST_F(AudioPlayerHelperTest, MimeTypesAndPlayerIds)
{
    // The extension is matched without regard to case, and an unlisted one gets the generic type.
    const QList<std::pair<QString, QString>> cases = {
        { QStringLiteral("sounds/a.wav"), QStringLiteral("audio/wav") },
        { QStringLiteral("sounds/A.MP3"), QStringLiteral("audio/mpeg") },
        { QStringLiteral("x.ogg"), QStringLiteral("audio/ogg") },
        { QStringLiteral("x.m4a"), QStringLiteral("audio/mp4") },
        { QStringLiteral("x.flac"), QStringLiteral("application/octet-stream") },
    };
    for (const auto &[path, mime] : cases)
        EXPECT_EQ(AudioPlayerHelper::mimeTypeFor(path), mime) << path.toStdString();
    EXPECT_EQ(
        AudioPlayerHelper::playerId(QStringLiteral("sfx"), QStringLiteral("sounds/press.mp3")), QStringLiteral("sfx_sounds_press_mp3"));
}

TEST_F(AudioPlayerHelperTest, RingtoneChoicesAndOneSoundingRing)
{
    EXPECT_EQ(AudioPlayerHelper::callRingtoneChoice(std::nullopt).asset, QStringLiteral("sounds/ringtones/two_note.wav"));
    EXPECT_EQ(AudioPlayerHelper::callRingbackChoice(std::nullopt).asset, QStringLiteral("sounds/ringtones/ringback_classic.wav"));
    // Surrounding spaces are removed, but case counts: "Marimba" is unknown and gives the default.
    EXPECT_EQ(AudioPlayerHelper::normalizedCallRingtone(QStringLiteral("  marimba ")), QStringLiteral("marimba"));
    EXPECT_EQ(AudioPlayerHelper::normalizedCallRingtone(QStringLiteral("Marimba")), QStringLiteral("two_note"));
    EXPECT_EQ(AudioPlayerHelper::normalizedCallRingback(QStringLiteral("bogus")), QStringLiteral("ringback_classic"));

    setString(AudioPlayerHelper::callRingtoneKey, QStringLiteral(" marimba "));
    // Both calls are begun before either is waited for, so they overlap, and only one ring may be
    // left.
    auto first = testing::begin(AudioPlayerHelper::playCallRingtone());
    auto second = testing::begin(AudioPlayerHelper::playCallRingtone());
    runUntilDone(first);
    runUntilDone(second);
    auto ring = sounding(QStringLiteral("call_ring_"));
    ASSERT_TRUE(ring) << "exactly one ringtone player sounds";
    EXPECT_EQ(ring->id, QStringLiteral("call_ring_sounds_ringtones_marimba_wav"));
    EXPECT_TRUE(ring->looping);

    runUntilDone(AudioPlayerHelper::stopCallRingtone());
    EXPECT_FALSE(sounding(QStringLiteral("call_ring_")));
    EXPECT_GE(journal->channelCalls, 1) << "the ringer is told to stop, and its missing handler is ignored";

    setBool(AudioPlayerHelper::incomingCallKey, false);
    runUntilDone(AudioPlayerHelper::playCallRingtone());
    EXPECT_FALSE(sounding(QStringLiteral("call_ring_")));
}

TEST_F(AudioPlayerHelperTest, PreviewsStopTwoSecondsAfterTheirOwnStart)
{
    // Urgent starts at 0 ms and soft at 1000. Urgent's limit passes at 2000 while soft still has a
    // second left, and soft ends at 3000.
    runUntilDone(AudioPlayerHelper::previewCallRingtone(QStringLiteral("urgent")));
    clock.advance(1000);
    runUntilDone(AudioPlayerHelper::previewCallRingtone(QStringLiteral("soft")));
    auto soft = sounding(QStringLiteral("call_ring_"));
    ASSERT_TRUE(soft);
    // The id follows the asset, not the name of the choice: "soft" plays soft_chime.wav.
    EXPECT_EQ(soft->id, QStringLiteral("call_ring_sounds_ringtones_soft_chime_wav"));
    clock.advance(1000); // the urgent preview's 2 s are over; the soft ring goes on
    EXPECT_TRUE(sounding(QStringLiteral("call_ring_")));
    clock.advance(1000);
    EXPECT_FALSE(sounding(QStringLiteral("call_ring_")));

    // A call that rings within a preview's 2 s rings on.
    runUntilDone(AudioPlayerHelper::previewCallRingtone(QStringLiteral("urgent")));
    clock.advance(500);
    runUntilDone(AudioPlayerHelper::playCallRingtone(QStringLiteral("marimba")));
    // This reaches 3000 ms after the preview began, well past its limit at 2000, so a limit still
    // pending would have stopped the call's ring.
    clock.advance(2500);
    auto call = sounding(QStringLiteral("call_ring_"));
    ASSERT_TRUE(call) << "the preview's limit silenced a call's ring";
    EXPECT_EQ(call->id, QStringLiteral("call_ring_sounds_ringtones_marimba_wav"));
    runUntilDone(AudioPlayerHelper::stopCallRingtone());

    runUntilDone(AudioPlayerHelper::previewCallRingback(QStringLiteral("radio")));
    clock.advance(500);
    runUntilDone(AudioPlayerHelper::playCallRingback(QStringLiteral("pulse")));
    // 2100 ms after the preview began but only 1600 after the ringback did.
    clock.advance(1600);
    auto pulse = sounding(QStringLiteral("call_ringback_"));
    ASSERT_TRUE(pulse) << "a replaced ringback is not stopped by the older preview";
    EXPECT_EQ(pulse->id, QStringLiteral("call_ringback_sounds_ringtones_low_pulse_wav"));
}

TEST_F(AudioPlayerHelperTest, RingbackKeepsGoingAndCallConnectedStopsIt)
{
    // With looping refused, the ringback lasts only if each completion starts it again.
    journal->loopRefused = true;
    runUntilDone(AudioPlayerHelper::playCallRingback());
    auto ringback = sounding(QStringLiteral("call_ringback_"));
    ASSERT_TRUE(ringback);
    ringback->completed();
    EXPECT_EQ(ringback->resumes, 1) << "a completion resumes the ringback";

    setBool(AudioPlayerHelper::callConnectedKey, false);
    runUntilDone(AudioPlayerHelper::playCallConnected());
    EXPECT_TRUE(sounding(QStringLiteral("call_ringback_"))) << "switched off, the connected sound leaves the ringback alone";

    setBool(AudioPlayerHelper::callConnectedKey, true);
    runUntilDone(AudioPlayerHelper::playCallConnected());
    EXPECT_FALSE(sounding(QStringLiteral("call_ringback_")));
    auto connected = sounding(QStringLiteral("call_connected_"));
    ASSERT_TRUE(connected);
    clock.advance(2000);
    EXPECT_FALSE(sounding(QStringLiteral("call_connected_"))) << "released 2 s after it started";
}

// The real player on the test audio server: a cue and a ringtone start through Qt Multimedia.
TEST(AudioPlayerHelperOnDevice, CuesPlayThroughQtMultimedia)
{
    if (makeQtAudioOutputDevices()->outputs().isEmpty())
        GTEST_SKIP() << "no audio output device (run under scripts/with-test-env for its null sink)";
    // Taken after the skip check, so a run without a device does not wait for its turn, and held
    // to the end of the test.
    testing::AudioDeviceLock turn;
    auto platform = makeQtSoundPlatform();
    auto cue = platform->createPlayer(QStringLiteral("sfx_test"));
    // loadAsset() takes the key with its "assets/" prefix, while playAsset() below takes the path
    // without it.
    const QByteArray bytes = platform->loadAsset(QStringLiteral("assets/sounds/notif.wav"));
    ASSERT_GT(bytes.size(), 1000);
    EXPECT_NO_THROW(runUntilDone(cue->playBytes(bytes, QStringLiteral("audio/wav"), 1.0)));
    auto ring = platform->createPlayer(QStringLiteral("ring_test"));
    ring->setLooping(true);
    EXPECT_NO_THROW(runUntilDone(ring->playAsset(QStringLiteral("sounds/press.mp3"), QStringLiteral("audio/mpeg"), 1.0)));
    EXPECT_THROW(runUntilDone(ring->playAsset(QStringLiteral("sounds/missing.wav"), QStringLiteral("audio/wav"), 1.0)), StateError);
    cue->release();
    ring->release();

    // A throw-away player freed while its sound still plays: the end of the sound, reported
    // later by the media player that outlives it, must reach nothing (the sanitized run sees a
    // freed player touched).
    auto completions = std::make_shared<int>(0);
    auto shortLived = platform->createPlayer(QStringLiteral("sfx_fallback_test"));
    shortLived->onCompleted([completions] { ++*completions; });
    EXPECT_NO_THROW(runUntilDone(shortLived->playBytes(bytes, QStringLiteral("audio/wav"), 1.0)));
    // Drops the test's reference while the sound is still playing.
    shortLived.reset();
    // The condition is never true: the wait only gives a late report time to arrive.
    testing::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(*completions, 0);
}

} // namespace
} // namespace zelmor
