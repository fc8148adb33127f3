#pragma once

#include "application/presentation/screens/calling/call_screen_rules.h"
#include "core/calling/call_records.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class ActiveCallGuard;
class AppNotifications;
class CallNotifications;
class CallVoiceSession;
class CustomerCallService;
class OneVoicePath;
class OngoingCall;
class SharedPrefsStorageService;

// The call tones the screen plays; the program's are the sound cues'.
class CallScreenSounds
{
public:
    virtual ~CallScreenSounds();
    virtual void playRingtone() = 0;
    virtual void stopRingtone() = 0;
    virtual void playRingback() = 0;
    virtual void stopRingback() = 0;
    virtual void playConnected() = 0;
    virtual void playEnded() = 0;
};

// The outputs the loudspeaker button switches between; the program's are the route controller's.
class CallOutputs
{
public:
    virtual ~CallOutputs();
    [[nodiscard]] virtual AudioRoute currentRoute() const = 0;
    virtual QCoro::Task<QList<AudioOutputOption>> outputs() = 0;
    virtual QCoro::Task<> choose(AudioOutputOption option) = 0;
    // Calls `changed` on every change of the route or of the outputs while `context` lives.
    virtual void watch(QObject *context, std::function<void()> changed) = 0;
};

// The call screen's state: one call, ringing here or placed from here, its polls, its voice, its
// controls and its end. CallScreen.qml makes one per page.
class CallScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString callId READ callId NOTIFY viewChanged)
    Q_PROPERTY(bool incoming READ incoming NOTIFY viewChanged)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY viewChanged)
    Q_PROPERTY(QString title READ title NOTIFY viewChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY viewChanged)
    Q_PROPERTY(QString pictureAddress READ pictureAddress NOTIFY viewChanged)
    Q_PROPERTY(int peerRank READ peerRank NOTIFY viewChanged)
    Q_PROPERTY(int peerTeamRank READ peerTeamRank NOTIFY viewChanged)
    Q_PROPERTY(int participantCount READ participantCount NOTIFY viewChanged)
    // Each: name, initial, stateWord, joined, ringing, isHost, label.
    Q_PROPERTY(QVariantList participants READ participants NOTIFY viewChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY viewChanged)
    // "waiting", "live", "trouble" or "over".
    Q_PROPERTY(QString mood READ mood NOTIFY viewChanged)
    Q_PROPERTY(bool ringing READ ringing NOTIFY viewChanged)
    Q_PROPERTY(bool incomingRinging READ incomingRinging NOTIFY viewChanged)
    Q_PROPERTY(bool answered READ answered NOTIFY viewChanged)
    Q_PROPERTY(bool over READ over NOTIFY viewChanged)
    Q_PROPERTY(QString quality READ quality NOTIFY viewChanged)
    Q_PROPERTY(bool showsQuality READ showsQuality NOTIFY viewChanged)
    Q_PROPERTY(QString networkLine READ networkLine NOTIFY viewChanged)
    // The channel that answering would leave; empty when none would be.
    Q_PROPERTY(QString leavingChannel READ leavingChannel NOTIFY viewChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY viewChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY viewChanged)
    Q_PROPERTY(bool speakerOn READ speakerOn NOTIFY viewChanged)
    // More than one output to switch between.
    Q_PROPERTY(bool speakerAvailable READ speakerAvailable NOTIFY viewChanged)
    // The desktop's back may leave the page: not while the call rings.
    Q_PROPERTY(bool backAllowed READ backAllowed NOTIFY viewChanged)

