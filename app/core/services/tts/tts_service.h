#pragma once

#include "core/async/async.h"
#include "core/chat/chat_speech.h"
#include "core/services/tts/cli_009_speech.h"
#include "core/services/tts/spoken_language.h"

#include <QCoroTask>
#include <QDateTime>

#include <deque>
#include <memory>
#include <optional>

namespace zelmor {

class Clock;
class Cli009ChannelAudioDucker;
class SharedPrefsStorageService;
class SpeechEngine;

// The one speech service of the process: the serial chat queue, notices with their read-aloud
// decision, direct speech, every speech preference (read at each use) and the language list.
class TtsService
{
public:
    static inline const QString enabledKey = QStringLiteral("tts_enabled");
    static inline const QString languageKey = QStringLiteral("tts_language");
    static inline const QString duckKey = QStringLiteral("tts_duck_channel_audio");
    static inline const QString repeatCountKey = QStringLiteral("tts_repeat_count");
    static inline const QString repeatIntervalKey = QStringLiteral("tts_repeat_interval_seconds");
    static inline const QString muteUntilKey = QStringLiteral("tts_temporary_mute_until");
    static inline const QString autoplayChannelKey = QStringLiteral("tts_autoplay_channel");
    static inline const QString autoplayPrivateKey = QStringLiteral("tts_autoplay_private");
    static inline const QString autoplayTeamKey = QStringLiteral("tts_autoplay_team");
    static inline const QString autoplayBranchKey = QStringLiteral("tts_autoplay_branch");
    static inline const QString manageVekKey = QStringLiteral("tts_managevek_enabled");
    static inline const QString messageFilterKey = QStringLiteral("tts_message_filter");
    static inline const QString sayWhoKey = QStringLiteral("tts_say_who_sent_it");
    static inline const QString languagesLearnedKey = QStringLiteral("tts_languages_learned");

    // Chat sentences waiting beyond this many drop the oldest: a burst of messages must not keep
    // the voice busy for many minutes.
    static constexpr int maxQueued = 20;
    static constexpr qint64 freshForMs = 12LL * 60 * 60 * 1000;

    TtsService(SharedPrefsStorageService &prefs, std::unique_ptr<SpeechEngine> engine, std::shared_ptr<Cli009ChannelAudioDucker> ducker,
        Clock &clock);
    ~TtsService();

    // Speaking.
    QCoro::Task<std::optional<QString>> speakChatMessage(ChatSpeechMessage message);
    QCoro::Task<Cli009SpeechDecision> speakNotification(Cli009SpeechRequest request);
    [[nodiscard]] Cli009SpeechDecision buildDecision(const Cli009SpeechRequest &request) const;
    QCoro::Task<> speak(QString text);
    // The application is ending: nothing more is said, and the sentence under way is stopped and
    // let go of by the engine (at most `limitMs`) while the application still stands.
    QCoro::Task<> stopBeforeQuit(qint64 limitMs);
    // Prepares the engine; a failed preparation is tried again at the next use.
    QCoro::Task<> init();

    // Getters.
    [[nodiscard]] bool enabled() const;
    [[nodiscard]] std::optional<QString> language() const;
    [[nodiscard]] bool duckChannelAudio() const;
    [[nodiscard]] int repeatCount() const;
    [[nodiscard]] int repeatIntervalSeconds() const;
    [[nodiscard]] bool manageVekEnabled() const;
    [[nodiscard]] std::optional<QDateTime> temporaryMuteUntil() const;
    [[nodiscard]] bool isTemporarilyMuted() const;
    [[nodiscard]] bool sayWhoSentIt() const;
    [[nodiscard]] ChatSpeechFilter messageFilter() const;
    [[nodiscard]] bool autoplays(ChatScope scope) const;
    [[nodiscard]] ChatSpeechSettings chatSpeechSettings() const;
    [[nodiscard]] Cli009DeliveryMode publicChatMode() const;
    [[nodiscard]] Cli009DeliveryMode privateChatMode() const;
    [[nodiscard]] int queuedCount() const { return int(_queue.size()); }

    // Setters; each completes when the value is stored.
    QCoro::Task<> setEnabled(bool value);
    QCoro::Task<> setDuckChannelAudio(bool value);
    QCoro::Task<> setRepeatCount(int count);
    QCoro::Task<> setRepeatIntervalSeconds(int seconds);
    QCoro::Task<> setManageVekEnabled(bool value);
    QCoro::Task<> setAutoplay(ChatScope scope, bool value);
    QCoro::Task<> setPublicChatMode(Cli009DeliveryMode mode);
    QCoro::Task<> setPrivateChatMode(Cli009DeliveryMode mode);
    QCoro::Task<> setMessageFilter(ChatSpeechFilter filter);
    QCoro::Task<> setSayWhoSentIt(bool value);
    QCoro::Task<> setTemporaryMute(std::optional<qint64> durationMs);

    // Languages.
    QCoro::Task<QList<SpokenLanguage>> listLanguages();
    QCoro::Task<SpokenLanguage> inspectLanguage(QString tag);
    QCoro::Task<SpokenLanguage> setLanguage(QString tag);
    [[nodiscard]] bool whatItSaidIsStillFresh() const;
    [[nodiscard]] QList<SpokenLanguage> whatItSaidLastTime() const;

    static QString autoplayKey(ChatScope scope);

private:
    struct Job;
    QCoro::Task<> doInit();
    QCoro::Task<> applyLanguageIfAny();
    [[nodiscard]] bool featureAllowsSpeech() const;
    [[nodiscard]] bool mayReadChatNow() const;
    void dropQueue();
    QCoro::Task<> pump();
    QCoro::Task<> speakQueued(QString text);
    QCoro::Task<> sayRepeatedly(QString text, int count, qint64 intervalMs);
    QCoro::Task<QVariantMap> whichAreInstalled(QStringList tags, bool *answered);
    void rememberWhatItSaid(const QList<SpokenLanguage> &list);

    SharedPrefsStorageService &_prefs;
    std::unique_ptr<SpeechEngine> _engine;
    std::shared_ptr<Cli009ChannelAudioDucker> _ducker;
    Clock &_clock;
    bool _initialized = false;
    SingleFlight<void> _initFlight;
    std::deque<std::shared_ptr<Job>> _queue;
    std::shared_ptr<Job> _sounding;
    bool _pumping = false;
    Lifetime _lifetime;
};

} // namespace zelmor
