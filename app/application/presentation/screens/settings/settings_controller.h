#pragma once

#include "core/chat/chat_speech.h"
#include "core/sensors/shake_settings_bus.h"
#include "core/services/tts/cli_009_speech.h"
#include "core/services/tts/spoken_language.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace zelmor {

class CustomerProfileService;
class SharedPrefsStorageService;
class TtsService;

// The one state object of the settings screens: each operation sets the value it shows, writes
// its preference key, tells the service that acts on it, and notifies. Sub-pages borrow it as
// their route's extra.
class SettingsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Every switch by its preference key ("whisper", "sounds", "sound_ptt_hold", ...).
    Q_PROPERTY(QVariantMap flags READ flags NOTIFY changed)
    Q_PROPERTY(QString callRingtone READ callRingtone NOTIFY changed)
    Q_PROPERTY(QString callRingback READ callRingback NOTIFY changed)
    Q_PROPERTY(bool darkTheme READ darkTheme NOTIFY changed)
    Q_PROPERTY(bool shakeEnabled READ shakeEnabled NOTIFY changed)
    Q_PROPERTY(bool shakeSimpleMode READ shakeSimpleMode NOTIFY changed)
    Q_PROPERTY(double shakeMagG READ shakeMagG NOTIFY changed)
    Q_PROPERTY(double shakeXG READ shakeXG NOTIFY changed)
    Q_PROPERTY(double shakeYG READ shakeYG NOTIFY changed)
    Q_PROPERTY(double shakeZG READ shakeZG NOTIFY changed)
    Q_PROPERTY(QString sosTimerText READ sosTimerText NOTIFY changed)
    Q_PROPERTY(QString sosTimerError READ sosTimerError NOTIFY changed)
    Q_PROPERTY(bool hotkeyEnabled READ hotkeyEnabled NOTIFY changed)
    Q_PROPERTY(int hotkeyCode READ hotkeyCode NOTIFY changed)
    Q_PROPERTY(bool sosHotkeyEnabled READ sosHotkeyEnabled NOTIFY changed)
    Q_PROPERTY(int sosHotkeyCode READ sosHotkeyCode NOTIFY changed)
    Q_PROPERTY(bool hasMotionSensor READ hasMotionSensor NOTIFY changed)
    // Speech: the device's languages in the order listed, each tag's state name, the chosen one.
    Q_PROPERTY(bool ttsEnabled READ ttsEnabled NOTIFY changed)
    Q_PROPERTY(QString ttsLanguage READ ttsLanguage NOTIFY changed)
    Q_PROPERTY(QStringList ttsLanguages READ ttsLanguages NOTIFY changed)
    Q_PROPERTY(QVariantMap ttsLanguageStates READ ttsLanguageStates NOTIFY changed)
    Q_PROPERTY(bool ttsLanguagesLoading READ ttsLanguagesLoading NOTIFY changed)
    Q_PROPERTY(QString ttsLanguageError READ ttsLanguageError NOTIFY changed)
    // {tag, state} of a picked language that cannot be used yet; empty when none.
    Q_PROPERTY(QVariantMap ttsLanguageHelp READ ttsLanguageHelpMap NOTIFY changed)
    Q_PROPERTY(QStringList ttsAutoplayScopes READ ttsAutoplayScopeWords NOTIFY changed)
    Q_PROPERTY(bool ttsSayWhoSentIt READ ttsSayWhoSentIt NOTIFY changed)
    Q_PROPERTY(QString ttsMessageFilter READ ttsMessageFilterName NOTIFY changed)
    Q_PROPERTY(bool manageVekTtsEnabled READ manageVekTtsEnabled NOTIFY changed)
    Q_PROPERTY(bool duckChannelAudio READ duckChannelAudio NOTIFY changed)
    Q_PROPERTY(int ttsRepeatCount READ ttsRepeatCount NOTIFY changed)
    Q_PROPERTY(int ttsRepeatIntervalSeconds READ ttsRepeatIntervalSeconds NOTIFY changed)
    Q_PROPERTY(QDateTime ttsMuteUntil READ ttsMuteUntil NOTIFY changed)
    // Bytes the kept videos take, -1 until measured.
    Q_PROPERTY(qint64 keptVideoBytes READ keptVideoBytes NOTIFY keptVideosChanged)
    Q_PROPERTY(QString keptVideosLine READ keptVideosLine NOTIFY keptVideosChanged)

