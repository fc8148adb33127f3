/*
 * Plays short sound cues, the incoming ring, the ringback and the connected tone through a
 * replaceable SoundPlatform. A cue goes from its table row through the preference switches and a
 * minimum interval to a detached coroutine, which prepares or reuses the file's long-lived player
 * and turns to a throw-away player if that fails. Ring and ringback keep their current player in
 * one process-wide State; serial numbers and player comparisons there let a coroutine or timer
 * that resumes late see that it was overtaken. State is used without locks, so calls belong on one
 * thread. The switches come from the store handed to attachStore, which lives outside State.
 */
#include "core/services/audio/audio_player_helper.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/storage_services/attached_prefs.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <functional>
#include <utility>

namespace zelmor {

namespace {

// One sound cue: its own long-lived player and its bytes, kept for the life of the process.
struct SfxCue
{
    // `path` is declared first and so initialised first; `assetKey` and `mimeType` read it, not
    // `p`, which is already moved from. Keep the member order.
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
    // Empty until the first play. Shared by all rows that use this file, so one cue can hold back
    // another.
    std::optional<QDateTime> lastPlayedAt;
    // Created by prepare and kept after a failed play; a voice-session switch drops it for the
    // common cues.
    std::shared_ptr<SoundPlayer> player;
    // The shared outcome of one prepare run, so plays and warmUp wait for the same preparation.
    // Resetting it makes the next play prepare again.
    std::optional<Shared<std::shared_ptr<SoundPlayer>>> ready;
    // Survives a voice-session switch, so an asset that loaded once is not loaded again. While
    // empty, the cue plays from its asset path.
    std::optional<QByteArray> bytes;
};
using CuePtr = std::shared_ptr<SfxCue>;

// One row of the cue table.
struct CueRow
{
    SoundCue cue;
    // Also the key into State::files, so rows naming the same file use one SfxCue and one player.
    QString file; // under the asset folder
    // Cues that share a file share its last play, so they carry the same interval.
    qint64 minIntervalMs;
    // Given with every play, because rows sharing a player differ: notif.wav sounds at 1.0 for a
    // notification and at 0.45 for a raised hand.
    double volume;
    // The cue's own switch, beside "sounds"; none: "sounds" alone.
    QString key;
    // What the cue's own switch counts as while it was never set; none: on.
    QString unsetLike;
    // Prepared by warmUp and renewed when a voice session starts or ends.
    bool common;
};

// 160 ms keeps bursts of events from stacking sounds; the dial tick must keep up with a spinning
// dial (28 ms) and the SOS alert is long (500 ms). The common files come first in the order
// warmUp prepares them.
const std::array<CueRow, 16> &cueTable()
{
    using A = AudioPlayerHelper;
    const QString message = QStringLiteral("sounds/message.wav");
    const QString tick = QStringLiteral("sounds/dial_tick.wav");
    static const std::array<CueRow, 16> table { {
        { SoundCue::press, QStringLiteral("sounds/press.mp3"), 160, 1.0, A::pttHoldKey, {}, true },
        { SoundCue::release, QStringLiteral("sounds/release.mp3"), 160, 1.0, A::pttReleaseKey, {}, true },
        { SoundCue::notification, QStringLiteral("sounds/notif.wav"), 160, 1.0, A::notificationKey, {}, true },
        { SoundCue::handRaised, QStringLiteral("sounds/notif.wav"), 160, 0.45, A::handRaisedKey, {}, true },
        { SoundCue::branchMessage, message, 160, 1.0, A::messageBranchKey, A::messageKey, true },
        { SoundCue::teamMessage, message, 160, 1.0, A::messageTeamKey, A::messageKey, true },
        { SoundCue::privateMessage, message, 160, 1.0, A::messagePrivateKey, A::messageKey, true },
        { SoundCue::channelMessage, message, 160, 1.0, A::messageChannelKey, A::messageKey, true },
        { SoundCue::sent, QStringLiteral("sounds/sent.mp3"), 160, 1.0, A::sentKey, {}, true },
        { SoundCue::channelChange, QStringLiteral("sounds/channel_changed.mp3"), 160, 1.0, A::channelChangeKey, {}, true },
        { SoundCue::dialTick, tick, 28, 0.5, A::dialTickKey, A::channelChangeKey, true },
        { SoundCue::channelPresence, tick, 28, 0.35, A::channelPresenceKey, {}, true },
        { SoundCue::alert, QStringLiteral("sounds/alert.mp3"), 500, 1.0, A::sosAlertKey, {}, true },
        { SoundCue::whisper, QStringLiteral("sounds/whisper.wav"), 160, 1.0, A::whisperKey, {}, false },
        { SoundCue::channelInvite, QStringLiteral("sounds/ringtones/channel_invite.wav"), 160, 1.0, {}, {}, false },
        { SoundCue::callEnded, QStringLiteral("sounds/ringtones/call_ended.wav"), 160, 1.0, {}, {}, false },
    } };
    return table;
}

// Throws ArgumentError for a cue without a row, so a new SoundCue value needs a row in the table,
// and a larger array size, before it can be played.
const CueRow &cueRow(SoundCue cue)
{
    for (const CueRow &row : cueTable()) {
        if (row.cue == cue)
            return row;
    }
    throw ArgumentError(QStringLiteral("no such sound cue"), int(cue), QStringLiteral("cue"));
}

// The mutable state of the sound service, built from the cue table. The 16 rows name 11 different
// files, 8 of which are common.
struct State
{
    State()
    {
        for (const CueRow &row : cueTable()) {
            // The first row naming a file sets its interval and decides whether it is common;
            // later rows for that file change neither.
            if (!files.contains(row.file)) {
                files.insert(row.file, std::make_shared<SfxCue>(row.file, row.minIntervalMs));
                if (row.common)
                    common.append(files.value(row.file));
            }
        }
    }

