#include "core/services/audio/audio_player_helper.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/storage_services/attached_prefs.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QRegularExpression>

#include <array>
#include <functional>
#include <utility>

namespace zelmor {

namespace {

// One sound cue: its own long-lived player and its bytes, kept for the life of the process.
struct SfxCue
{
    SfxCue(QString p, qint64 interval)
        : path(std::move(p))
        , assetKey(QStringLiteral("assets/") + path)
        , mimeType(AudioPlayerHelper::mimeTypeFor(path))
        , minIntervalMs(interval)
    { }
    QString path;
    QString assetKey;
    QString mimeType;
    qint64 minIntervalMs;
    std::optional<QDateTime> lastPlayedAt;
    std::shared_ptr<SoundPlayer> player;
    std::optional<Shared<std::shared_ptr<SoundPlayer>>> ready;
    std::optional<QByteArray> bytes;
};
using CuePtr = std::shared_ptr<SfxCue>;

struct State
{
    std::unique_ptr<SoundPlatform> platform = makeQtSoundPlatform();

    // 160 ms keeps bursts of events from stacking sounds; the dial tick must keep up with a
    // spinning dial (28 ms) and the SOS alert is long (500 ms).
    CuePtr press = std::make_shared<SfxCue>(QStringLiteral("sounds/press.mp3"), 160);
    CuePtr release = std::make_shared<SfxCue>(QStringLiteral("sounds/release.mp3"), 160);
    CuePtr notif = std::make_shared<SfxCue>(QStringLiteral("sounds/notif.wav"), 160);
    CuePtr msg = std::make_shared<SfxCue>(QStringLiteral("sounds/message.wav"), 160);
    CuePtr sent = std::make_shared<SfxCue>(QStringLiteral("sounds/sent.mp3"), 160);
    CuePtr chn = std::make_shared<SfxCue>(QStringLiteral("sounds/channel_changed.mp3"), 160);
    CuePtr dialTick = std::make_shared<SfxCue>(QStringLiteral("sounds/dial_tick.wav"), 28);
    CuePtr alert = std::make_shared<SfxCue>(QStringLiteral("sounds/alert.mp3"), 500);
    CuePtr whisper = std::make_shared<SfxCue>(QStringLiteral("sounds/whisper.wav"), 160);
    CuePtr channelInvite = std::make_shared<SfxCue>(QStringLiteral("sounds/ringtones/channel_invite.wav"), 160);
    CuePtr callEnded = std::make_shared<SfxCue>(QStringLiteral("sounds/ringtones/call_ended.wav"), 160);

    [[nodiscard]] std::array<CuePtr, 8> allCues() const { return { press, release, notif, msg, sent, chn, dialTick, alert }; }

    bool inVoiceSession = false;
    bool globalContextApplied = false;
    bool globalContextTried = false;
    bool playerContextRefused = false;
    bool playerModeRefused = false;
    bool releaseModeRefused = false;