public:
    using WhisperChanged = std::function<void(bool)>;
    // A key press that chose a hotkey, as far as the settings keep it.
    struct KeyPress
    {
        QString transport;
        QString deviceDescriptor;
        QString deviceFingerprint;
        QString buttonFingerprint;
        QString canonicalButtonFingerprint;
    };

    // For QML: the preferences from the locator, and a whisper change goes to the channel session.
    explicit SettingsController(QObject *parent = nullptr);
    SettingsController(SharedPrefsStorageService &prefs, WhisperChanged onWhisperChanged, QObject *parent = nullptr);

    Q_INVOKABLE void loadWhatTheScreenNeeds();

    [[nodiscard]] QVariantMap flags() const { return _flags; }
    [[nodiscard]] bool flag(const QString &key) const { return _flags.value(key).toBool(); }
    [[nodiscard]] QString callRingtone() const { return _callRingtone; }
    [[nodiscard]] QString callRingback() const { return _callRingback; }
    [[nodiscard]] bool darkTheme() const { return _darkTheme; }
    [[nodiscard]] bool shakeEnabled() const { return _shake.enabled; }
    [[nodiscard]] bool shakeSimpleMode() const { return _shake.simpleMode; }
    [[nodiscard]] double shakeMagG() const { return _shake.magG; }
    [[nodiscard]] double shakeXG() const { return _shake.xG; }
    [[nodiscard]] double shakeYG() const { return _shake.yG; }
    [[nodiscard]] double shakeZG() const { return _shake.zG; }
    [[nodiscard]] QString sosTimerText() const { return _sosTimerText; }
    [[nodiscard]] QString sosTimerError() const { return _sosTimerError.value_or(QString()); }
    [[nodiscard]] bool hotkeyEnabled() const { return _hotkeyEnabled; }
    [[nodiscard]] int hotkeyCode() const { return static_cast<int>(_hotkeyCode.value_or(-1)); }
    [[nodiscard]] qint64 hotkeyScan() const { return _hotkeyScan; }
    [[nodiscard]] bool sosHotkeyEnabled() const { return _sosHotkeyEnabled; }
    [[nodiscard]] int sosHotkeyCode() const { return static_cast<int>(_sosHotkeyCode.value_or(-1)); }
    [[nodiscard]] qint64 sosHotkeyScan() const { return _sosHotkeyScan; }
    // The phone's own keys the key pages offer as chips.
    [[nodiscard]] const QList<int> &phoneKeysOnOffer() const { return _phoneKeysOnOffer; }
    [[nodiscard]] bool hasMotionSensor() const { return _hasMotionSensor; }

    [[nodiscard]] bool ttsEnabled() const { return _ttsEnabled; }
    [[nodiscard]] QString ttsLanguage() const { return _ttsLanguage.value_or(QString()); }
    [[nodiscard]] QStringList ttsLanguages() const { return _ttsLanguages; }
    [[nodiscard]] QVariantMap ttsLanguageStates() const;
    [[nodiscard]] SpokenLanguageState ttsLanguageState(const QString &tag) const
    {
        return _ttsLanguageStates.value(tag, { tag, SpokenLanguageState::unknown }).state;
    }
    [[nodiscard]] bool ttsLanguagesLoading() const { return _ttsLanguagesLoading; }
    [[nodiscard]] QString ttsLanguageError() const { return _ttsLanguageError.value_or(QString()); }
    [[nodiscard]] std::optional<SpokenLanguage> ttsLanguageHelp() const { return _ttsLanguageHelp; }
    [[nodiscard]] QVariantMap ttsLanguageHelpMap() const;
    [[nodiscard]] std::set<ChatScope> ttsAutoplayScopes() const { return _ttsAutoplayScopes; }
    [[nodiscard]] QStringList ttsAutoplayScopeWords() const;
    [[nodiscard]] bool ttsSayWhoSentIt() const { return _ttsSayWhoSentIt; }
    [[nodiscard]] ChatSpeechFilter ttsMessageFilter() const { return _ttsMessageFilter; }
    [[nodiscard]] QString ttsMessageFilterName() const { return chatSpeechFilterName(_ttsMessageFilter); }
    [[nodiscard]] bool manageVekTtsEnabled() const { return _manageVekTtsEnabled; }
    [[nodiscard]] bool duckChannelAudio() const { return _duckChannelAudio; }
    [[nodiscard]] int ttsRepeatCount() const { return _ttsRepeatCount; }
    [[nodiscard]] int ttsRepeatIntervalSeconds() const { return _ttsRepeatIntervalSeconds; }
    [[nodiscard]] QDateTime ttsMuteUntil() const { return _ttsMuteUntil.value_or(QDateTime()); }

    // Both are told to the server and answered: a refusal puts the switch back with an error toast.
    Q_INVOKABLE void toggleReceiveWhisper(bool on);
    Q_INVOKABLE void toggleCallsWhileOnAChannel(bool on);
    QCoro::Task<> receiveWhisper(bool on);
    QCoro::Task<> callsWhileOnAChannel(bool on);

    Q_INVOKABLE void toggleSounds(bool on);
    Q_INVOKABLE void toggleSoundPttHold(bool on);
    Q_INVOKABLE void toggleSoundPttRelease(bool on);
    Q_INVOKABLE void toggleSoundNotification(bool on);
    Q_INVOKABLE void toggleSoundPrivateMessage(bool on);
    Q_INVOKABLE void toggleSoundChannelMessage(bool on);
    Q_INVOKABLE void toggleSoundTeamMessage(bool on);
    Q_INVOKABLE void toggleSoundBranchMessage(bool on);
    Q_INVOKABLE void toggleSoundSent(bool on);
    Q_INVOKABLE void toggleSoundChannelChange(bool on);
    Q_INVOKABLE void toggleSoundDialTick(bool on);
    Q_INVOKABLE void toggleSoundWhisper(bool on);
    Q_INVOKABLE void toggleSoundHandRaised(bool on);
    Q_INVOKABLE void toggleSoundChannelPresence(bool on);
    Q_INVOKABLE void toggleSoundSosAlert(bool on);
    Q_INVOKABLE void toggleConnectionWarnings(bool on);
    Q_INVOKABLE void setSoundToConnectedAccessory(bool on);
    Q_INVOKABLE void toggleSoundIncomingCall(bool on);
    Q_INVOKABLE void toggleSoundCallRingback(bool on);
    Q_INVOKABLE void toggleSoundCallConnected(bool on);
    QCoro::Task<> setCallRingtone(QString id);
    QCoro::Task<> setCallRingback(QString id);

    // "dark" or "light".
    Q_INVOKABLE void setThemeModeNamed(const QString &mode);
    QCoro::Task<> setThemeMode(bool dark);

    QCoro::Task<> setShakeEnabled(bool on);
    QCoro::Task<> setShakeSimpleMode(bool on);
    QCoro::Task<> setShakeMag(double g);
    QCoro::Task<> setShakeX(double g);
    QCoro::Task<> setShakeY(double g);
    QCoro::Task<> setShakeZ(double g);
    // The shake page's controls. A slider runs from the hardest trigger (12.0 g, position 0) to
    // the lightest (2.5 g, position 1); `axis` is "mag", "x", "y" or "z".
    Q_INVOKABLE void toggleShakeEnabled(bool on);
    Q_INVOKABLE void toggleShakeSimpleMode(bool on);
    Q_INVOKABLE void moveShakeSlider(const QString &axis, double position);
    Q_INVOKABLE static double shakePositionOf(double g);
    Q_INVOKABLE static double shakeGAt(double position);

    Q_INVOKABLE void onSosChanged(const QString &text);
    Q_INVOKABLE void onSosEditingComplete();

    // Once per controller, after the shake or key page slid in.
    Q_INVOKABLE void ensureSensorsKnown();
    QCoro::Task<> ensureKeysKnown();

    // Speech. The first call readies the engine and the language list; later calls do nothing.
    QCoro::Task<> ensureSpeechReady();
    QCoro::Task<> setTtsEnabled(bool on);
    QCoro::Task<> pickTtsLanguage(QString tag);
    Q_INVOKABLE void dismissTtsLanguageHelp();
    QCoro::Task<> setTtsAutoplay(ChatScope scope, bool on);
    QCoro::Task<> setTtsSayWhoSentIt(bool on);
    QCoro::Task<> setTtsMessageFilter(ChatSpeechFilter filter);
    QCoro::Task<> setManageVekTtsEnabled(bool on);
    QCoro::Task<> setDuckChannelAudio(bool on);
    QCoro::Task<> setTtsRepeatCount(int count);
    QCoro::Task<> setTtsRepeatIntervalSeconds(int seconds);
    // None clears the mute.
    QCoro::Task<> setTemporaryTtsMute(std::optional<qint64> durationMs);
    QCoro::Task<> ttsSpeak(QString text);
    QCoro::Task<Cli009SpeechDecision> previewTtsScenario(Cli009ScenarioSource source);
    static QString scenarioSample(Cli009ScenarioSource source);

    QCoro::Task<> pickHotkey(qint64 code, qint64 scan = 0, std::optional<KeyPress> press = std::nullopt);
    QCoro::Task<> clearHotkey();
    QCoro::Task<> setHotkeyEnabled(bool on);
    QCoro::Task<> pickSosHotkey(qint64 code, qint64 scan = 0, std::optional<KeyPress> press = std::nullopt);
    QCoro::Task<> clearSosHotkey();
    QCoro::Task<> setSosHotkeyEnabled(bool on);

    // Runs after "Restore defaults?" was confirmed (the page asks).
    Q_INVOKABLE void resetToDefaults();
    QCoro::Task<> reset();

    // Which gated entries the server's features allow now: "tts", "safety", "messages". Read
    // afresh at every call, so a change of the server's flags shows at the next rebuild.
    Q_INVOKABLE QVariantMap allowedEntries() const;

    [[nodiscard]] qint64 keptVideoBytes() const { return _keptVideoBytes; }
    [[nodiscard]] QString keptVideosLine() const;
    Q_INVOKABLE void measureKeptVideos();
    // After "Remove kept videos?" was answered "Remove".
    Q_INVOKABLE void removeKeptVideos();
    QCoro::Task<> measure();
    QCoro::Task<> removeKept();

    // Test seam: the profile service the switches tell; by default one over the preferences.
    std::function<std::unique_ptr<CustomerProfileService>()> makeProfileService;

