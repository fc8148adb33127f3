#pragma once

#include "core/services/audio/sound_cue.h"
#include "core/services/audio/sound_platform.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// One ringtone or ringback the user can pick.
struct CallRingtoneChoice
{
    QString id;
    QString title;
    QString description;
    QString asset; // relative to the asset folder
};

// The process-wide sound service: short cues and the call tones. Every play reads the user's
// sound switches at the moment of the call, starts the sound and returns at once; nothing is
// ever reported to the caller. UI thread only.
class AudioPlayerHelper
{
public:
    // Preference keys (written by the settings).
    static inline const QString soundsKey = QStringLiteral("sounds");
    static inline const QString pttHoldKey = QStringLiteral("sound_ptt_hold");
    static inline const QString pttReleaseKey = QStringLiteral("sound_ptt_release");
    static inline const QString notificationKey = QStringLiteral("sound_notification");
    static inline const QString handRaisedKey = QStringLiteral("sound_hand_raised");
    static inline const QString whisperKey = QStringLiteral("sound_whisper");
    static inline const QString sosAlertKey = QStringLiteral("sound_sos_alert");
    static inline const QString sentKey = QStringLiteral("sound_sent");
    static inline const QString channelChangeKey = QStringLiteral("sound_channel_change");
    static inline const QString dialTickKey = QStringLiteral("sound_dial_tick");
    static inline const QString channelPresenceKey = QStringLiteral("sound_channel_presence");
    static inline const QString messageKey = QStringLiteral("sound_message");
    static inline const QString messageBranchKey = QStringLiteral("sound_message_branch");
    static inline const QString messageTeamKey = QStringLiteral("sound_message_team");
    static inline const QString messagePrivateKey = QStringLiteral("sound_message_private");
    static inline const QString messageChannelKey = QStringLiteral("sound_message_channel");
    static inline const QString callRingtoneKey = QStringLiteral("call_ringtone");
    static inline const QString callRingbackKey = QStringLiteral("call_ringback");
    static inline const QString incomingCallKey = QStringLiteral("sound_incoming_call");
    static inline const QString callRingbackSwitchKey = QStringLiteral("sound_call_ringback");
    static inline const QString callConnectedKey = QStringLiteral("sound_call_connected");

    // Plays `cue` when its switches are on and its sound did not play within its interval.
    static void play(SoundCue cue);
    static void playPress() { play(SoundCue::press); }
    static void playRelease() { play(SoundCue::release); }
    static void playNotif() { play(SoundCue::notification); }
    static void playHandRaised() { play(SoundCue::handRaised); }
    static void playWhisper() { play(SoundCue::whisper); }
    static void playAlert() { play(SoundCue::alert); }
    static void playSent() { play(SoundCue::sent); }
    static void playChannelChg() { play(SoundCue::channelChange); }
    static void playChannelPresence() { play(SoundCue::channelPresence); }
    static void playDialTick() { play(SoundCue::dialTick); }
    static void playBranchMessage() { play(SoundCue::branchMessage); }
    static void playTeamMessage() { play(SoundCue::teamMessage); }
    static void playPrivateMessage() { play(SoundCue::privateMessage); }
    static void playChannelMessage() { play(SoundCue::channelMessage); }
    static void playChannelInvite() { play(SoundCue::channelInvite); }
    static void playCallEnded() { play(SoundCue::callEnded); }

    // Prepares the eight common cues; nothing when "sounds" is off. A failed preparation reaches
    // the caller (the cue is prepared again at its first play).
    static QCoro::Task<> warmUp();
    // A channel or call took (true) or released (false) the audio: the common cues get new players
    // under the matching audio context.
    static QCoro::Task<> setInVoiceSession(bool inSession);
    [[nodiscard]] static bool inVoiceSession();

    // Call tones.
    static const QList<CallRingtoneChoice> &ringtones();
    static const QList<CallRingtoneChoice> &ringbacks();
    static QString normalizedCallRingtone(const std::optional<QString> &id);
    static QString normalizedCallRingback(const std::optional<QString> &id);
    static CallRingtoneChoice callRingtoneChoice(const std::optional<QString> &id);
    static CallRingtoneChoice callRingbackChoice(const std::optional<QString> &id);
    static QCoro::Task<> playCallRingtone(std::optional<QString> ringtoneId = std::nullopt);
    static QCoro::Task<> stopCallRingtone();
    static QCoro::Task<> playCallRingback(std::optional<QString> ringbackId = std::nullopt);
    static QCoro::Task<> stopCallRingback();
    static QCoro::Task<> previewCallRingtone(QString id);
    static QCoro::Task<> previewCallRingback(QString id);
    static QCoro::Task<> playCallConnected();

    // "audio/wav", "audio/mpeg", "audio/ogg", "audio/mp4" by the path's ending, else
    // "application/octet-stream".
    static QString mimeTypeFor(const QString &path);
    // prefix + "_" + the path with every character outside [A-Za-z0-9_] turned into "_".
    static QString playerId(const QString &prefix, const QString &path);

    // The user's sound switches are read from `prefs`, which is kept alive; the composition root
    // attaches the app's store. Playing with no store attached is a StateError.
    static void attachStore(std::shared_ptr<SharedPrefsStorageService> prefs);

    // Tests: replace the platform (nullptr restores Qt Multimedia) and forget every cue and tone.
    static void setPlatform(std::unique_ptr<SoundPlatform> platform);
    static void resetForTests();
};

// The application side of the phone's ringer plug-in.
class ZelmorRinger
{
public:
    static inline const QString channel = QStringLiteral("com.dravo.zelmor/ringer");
    // Asks the ringer to stop; every failure is ignored.
    static QCoro::Task<> stop();
};

} // namespace zelmor