    std::shared_ptr<SoundPlayer> ringPlayer;
    quint64 ringSerial = 0;
    std::shared_ptr<SoundPlayer> ringbackPlayer;
    std::optional<QString> ringbackId;
    std::shared_ptr<SoundPlayer> ringbackWatched; // the player whose completions are watched
    quint64 ringbackSerial = 0;
    quint64 previewSerial = 0;
};

std::unique_ptr<State> &stateHolder()
{
    static std::unique_ptr<State> state = std::make_unique<State>();
    return state;
}
State &st()
{
    return *stateHolder();
}

// Outside the state: forgetting the cues keeps the store.
AttachedPrefs &attachedPrefs()
{
    static AttachedPrefs prefs(QStringLiteral("The sound service"));
    return prefs;
}
SharedPrefsStorageService &soundPrefs()
{
    return attachedPrefs().get();
}

bool soundsEnabled()
{
    return soundPrefs().getBoolValue(AudioPlayerHelper::soundsKey, true);
}
bool cueEnabled(const QString &key)
{
    return soundsEnabled() && soundPrefs().getBoolValue(key, true);
}
bool messageCueEnabled(const QString &key)
{
    if (!soundsEnabled())
        return false;
    return soundPrefs().getBoolValue(key, soundPrefs().getBoolValue(AudioPlayerHelper::messageKey, true));
}

SoundContext cueContext()
{
    return st().inVoiceSession ? SoundContext::cueInVoiceSession : SoundContext::cue;
}

void ensureGlobalAudioContext()
{
    auto &s = st();
    if (s.globalContextApplied || s.globalContextTried)
        return;
    s.globalContextTried = true;
    try {
        s.globalContextApplied = s.platform->applyGlobalContext(cueContext());
    } catch (...) {
        // a platform without a global audio scope
    }
}

// A refused setting is not asked again for the life of the process (contexts until the next
// voice-session switch).
void applyPlayerAudioContext(SoundPlayer &player, SoundContext context)
{
    auto &s = st();
    if (s.playerContextRefused)
        return;
    bool ok = false;
    try {
        ok = player.applyContext(context);
    } catch (...) { }
    if (!ok)
        s.playerContextRefused = true;
}
void applyPlayerMode(SoundPlayer &player)
{
    auto &s = st();
    if (s.playerModeRefused)
        return;
    bool ok = false;
    try {
        ok = player.useMediaPlayerMode();
    } catch (...) { }
    if (!ok)
        s.playerModeRefused = true;
}
void applyReleaseMode(SoundPlayer &player)
{
    auto &s = st();
    if (s.releaseModeRefused)
        return;
    bool ok = false;
    try {
        ok = player.setLooping(false);
    } catch (...) { }
    if (!ok)
        s.releaseModeRefused = true;
}
void applyOptionalSettings(SoundPlayer &player, SoundContext context)
{
    applyPlayerAudioContext(player, context);
    applyPlayerMode(player);
    applyReleaseMode(player);
}

void releaseQuietly(const std::shared_ptr<SoundPlayer> &player)
{
    if (!player)
        return;
    try {
        player->release();
    } catch (...) { }
}

QCoro::Task<std::shared_ptr<SoundPlayer>> prepare(CuePtr cue)
{
    ensureGlobalAudioContext();
    auto &s = st();
    if (!cue->player)
        cue->player = s.platform->createPlayer(AudioPlayerHelper::playerId(QStringLiteral("sfx"), cue->path));
    auto player = cue->player;
    applyOptionalSettings(*player, cueContext());
    player->setVolume(1.0);
    if (!cue->bytes) {
        try {
            cue->bytes = s.platform->loadAsset(cue->assetKey);
        } catch (...) {
            // plays from the asset path instead
        }
    }
    co_return player;
}

Shared<std::shared_ptr<SoundPlayer>> ensureReady(const CuePtr &cue)
{
    if (!cue->ready)
        cue->ready = Shared<std::shared_ptr<SoundPlayer>>::start(prepare(cue));
    return *cue->ready;
}

// Releases `player` at its first call; later calls do nothing. Until then the callback keeps the
// player alive, and lets go of it on release: the player holds the callback too.
std::function<void()> releasingOnce(std::shared_ptr<SoundPlayer> player)
{
    auto held = std::make_shared<std::shared_ptr<SoundPlayer>>(std::move(player));
    return [held] {
        if (!*held)
            return;
        const auto releasing = std::exchange(*held, nullptr);
        releaseQuietly(releasing);
    };
}

// A throw-away player for one play after the cue's own player failed; released at its first
// completion or 8 s after the start, whichever comes first.
QCoro::Task<> playOneShotAsset(CuePtr cue, double volume)
{
    auto &s = st();
    const QString id = AudioPlayerHelper::playerId(QStringLiteral("sfx_fallback"), cue->path) + QStringLiteral("_")
        + QString::number(Clock::instance().now().toMSecsSinceEpoch() * 1000);
    std::shared_ptr<SoundPlayer> player;
    try {
        player = s.platform->createPlayer(id);
    } catch (...) {
        co_return;
    }
    const std::function<void()> releaseOnce = releasingOnce(player);
    try {
        applyOptionalSettings(*player, cueContext());
        player->onCompleted(releaseOnce);
        Clock::instance().schedule(8000, nullptr, releaseOnce);
        co_await player->playAsset(cue->path, cue->mimeType, volume);
    } catch (...) {
        releaseOnce();
    }
}

QCoro::Task<> playNow(CuePtr cue, double volume)
{
    try {
        auto ready = ensureReady(cue);
        auto player = co_await ready;
        player->setVolume(volume);
        player->stop();
        if (cue->bytes)
            co_await player->playBytes(*cue->bytes, cue->mimeType, volume);
        else
            co_await player->playAsset(cue->path, cue->mimeType, volume);
    } catch (...) {
        cue->ready.reset();
        startDetached(playOneShotAsset(cue, volume), QStringLiteral("sound_cue"));
    }
}

void playCue(const CuePtr &cue, double volume = 1.0)
{
    const QDateTime now = Clock::instance().now();
    if (cue->lastPlayedAt && cue->lastPlayedAt->msecsTo(now) < cue->minIntervalMs)
        return;
    cue->lastPlayedAt = now;
    startDetached(playNow(cue, volume), QStringLiteral("sound_cue"));
}

QString sanitized(const QString &path)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_]"));
    QString out = path;
    return out.replace(other, QStringLiteral("_"));
}