Q_SIGNALS:
    void changed();
    void keptVideosChanged();

private:
    void _setSoundCue(const QString &key, bool on);
    void _write(const QString &key, bool on);
    QCoro::Task<> _applyKeys();
    QCoro::Task<> _rememberWhoPressed(bool sos, std::optional<KeyPress> press);
    QCoro::Task<> _setThreshold(double g, ShakeSettings::Fields fields);
    QCoro::Task<> _loadTtsLanguages();
    void _loadTtsPolicy();
    QCoro::Task<> _changeSpeech(std::function<QCoro::Task<>()> change);
    void _readTtsChoice();
    TtsService &_speech() const;
    QCoro::Task<> _tellServer(QString key, bool on, std::function<QCoro::Task<bool>(CustomerProfileService &, bool)> send);

    SharedPrefsStorageService &_prefs;
    WhisperChanged _onWhisperChanged;
    QVariantMap _flags;
    QString _callRingtone = QStringLiteral("two_note");
    QString _callRingback = QStringLiteral("ringback_classic");
    bool _darkTheme = true;
    ShakeSettings _shake;
    QString _sosTimerText = QStringLiteral("5");
    std::optional<QString> _sosTimerError;
    bool _hasMotionSensor = true;
    bool _keysAsked = false;
    bool _sensorsAsked = false;
    QList<int> _phoneKeysOnOffer { 24, 25 };
    bool _hotkeyEnabled = false;
    std::optional<qint64> _hotkeyCode;
    qint64 _hotkeyScan = 0;
    bool _sosHotkeyEnabled = false;
    std::optional<qint64> _sosHotkeyCode;
    qint64 _sosHotkeyScan = 0;
    qint64 _keptVideoBytes = -1;

    std::shared_ptr<TtsService> _tts;
    bool _speechReadied = false;
    bool _ttsEnabled = true;
    std::optional<QString> _ttsLanguage;
    QStringList _ttsLanguages;
    QHash<QString, SpokenLanguage> _ttsLanguageStates;
    bool _ttsLanguagesLoading = false;
    std::optional<QString> _ttsLanguageError;
    std::optional<SpokenLanguage> _ttsLanguageHelp;
    std::set<ChatScope> _ttsAutoplayScopes;
    bool _ttsSayWhoSentIt = true;
    ChatSpeechFilter _ttsMessageFilter = ChatSpeechFilter::everyMessage;
    bool _manageVekTtsEnabled = true;
    bool _duckChannelAudio = false;
    int _ttsRepeatCount = 1;
    int _ttsRepeatIntervalSeconds = 8;
    std::optional<QDateTime> _ttsMuteUntil;
};

} // namespace zelmor