    std::unique_ptr<SoundPlatform> platform = makeQtSoundPlatform();

    // One player and last play per file of the cue table.
    QHash<QString, CuePtr> files;
    QList<CuePtr> common;

    // Returns the common cues only. The files for whisper, channel invite and call ended are
    // prepared at their first play and are not renewed by a voice-session switch.
    [[nodiscard]] const QList<CuePtr> &allCues() const { return common; }

    bool inVoiceSession = false;
    // This flag and the next allow one attempt at the global context per voice-session state;
    // setInVoiceSession clears both.
    bool globalContextApplied = false;
    bool globalContextTried = false;
    // The three refusal flags are shared by all players: once one player refuses a setting, no
    // other is asked. Only the context flag is cleared by a voice-session switch.
    bool playerContextRefused = false;
    bool playerModeRefused = false;
    bool releaseModeRefused = false;

    std::shared_ptr<SoundPlayer> ringPlayer;
    // Raised by each start of a ring but not by a stop, so it tells two overlapping starts apart.
    quint64 ringSerial = 0;
    std::shared_ptr<SoundPlayer> ringbackPlayer;
    // Set and cleared together with `ringbackPlayer`. A restart reads it to know what to play, and
    // the end of a preview to know what is playing.
    std::optional<QString> ringbackId;
    std::shared_ptr<SoundPlayer> ringbackWatched; // the player whose completions are watched
    quint64 ringbackSerial = 0;
    // Belongs to ringtone previews only; a ringback preview is recognised by its id instead. Zero
    // means that no preview is waiting for its end.
    quint64 previewSerial = 0;
};

// Hands out the pointer itself, not the State, so that resetForTests can put a new State in its
// place.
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

// The master switch, which counts as on while it was never set. Cues and call tones both ask it
// first.
bool soundsEnabled()
{
    return soundPrefs().getBoolValue(AudioPlayerHelper::soundsKey, true);
}
bool cueEnabled(const CueRow &row)
{
    if (!soundsEnabled())
        return false;
    if (row.key.isEmpty())
        return true;
    // The fallback matters only while the cue's own switch is unset. With channel change switched
    // off and the dial tick never set, `unset` is false and the tick stays silent; once the dial
    // tick is set to on, it sounds regardless of channel change.
    const bool unset = row.unsetLike.isEmpty() || soundPrefs().getBoolValue(row.unsetLike, true);
    return soundPrefs().getBoolValue(row.key, unset);
}

// Read when a player is being set up, so a later change of session does not reach a player that is
// already prepared. That is why setInVoiceSession drops the common players.
SoundContext cueContext()
{
    return st().inVoiceSession ? SoundContext::cueInVoiceSession : SoundContext::cue;
}

void ensureGlobalAudioContext()
{
    auto &s = st();
    if (s.globalContextApplied || s.globalContextTried)
        return;
    // Set before the attempt, so a false result or an exception is not followed by another try on
    // every sound.
    s.globalContextTried = true;
    try {
        s.globalContextApplied = s.platform->applyGlobalContext(cueContext());
    } catch (...) {
        // a platform without a global audio scope
    }
}

// A refused setting is not asked again for the life of the process (contexts until the next
// voice-session switch).
void applyUnlessRefused(bool &refused, const std::function<bool()> &apply)
{
    if (refused)
        return;
    // Starts as false so that an exception counts as a refusal, just like a false result. Neither
    // reaches the caller: these settings are optional and must not stop a sound.
    bool ok = false;
    try {
        ok = apply();
    } catch (...) { }
    if (!ok)
        refused = true;
}
void applyPlayerAudioContext(SoundPlayer &player, SoundContext context)
{
    applyUnlessRefused(st().playerContextRefused, [&] { return player.applyContext(context); });
}
void applyPlayerMode(SoundPlayer &player)
{
    applyUnlessRefused(st().playerModeRefused, [&] { return player.useMediaPlayerMode(); });
}
// For cues and their fallback players, which play once. Ring and ringback ask for looping directly
// and do not touch this refusal flag.
void applyReleaseMode(SoundPlayer &player)
{
    applyUnlessRefused(st().releaseModeRefused, [&] { return player.setLooping(false); });
}
void applyOptionalSettings(SoundPlayer &player, SoundContext context)
{
    applyPlayerAudioContext(player, context);
    applyPlayerMode(player);
    applyReleaseMode(player);
}

// Accepts null and swallows exceptions, so the catch blocks below can call it even when creating
// the player was what failed.
void releaseQuietly(const std::shared_ptr<SoundPlayer> &player)
{
    if (!player)
        return;
    try {
        player->release();
    } catch (...) { }
}

// Takes the cue by value, because a coroutine keeps its parameters in its own frame and the
// caller's reference may be gone by then. A player left from an earlier run is set up again rather
// than replaced.
QCoro::Task<std::shared_ptr<SoundPlayer>> prepare(CuePtr cue)
{
    ensureGlobalAudioContext();
    auto &s = st();
    if (!cue->player)
        cue->player = s.platform->createPlayer(AudioPlayerHelper::playerId(QStringLiteral("sfx"), cue->path));
    auto player = cue->player;
    applyOptionalSettings(*player, cueContext());
    player->setVolume(1.0);
    // Loaded only while still missing. A failed load does not fail the preparation and is tried
    // again the next time prepare runs.
    if (!cue->bytes) {
        try {
            cue->bytes = s.platform->loadAsset(cue->assetKey);
        } catch (...) {
            // plays from the asset path instead
        }
    }
    co_return player;
}

// Starts the preparation at the first call and hands the same result to later callers. A failed
// one stays stored until playNow or a voice-session switch drops it.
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
    // A pointer to a pointer, so that all copies of the returned function share one slot. The
    // completion callback and the timer hold separate copies, and whichever runs first empties the
    // slot for the other.
    auto held = std::make_shared<std::shared_ptr<SoundPlayer>>(std::move(player));
    return [held] {
        if (!*held)
            return;
        // Empties the slot before releasing, so a call that arrives during the release finds
        // nothing to do, while the local keeps the player alive until the release is over.
        const auto releasing = std::exchange(*held, nullptr);
        releaseQuietly(releasing);
    };
}

// A throw-away player for one play after the cue's own player failed; released at its first
// completion or 8 s after the start, whichever comes first.
QCoro::Task<> playOneShotAsset(CuePtr cue, double volume)
{
    auto &s = st();
    // The time at the end tells this player's id from those of earlier fallback players for the
    // same file.
    const QString id = AudioPlayerHelper::playerId(QStringLiteral("sfx_fallback"), cue->path) + QStringLiteral("_")
        + QString::number(Clock::instance().now().toMSecsSinceEpoch() * 1000);
    std::shared_ptr<SoundPlayer> player;
    try {
        player = s.platform->createPlayer(id);
    } catch (...) {
        // Nothing was created, so nothing needs releasing; this play is simply dropped.
        co_return;
    }
    const std::function<void()> releaseOnce = releasingOnce(player);
    try {
        applyOptionalSettings(*player, cueContext());
        // Both ways to the release are set up before the play starts, so a play that never reports
        // its completion still gives up its player.
        player->onCompleted(releaseOnce);
        Clock::instance().schedule(8000, nullptr, releaseOnce);
        co_await player->playAsset(cue->path, cue->mimeType, volume);
    } catch (...) {
        // The timer stays scheduled but then finds the slot empty.
        releaseOnce();
    }
}

QCoro::Task<> playNow(CuePtr cue, double volume)
{
    try {
        auto ready = ensureReady(cue);
        auto player = co_await ready;
        // prepare left the volume at 1.0, and another cue sharing the file may have used a
        // different one since.
        player->setVolume(volume);
        // Ends a play of the same file that is still sounding; one player cannot layer two plays.
        player->stop();
        if (cue->bytes)
            co_await player->playBytes(*cue->bytes, cue->mimeType, volume);
        else
            co_await player->playAsset(cue->path, cue->mimeType, volume);
    } catch (...) {
        // Makes the next play run prepare again. This play is not lost: the fallback takes it
        // over, detached, since a handler cannot co_await.
        cue->ready.reset();
        startDetached(playOneShotAsset(cue, volume), QStringLiteral("sound_cue"));
    }
}

void playCue(const CuePtr &cue, double volume = 1.0)
{
    const QDateTime now = Clock::instance().now();
    // With 160 ms, a play at 0 lets one at 100 drop and one at 160 through. A dropped play does
    // not move the stamp, so steady events cannot silence a cue for good.
    if (cue->lastPlayedAt && cue->lastPlayedAt->msecsTo(now) < cue->minIntervalMs)
        return;
    // Stamped before the coroutine starts, so a burst arriving while the player is still being
    // prepared is held back too. A play that fails also counts.
    cue->lastPlayedAt = now;
    startDetached(playNow(cue, volume), QStringLiteral("sound_cue"));
}

// Turns every character other than ASCII letters, digits and underscore into an underscore:
// "sounds/press.mp3" becomes "sounds_press_mp3".
QString sanitized(const QString &path)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_]"));
    QString out = path;
    return out.replace(other, QStringLiteral("_"));
}