const CallRingtoneChoice *findChoice(const QList<CallRingtoneChoice> &list, const QString &id)
{
    for (const auto &choice : list)
        if (choice.id == id)
            return &choice;
    return nullptr;
}

QString normalized(const QList<CallRingtoneChoice> &list, const std::optional<QString> &id, const QString &fallback)
{
    const QString trimmed = id.value_or(QString()).trimmed();
    return findChoice(list, trimmed) ? trimmed : fallback;
}

void watchRingback(const std::shared_ptr<SoundPlayer> &player);

} // namespace

// --- Cues ------------------------------------------------------------------------------------

void AudioPlayerHelper::playPress()
{
    if (cueEnabled(pttHoldKey))
        playCue(st().press);
}
void AudioPlayerHelper::playRelease()
{
    if (cueEnabled(pttReleaseKey))
        playCue(st().release);
}
void AudioPlayerHelper::playNotif()
{
    if (cueEnabled(notificationKey))
        playCue(st().notif);
}
void AudioPlayerHelper::playHandRaised()
{
    if (cueEnabled(handRaisedKey))
        playCue(st().notif, 0.45);
}
void AudioPlayerHelper::playWhisper()
{
    if (cueEnabled(whisperKey))
        playCue(st().whisper);
}
void AudioPlayerHelper::playAlert()
{
    if (cueEnabled(sosAlertKey))
        playCue(st().alert);
}
void AudioPlayerHelper::playSent()
{
    if (cueEnabled(sentKey))
        playCue(st().sent);
}
void AudioPlayerHelper::playChannelChg()
{
    if (cueEnabled(channelChangeKey))
        playCue(st().chn);
}
void AudioPlayerHelper::playChannelPresence()
{
    if (cueEnabled(channelPresenceKey))
        playCue(st().dialTick, 0.35);
}
void AudioPlayerHelper::playDialTick()
{
    if (!soundsEnabled())
        return;
    const bool channelChange = soundPrefs().getBoolValue(channelChangeKey, true);
    if (soundPrefs().getBoolValue(dialTickKey, channelChange))
        playCue(st().dialTick, 0.5);
}
void AudioPlayerHelper::playBranchMessage()
{
    if (messageCueEnabled(messageBranchKey))
        playCue(st().msg);
}
void AudioPlayerHelper::playTeamMessage()
{
    if (messageCueEnabled(messageTeamKey))
        playCue(st().msg);
}
void AudioPlayerHelper::playPrivateMessage()
{
    if (messageCueEnabled(messagePrivateKey))
        playCue(st().msg);
}
void AudioPlayerHelper::playChannelMessage()
{
    if (messageCueEnabled(messageChannelKey))
        playCue(st().msg);
}
void AudioPlayerHelper::playChannelInvite()
{
    if (soundsEnabled())
        playCue(st().channelInvite);
}
void AudioPlayerHelper::playCallEnded()
{
    if (soundsEnabled())
        playCue(st().callEnded);
}