public:
    static constexpr qint64 ringingPollMs = 700;
    static constexpr qint64 answeredPollMs = 2'000;
    static constexpr qint64 closeAfterMs = 900;
    static constexpr qint64 reasonToastMs = 8'000;
    static inline const QString couldNotAnswer = QStringLiteral("Could not answer the call.");

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        CallVoiceSession *voice = nullptr;
        OngoingCall *ongoing = nullptr;
        ActiveCallGuard *guard = nullptr;
        OneVoicePath *voicePath = nullptr;
        AppNotifications *toasts = nullptr;
        CallNotifications *notices = nullptr;
        Clock *clock = nullptr;
        std::shared_ptr<CallScreenSounds> sounds;
        std::shared_ptr<CallOutputs> outputs;
    };

    explicit CallScreenController(QObject *parent = nullptr);
    CallScreenController(Dependencies dependencies, QObject *parent = nullptr);
    ~CallScreenController() override;

    // The page opened with a call (its JSON object) ringing here (`incoming`) or not.
    Q_INVOKABLE void start(const QVariant &call, bool incoming);
    void start(const CallState &call, bool incoming);
    Q_INVOKABLE void answer();
    // The user's choice in the "One at a time" dialog.
    Q_INVOKABLE void oneAtATimeAnswered(bool takeTheCall);
    Q_INVOKABLE void decline();
    Q_INVOKABLE void declineWithAReason();
    Q_INVOKABLE void reasonChosen(const QString &reason);
    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleSpeaker();
    // "Back to the app, keeping the call".
    Q_INVOKABLE void stepOut();
    // The application came back to the foreground.
    Q_INVOKABLE void resumed();
    // The page goes away.
    Q_INVOKABLE void dispose();

    // One state poll (the poll timer runs these one at a time).
    QCoro::Task<> refresh();

    [[nodiscard]] const CallState &call() const { return _call; }
    [[nodiscard]] QString callId() const { return _call.callId; }
    [[nodiscard]] bool incoming() const { return _incoming; }
    [[nodiscard]] bool isGroup() const { return _call.isGroup; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString initial() const { return CallScreenRules::initialOf(_call.peerName); }
    [[nodiscard]] QString pictureAddress() const { return _pictureAddress; }
    [[nodiscard]] int peerRank() const { return int(_call.peerRank); }
    [[nodiscard]] int peerTeamRank() const { return int(_call.peerTeamRank); }
    [[nodiscard]] int participantCount() const { return int(_call.participants.size()); }
    [[nodiscard]] QVariantList participants() const;
    [[nodiscard]] QString statusLine() const { return CallScreenRules::statusLine(facts()); }
    [[nodiscard]] QString mood() const { return callMoodName(CallScreenRules::mood(facts())); }
    [[nodiscard]] bool ringing() const { return _call.isRinging(); }
    [[nodiscard]] bool incomingRinging() const { return _incoming && _call.isRinging(); }
    [[nodiscard]] bool answered() const { return _call.isAnswered(); }
    [[nodiscard]] bool over() const { return _call.isOver(); }
    [[nodiscard]] QString quality() const;
    [[nodiscard]] bool showsQuality() const;
    [[nodiscard]] QString networkLine() const;
    [[nodiscard]] QString leavingChannel() const;
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] bool muted() const;
    [[nodiscard]] bool speakerOn() const { return _speakerOn; }
    [[nodiscard]] bool speakerAvailable() const { return _speakerOptions.size() > 1; }
    [[nodiscard]] bool backAllowed() const { return _call.isAnswered() || _call.isOver(); }
    [[nodiscard]] bool finished() const { return _finished; }
    [[nodiscard]] int failedPolls() const { return _failedPolls; }
    [[nodiscard]] bool isPolling() const { return _pollTimer != nullptr; }
    [[nodiscard]] qint64 pollPeriodMs() const { return _pollPeriodMs; }
    [[nodiscard]] CallScreenFacts facts() const;

Q_SIGNALS:
    void viewChanged();
    void closeRequested();
    // The dialog "One at a time" with this text; oneAtATimeAnswered gives the choice.
    void oneAtATimeAsked(const QString &text);
    void reasonSheetAsked(const QStringList &reasons);
    // An answer that did not go on: a used slide is made ready again.
    void answerRefused();
    // A pressed desktop notice of this call: the window comes forward.
    void bringToFront();

private:
    QCoro::Task<> _answer(bool channelWouldBeLeft);
    QCoro::Task<> _reject(QString reason);
    QCoro::Task<> _hangUp();
    QCoro::Task<> _giveUpTheChannelForThisCall();
    QCoro::Task<> _loadOutputs();
    QCoro::Task<> _choose(AudioOutputOption option);
    void _ensureVoice();
    void _warmUpTheVoice();
    void _startPolling();
    void _startTimer();
    void _applyState(const CallState &state);
    void _sayWhyTheySaidNo(const CallState &state);
    void _finish();
    void _onRouteChanged();
    void _takePress();
    [[nodiscard]] bool _channelWouldBeLeft() const;
    [[nodiscard]] QString _channelBeingLeft() const;
    [[nodiscard]] bool _shown() const { return !_disposed; }
    CustomerCallService &_calls();

    Dependencies _deps;
    std::unique_ptr<CustomerCallService> _callService;
    CallState _call;
    bool _incoming = false;
    bool _started = false;
    std::unique_ptr<Ticker> _pollTimer;
    qint64 _pollPeriodMs = 0;
    std::unique_ptr<Ticker> _clockTimer;
    std::optional<QDateTime> _clockStart;
    QString _pictureAddress;
    bool _busy = false;
    bool _voiceStarted = false;
    bool _speakerOn = false;
    QList<AudioOutputOption> _speakerOptions;
    bool _connectedSoundPlayed = false;
    bool _ringbackPlaying = false;
    int _failedPolls = 0;
    bool _pollInFlight = false;
    bool _reasonShown = false;
    bool _finished = false;
    bool _disposed = false;
    bool _answerRetried = false;
    QList<QMetaObject::Connection> _connections;
};

} // namespace zelmor