// The pointer leads into `list`, so it lasts only as long as that list; the callers pass the
// static ones. Ids must match exactly, including case.
const CallRingtoneChoice *findChoice(const QList<CallRingtoneChoice> &list, const QString &id)
{
    for (const auto &choice : list)
        if (choice.id == id)
            return &choice;
    return nullptr;
}

// A missing, blank or unknown id gives the fallback, and surrounding spaces are ignored: " marimba
// " becomes "marimba". The fallback is not checked, so it must be an id from the same list.
QString normalized(const QList<CallRingtoneChoice> &list, const std::optional<QString> &id, const QString &fallback)
{
    const QString trimmed = id.value_or(QString()).trimmed();
    return findChoice(list, trimmed) ? trimmed : fallback;
}

// Declared early because playCallRingback uses it ahead of its definition.
void watchRingback(const std::shared_ptr<SoundPlayer> &player);

} // namespace

// --- Cues ------------------------------------------------------------------------------------

void AudioPlayerHelper::play(SoundCue cue)
{
    // Looked up before the switches are read, so a cue without a row throws even while sounds are
    // off.
    const CueRow &row = cueRow(cue);
    if (cueEnabled(row))
        playCue(st().files.value(row.file), row.volume);
}

QCoro::Task<> AudioPlayerHelper::warmUp()
{
    if (!soundsEnabled())
        co_return;
    // All preparations are started first and awaited afterwards, so none waits for its turn behind
    // another.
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
    // Thrown only after every cue has been awaited: one bad file does not keep the others from
    // being prepared, yet the caller still learns of the first failure.
    if (first)
        std::rethrow_exception(first);
}