QCoro::Task<> AudioPlayerHelper::warmUp()
{
    if (!soundsEnabled())
        co_return;
    std::vector<Shared<std::shared_ptr<SoundPlayer>>> pending;
    for (const auto &cue : st().allCues())
        pending.push_back(ensureReady(cue));
    std::exception_ptr first;
    for (const auto &one : pending) {
        try {
            co_await one;
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

QCoro::Task<> AudioPlayerHelper::setInVoiceSession(bool inSession)
{
    auto &s = st();
    if (inSession == s.inVoiceSession)
        co_return;
    s.globalContextApplied = false;
    s.globalContextTried = false;
    s.playerContextRefused = false;
    s.inVoiceSession = inSession;
    for (const auto &cue : s.allCues()) {
        auto old = std::move(cue->player);
        cue->player.reset();
        cue->ready.reset();
        releaseQuietly(old);
    }
    co_return;
}

bool AudioPlayerHelper::inVoiceSession()
{
    return st().inVoiceSession;
}

// --- Call tones ------------------------------------------------------------------------------

const QList<CallRingtoneChoice> &AudioPlayerHelper::ringtones()
{
    static const QList<CallRingtoneChoice> list = {
        { QStringLiteral("soft"), QStringLiteral("Soft chime"), QStringLiteral("Calm and rising, for quiet rooms"),
            QStringLiteral("sounds/ringtones/soft_chime.wav") },
        { QStringLiteral("bright_bell"), QStringLiteral("Bright bell"), QStringLiteral("Two bells, like a doorbell answering itself"),
            QStringLiteral("sounds/ringtones/bright_bell.wav") },
        { QStringLiteral("warm_chord"), QStringLiteral("Warm chord"), QStringLiteral("A full chord, held. Unmistakable and not shrill"),
            QStringLiteral("sounds/ringtones/warm_chord.wav") },
        { QStringLiteral("two_note"), QStringLiteral("Two notes"), QStringLiteral("High then low: somebody calling, not an alarm"),
            QStringLiteral("sounds/ringtones/two_note.wav") },
        { QStringLiteral("rising_call"), QStringLiteral("Rising call"), QStringLiteral("Four steps up, repeating. Asks without startling"),
            QStringLiteral("sounds/ringtones/rising_call.wav") },
        { QStringLiteral("marimba"), QStringLiteral("Marimba"), QStringLiteral("Short wooden notes, easy to live with all day"),
            QStringLiteral("sounds/ringtones/marimba.wav") },
        { QStringLiteral("night_soft"), QStringLiteral("Night soft"), QStringLiteral("Quiet and slow, for a bedside table"),
            QStringLiteral("sounds/ringtones/night_soft.wav") },
        { QStringLiteral("urgent"), QStringLiteral("Urgent alert"), QStringLiteral("For calls that must not be missed"),
            QStringLiteral("sounds/ringtones/urgent_alert.wav") },
    };
    return list;
}

const QList<CallRingtoneChoice> &AudioPlayerHelper::ringbacks()
{
    static const QList<CallRingtoneChoice> list = {
        { QStringLiteral("ringback_classic"), QStringLiteral("Classic ringback"),
            QStringLiteral("One long beep, then a gap. What a telephone has always done"),
            QStringLiteral("sounds/ringtones/ringback_classic.wav") },
        { QStringLiteral("classic"), QStringLiteral("Classic ring"), QStringLiteral("The familiar telephone cadence, played back to you"),
            QStringLiteral("sounds/ringtones/classic_ring.wav") },
        { QStringLiteral("ringback_double"), QStringLiteral("Double beep"),
            QStringLiteral("Two short beeps and a longer gap, as many networks send"),
            QStringLiteral("sounds/ringtones/ringback_double.wav") },
        { QStringLiteral("ringback_soft"), QStringLiteral("Soft beep"), QStringLiteral("Gentler, for holding the phone to your ear"),
            QStringLiteral("sounds/ringtones/ringback_soft.wav") },
        { QStringLiteral("radio"), QStringLiteral("Radio beep"), QStringLiteral("Short and dry, cuts through a noisy site"),
            QStringLiteral("sounds/ringtones/radio_beep.wav") },
        { QStringLiteral("pulse"), QStringLiteral("Low pulse"), QStringLiteral("Low and slow, barely there"),
            QStringLiteral("sounds/ringtones/low_pulse.wav") },
    };
    return list;
}

QString AudioPlayerHelper::normalizedCallRingtone(const std::optional<QString> &id)
{
    return normalized(ringtones(), id, QStringLiteral("two_note"));
}
QString AudioPlayerHelper::normalizedCallRingback(const std::optional<QString> &id)
{
    return normalized(ringbacks(), id, QStringLiteral("ringback_classic"));
}
CallRingtoneChoice AudioPlayerHelper::callRingtoneChoice(const std::optional<QString> &id)
{
    return *findChoice(ringtones(), normalizedCallRingtone(id));
}
CallRingtoneChoice AudioPlayerHelper::callRingbackChoice(const std::optional<QString> &id)
{
    return *findChoice(ringbacks(), normalizedCallRingback(id));
}

QCoro::Task<> AudioPlayerHelper::playCallRingtone(std::optional<QString> ringtoneId)
{
    if (!soundsEnabled() || !soundPrefs().getBoolValue(incomingCallKey, true))
        co_return;
    const auto choice = callRingtoneChoice(ringtoneId ? ringtoneId : soundPrefs().getStringValue(callRingtoneKey));
    auto &s = st();
    const quint64 serial = ++s.ringSerial;
    co_await stopCallRingtone();
    if (s.ringSerial != serial)
        co_return; // a newer start owns the ring
    std::shared_ptr<SoundPlayer> player;
    try {
        player = s.platform->createPlayer(playerId(QStringLiteral("call_ring"), choice.asset));
        s.ringPlayer = player;
        ensureGlobalAudioContext();
        applyPlayerAudioContext(*player, cueContext());
        applyPlayerMode(*player);
        try {
            player->setLooping(true);
        } catch (...) { }
        co_await player->playAsset(choice.asset, mimeTypeFor(choice.asset), 1.0);
    } catch (...) {
        if (st().ringPlayer == player)
            st().ringPlayer.reset();
        releaseQuietly(player);
    }
}

QCoro::Task<> AudioPlayerHelper::stopCallRingtone()
{
    startDetached(ZelmorRinger::stop(), QStringLiteral("ringer"));
    auto player = std::move(st().ringPlayer);
    st().ringPlayer.reset();
    if (player) {
        try {
            player->stop();
        } catch (...) { }
        releaseQuietly(player);
    }
    co_return;
}

QCoro::Task<> AudioPlayerHelper::playCallRingback(std::optional<QString> ringbackId)
{
    if (!soundsEnabled() || !soundPrefs().getBoolValue(callRingbackSwitchKey, true))
        co_return;
    const auto choice = callRingbackChoice(ringbackId ? ringbackId : soundPrefs().getStringValue(callRingbackKey));
    auto &s = st();
    const quint64 serial = ++s.ringbackSerial;
    co_await stopCallRingback();
    if (s.ringbackSerial != serial)
        co_return;
    std::shared_ptr<SoundPlayer> player;
    try {
        player = s.platform->createPlayer(playerId(QStringLiteral("call_ringback"), choice.asset));
        s.ringbackPlayer = player;
        s.ringbackId = choice.id;
        ensureGlobalAudioContext();
        applyPlayerAudioContext(*player, SoundContext::ringback);
        applyPlayerMode(*player);
        try {
            player->setLooping(true);
        } catch (...) { }
        co_await player->playAsset(choice.asset, mimeTypeFor(choice.asset), 1.0);
        try {
            player->setLooping(true);
        } catch (...) { }
        watchRingback(player);
    } catch (...) {
        if (st().ringbackPlayer == player) {
            st().ringbackPlayer.reset();
            st().ringbackId.reset();
        }
        releaseQuietly(player);
    }
}

QCoro::Task<> AudioPlayerHelper::stopCallRingback()
{
    auto &s = st();
    if (s.ringbackWatched) {
        try {
            s.ringbackWatched->onCompleted({});
        } catch (...) { }
        s.ringbackWatched.reset();
    }
    auto player = std::move(s.ringbackPlayer);
    s.ringbackPlayer.reset();
    s.ringbackId.reset();
    if (player) {
        try {
            player->stop();
        } catch (...) { }
        releaseQuietly(player);
    }
    co_return;
}

namespace {

QCoro::Task<> restartRingback(QString id)
{
    co_await AudioPlayerHelper::stopCallRingback();
    co_await AudioPlayerHelper::playCallRingback(id);
}

// Keeps the ringback going where looping does not hold.
void watchRingback(const std::shared_ptr<SoundPlayer> &player)
{
    auto &s = st();
    if (s.ringbackWatched)
        s.ringbackWatched->onCompleted({});
    s.ringbackWatched = player;
    std::weak_ptr<SoundPlayer> weak = player;
    player->onCompleted([weak] {
        auto current = weak.lock();
        if (!current || st().ringbackPlayer != current)
            return;
        try {
            current->resume();
        } catch (...) {
            if (st().ringbackPlayer == current && st().ringbackId)
                startDetached(restartRingback(*st().ringbackId), QStringLiteral("ringback"));
        }
    });
}

// Stops the previewed ringback unless another one has started since.
void endRingbackPreview(const QString &id)
{
    if (st().ringbackId == id)
        startDetached(AudioPlayerHelper::stopCallRingback(), QStringLiteral("ringback_preview"));
}

} // namespace

QCoro::Task<> AudioPlayerHelper::previewCallRingtone(QString id)
{
    const QString normalizedId = normalizedCallRingtone(id);
    co_await stopCallRingtone();
    const quint64 serial = ++st().previewSerial;
    co_await playCallRingtone(normalizedId);
    Clock::instance().schedule(2000, nullptr, [serial] {
        if (st().previewSerial == serial && serial > 0) {
            st().previewSerial = 0;
            startDetached(stopCallRingtone(), QStringLiteral("ringtone_preview"));
        }
    });
}

QCoro::Task<> AudioPlayerHelper::previewCallRingback(QString id)
{
    const QString normalizedId = normalizedCallRingback(id);
    co_await playCallRingback(normalizedId);
    Clock::instance().schedule(2000, nullptr, std::bind_front(&endRingbackPreview, normalizedId));
}

QCoro::Task<> AudioPlayerHelper::playCallConnected()
{
    if (!soundsEnabled() || !soundPrefs().getBoolValue(callConnectedKey, true))
        co_return;
    co_await stopCallRingback();
    const QString asset = QStringLiteral("sounds/ringtones/two_note.wav");
    std::shared_ptr<SoundPlayer> player;
    try {
        player = st().platform->createPlayer(playerId(QStringLiteral("call_connected"), asset));
        ensureGlobalAudioContext();
        applyPlayerAudioContext(*player, cueContext());
        applyPlayerMode(*player);
        co_await player->playAsset(asset, QStringLiteral("audio/wav"), 1.0);
        // A longer sound is cut 2 s after it started.
        Clock::instance().schedule(2000, nullptr, std::bind_front(&releaseQuietly, player));
    } catch (...) {
        releaseQuietly(player);
    }
}

// --- Helpers ---------------------------------------------------------------------------------

QString AudioPlayerHelper::mimeTypeFor(const QString &path)
{
    const QString lower = path.toLower();
    if (lower.endsWith(QStringLiteral(".wav")))
        return QStringLiteral("audio/wav");
    if (lower.endsWith(QStringLiteral(".mp3")))
        return QStringLiteral("audio/mpeg");
    if (lower.endsWith(QStringLiteral(".ogg")))
        return QStringLiteral("audio/ogg");
    if (lower.endsWith(QStringLiteral(".m4a")))
        return QStringLiteral("audio/mp4");
    return QStringLiteral("application/octet-stream");
}

QString AudioPlayerHelper::playerId(const QString &prefix, const QString &path)
{
    return prefix + QStringLiteral("_") + sanitized(path);
}

void AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    attachedPrefs().attach(std::move(prefs));
}

void AudioPlayerHelper::setPlatform(std::unique_ptr<SoundPlatform> platform)
{
    st().platform = platform ? std::move(platform) : makeQtSoundPlatform();
}

void AudioPlayerHelper::resetForTests()
{
    auto platform = std::move(st().platform);
    stateHolder() = std::make_unique<State>();
    st().platform = std::move(platform);
}

QCoro::Task<> ZelmorRinger::stop()
{
    try {
        st().platform->invokeChannel(channel, QStringLiteral("stop"));
    } catch (...) {
        // no ringer on this platform
    }
    co_return;
}

} // namespace zelmor