QCoro::Task<> AudioPlayerHelper::setInVoiceSession(bool inSession)
{
    auto &s = st();
    // Without a change the players stay, so a repeated call cuts off no sound.
    if (inSession == s.inVoiceSession)
        co_return;
    // The new session asks for a different context, which may be accepted where the old one was
    // refused. Player mode and release mode do not depend on the session, so their refusals stand.
    s.globalContextApplied = false;
    s.globalContextTried = false;
    s.playerContextRefused = false;
    s.inVoiceSession = inSession;
    for (const auto &cue : s.allCues()) {
        // The cue is emptied before its old player is released. No new player is made here; the
        // next play or warmUp creates one with the new context, using the bytes already loaded.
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
    // The ids are what the stored preference is matched against, so renaming one sends users who
    // chose it back to the default. The list is static because findChoice returns pointers into
    // it.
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
    // Searched separately from the ringtones: a ringtone id such as "marimba" is unknown here and
    // gives the default ringback.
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
    // The result can be dereferenced unchecked because the id was either just found in this list
    // or is the fallback. Removing "two_note" from ringtones() would break this.
    return *findChoice(ringtones(), normalizedCallRingtone(id));
}
CallRingtoneChoice AudioPlayerHelper::callRingbackChoice(const std::optional<QString> &id)
{
    // Relies in the same way on "ringback_classic" staying in ringbacks().
    return *findChoice(ringbacks(), normalizedCallRingback(id));
}

namespace {

// The ring itself, for a call or for a preview.
QCoro::Task<> startRing(std::optional<QString> ringtoneId)
{
    using A = AudioPlayerHelper;
    // Applies to previews as well: with the incoming-call switch off, a preview is silent too.
    if (!soundsEnabled() || !soundPrefs().getBoolValue(A::incomingCallKey, true))
        co_return;
    // A given id wins over the stored choice. If it is unknown, the default plays, not the stored
    // one.
    const auto choice = A::callRingtoneChoice(ringtoneId ? ringtoneId : soundPrefs().getStringValue(A::callRingtoneKey));
    auto &s = st();
    // Taken before the first suspension. If this start gets 5 and another gets 6 while this one
    // waits, the check below sees 6 and leaves the ring to the newer start.
    const quint64 serial = ++s.ringSerial;
    co_await A::stopCallRingtone();
    if (s.ringSerial != serial)
        co_return; // a newer start owns the ring
    std::shared_ptr<SoundPlayer> player;
    try {
        player = s.platform->createPlayer(A::playerId(QStringLiteral("call_ring"), choice.asset));
        // Stored before playback begins, so a stop that comes while playAsset is still pending
        // finds the player.
        s.ringPlayer = player;
        ensureGlobalAudioContext();
        applyPlayerAudioContext(*player, cueContext());
        applyPlayerMode(*player);
        // A player that cannot loop should still ring once, so this failure does not reach the
        // outer handler.
        try {
            player->setLooping(true);
        } catch (...) { }
        co_await player->playAsset(choice.asset, A::mimeTypeFor(choice.asset), 1.0);
    } catch (...) {
        // A newer ring may have taken the slot during the await; only this start's own player is
        // cleared from it.
        if (st().ringPlayer == player)
            st().ringPlayer.reset();
        releaseQuietly(player);
    }
}

} // namespace

QCoro::Task<> AudioPlayerHelper::playCallRingtone(std::optional<QString> ringtoneId)
{
    // A call's ring is no preview: a preview's 2 s limit that is still pending must not silence it.
    ++st().previewSerial;
    co_await startRing(std::move(ringtoneId));
}

QCoro::Task<> AudioPlayerHelper::stopCallRingtone()
{
    // Detached, so stopping the platform's ringer neither delays nor fails the stopping of our own
    // player.
    startDetached(ZelmorRinger::stop(), QStringLiteral("ringer"));
    // Taken out of State first, so a second stop finds no player. Neither serial changes here.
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
        // Uses the ringback context in or out of a voice session, unlike the ring, which follows
        // cueContext.
        applyPlayerAudioContext(*player, SoundContext::ringback);
        applyPlayerMode(*player);
        try {
            player->setLooping(true);
        } catch (...) { }
        co_await player->playAsset(choice.asset, mimeTypeFor(choice.asset), 1.0);
        // Asked again once playAsset has returned. If looping is refused both times, watchRingback
        // keeps the tone going by resuming at each completion.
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
    // The callback is removed before the player is stopped, so a completion reported by the stop
    // cannot resume the tone.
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

// The id is taken by value because stopping clears `ringbackId`, from which it came.
QCoro::Task<> restartRingback(QString id)
{
    // playCallRingback stops the old tone only after checking the switches. Stopping here as well
    // ends it even if the switch has been turned off meanwhile.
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
    // The player holds this callback, so a strong pointer inside it would keep the player alive
    // through itself.
    std::weak_ptr<SoundPlayer> weak = player;
    player->onCompleted([weak] {
        auto current = weak.lock();
        // A completion from a player that has been stopped or replaced is ignored; resuming it
        // would bring back an old tone.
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
    // Previewing "pulse" and then "radio" within two seconds lets the first timer find "radio" and
    // leave it playing. After a stop the id is empty and matches nothing.
    if (st().ringbackId == id)
        startDetached(AudioPlayerHelper::stopCallRingback(), QStringLiteral("ringback_preview"));
}

} // namespace

QCoro::Task<> AudioPlayerHelper::previewCallRingtone(QString id)
{
    const QString normalizedId = normalizedCallRingtone(id);
    co_await stopCallRingtone();
    const quint64 serial = ++st().previewSerial;
    // Calls startRing, not playCallRingtone, which would raise `previewSerial` and so keep the
    // timer below from ending this preview.
    co_await startRing(normalizedId);
    Clock::instance().schedule(2000, nullptr, [serial] {
        // If a second preview or a real call has begun, the serial has moved on and this timer
        // leaves the ring alone.
        if (st().previewSerial == serial && serial > 0) {
            st().previewSerial = 0;
            startDetached(stopCallRingtone(), QStringLiteral("ringtone_preview"));
        }
    });
}

QCoro::Task<> AudioPlayerHelper::previewCallRingback(QString id)
{
    // State keeps the listed id, so the timer must compare with the normalised form; an id with
    // spaces around it would not match.
    const QString normalizedId = normalizedCallRingback(id);
    co_await playCallRingback(normalizedId);
    Clock::instance().schedule(2000, nullptr, std::bind_front(&endRingbackPreview, normalizedId));
}

QCoro::Task<> AudioPlayerHelper::playCallConnected()
{
    if (!soundsEnabled() || !soundPrefs().getBoolValue(callConnectedKey, true))
        co_return;
    // Ends the ringback before the connected tone starts, so the two do not overlap.
    co_await stopCallRingback();
    const QString asset = QStringLiteral("sounds/ringtones/two_note.wav");
    std::shared_ptr<SoundPlayer> player;
    try {
        // This player is not kept in State, so the stop functions do not reach it. The timer set
        // after the start holds it and releases it.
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
    // Lower-cased so that "A.WAV" is recognised as well. An unlisted extension gets the generic
    // binary type instead of an error.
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
    // Null brings back the Qt platform. Players already created stay with the platform that made
    // them, so set this before the first sound is prepared.
    st().platform = platform ? std::move(platform) : makeQtSoundPlatform();
}

void AudioPlayerHelper::resetForTests()
{
    // The platform is taken out before the old State is destroyed, so it outlives that State's
    // players and a platform set by a test survives the reset. The attached store is kept too.
    auto platform = std::move(st().platform);
    stateHolder() = std::make_unique<State>();
    st().platform = std::move(platform);
}

QCoro::Task<> ZelmorRinger::stop()
{
    try {
        // Goes through the same SoundPlatform as the players, so a replaced platform receives this
        // call too.
        st().platform->invokeChannel(channel, QStringLiteral("stop"));
    } catch (...) {
        // no ringer on this platform
    }
    co_return;
}

} // namespace zelmor
