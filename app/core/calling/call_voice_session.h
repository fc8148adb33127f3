#pragma once

#include "core/async/async.h"
#include "core/calling/call_link.h"
#include "core/customer_contract/customer_channel_models.h"
#include "core/network/link_quality.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/time/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// What a call uses of a media session: the channel session in call mode, or a test's fake.
class CallSocket : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void useCallAdmission(const QString &token, const QString &signalingUrl) = 0;
    virtual void clearCallAdmission() = 0;
    virtual QCoro::Task<> connect() = 0;
    virtual QCoro::Task<> joinRoom(QString room, QString name) = 0;
    virtual void startRecord() = 0;
    virtual void stopRecord() = 0;
    // Held: the others' sound arrives but is not played (a call that still rings).
    virtual void holdPlayback(bool held) = 0;
    virtual QCoro::Task<LinkReading> readLink() = 0;
    virtual CallQualityMetricsSnapshot callQualityMetricsSnapshot() = 0;
    virtual void disconnect() = 0;
    virtual void dispose() = 0;

Q_SIGNALS:
    // The join and media set-up finished.
    void joinedRoom();
    // The socket went away (dropped or disconnected).
    void disconnected();
};

// The call voice session's neighbours: the admission, a fresh media session, and the device audio.
class CallVoiceNeighbours
{
public:
    virtual ~CallVoiceNeighbours() = default;
    // A granted admission for the call's room; a refusal or failure throws.
    virtual QCoro::Task<RtcAdmissionResponseModel> admission(QString room) = 0;
    virtual std::unique_ptr<CallSocket> newSocket() = 0;
    // Call-mode audio on, then the sound cues told a voice session runs.
    virtual QCoro::Task<> takeCallAudio() = 0;
    // The current audio route selected again (after the microphone opened).
    virtual QCoro::Task<> reapplyRoute() = 0;
    // Call-mode audio off, then the sound cues told no voice session runs.
    virtual QCoro::Task<> releaseCallAudio() = 0;
};

// The audio of the one call the user is on: an admission for the call's room and a private media
// session, never the channel's. Publishes the call link (every 3 s) and the latest reading.
class CallVoiceSession : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 linkCheckMs = 3'000;
    static constexpr qint64 reconnectGiveUpMs = 20'000;
    static constexpr qint64 joinWaitMs = 12'000;
    static inline const QString defaultName = QStringLiteral("Caller");

    CallVoiceSession(std::shared_ptr<CallVoiceNeighbours> neighbours, SharedPrefsStorageService &prefs, Clock &clock = Clock::instance(),
        QObject *parent = nullptr);
    ~CallVoiceSession() override;

    // The process-wide session; the composition root attaches its neighbours. Throws StateError
    // when used before that.
    static CallVoiceSession &instance();
    static void attach(std::shared_ptr<CallVoiceNeighbours> neighbours, std::shared_ptr<SharedPrefsStorageService> prefs);
    // Stops and forgets the process-wide session (tests, sign-out of the process).
    static void detach();

    // True when the call's socket is admitted, connected and asked to join `room`. Never throws.
    QCoro::Task<bool> start(QString room, bool takeTheAudio = true, bool withMicrophone = true);
    // While a call still rings: in the room with the microphone closed and the others' sound held,
    // so that a start for the same room (the answer) only opens both.
    QCoro::Task<bool> prepare(QString room);
    QCoro::Task<> openMicrophone();
    void setMuted(bool muted);
    QCoro::Task<> stop();

    [[nodiscard]] std::optional<QString> room() const { return _room; }
    [[nodiscard]] CallLink link() const { return _link; }
    [[nodiscard]] LinkReading reading() const { return _reading; }
    [[nodiscard]] bool muted() const { return _muted; }
    [[nodiscard]] bool withMicrophone() const { return _withMicrophone; }
    [[nodiscard]] bool holdsTheAudio() const { return _holdsTheAudio; }
    [[nodiscard]] bool joinAsked() const { return _joinAsked; }
    [[nodiscard]] bool playbackHeld() const { return _playbackHeld; }
    [[nodiscard]] CallSocket *socket() const { return _socket.get(); }

Q_SIGNALS:
    void linkChanged();
    void readingChanged();
    // The session let its socket go (a stop, or the session's end).
    void socketReleased();

private:
    QCoro::Task<bool> _build(QString room, bool takeTheAudio, bool withMicrophone, bool holdPlayback);
    QCoro::Task<bool> _startAsync(QString room, bool takeTheAudio, bool withMicrophone, bool holdPlayback);
    // Brings a running session up to what a later start asks: the sound, the audio, the microphone.
    QCoro::Task<> _upgrade(bool takeTheAudio, bool withMicrophone, bool holdPlayback);
    void _releasePlayback();
    QCoro::Task<> _join();
    QCoro::Task<> _takeTheAudio();
    QCoro::Task<> _openMicWhenJoined(QPointer<CallSocket> socket);
    void _watchLink(CallSocket *socket);
    void _stopWatchingLink();
    QCoro::Task<> _checkLink(QPointer<CallSocket> socket);
    void _setLink(const CallLink &link);
    static void tearDown(std::unique_ptr<CallSocket> socket);

    std::shared_ptr<CallVoiceNeighbours> _neighbours;
    SharedPrefsStorageService &_prefs;
    Clock &_clock;

    std::unique_ptr<CallSocket> _socket;
    std::optional<QString> _room;
    bool _muted = false;
    bool _withMicrophone = true;
    bool _holdsTheAudio = false;
    bool _joinAsked = false;
    bool _playbackHeld = false;
    std::optional<qint64> _reconnectingSinceMs;
    CallLink _link;
    LinkReading _reading;
    std::unique_ptr<Ticker> _linkTimer;
    QList<QMetaObject::Connection> _linkSubscriptions;
    bool _linkCheckRunning = false;
    std::optional<Shared<bool>> _starting;
    std::optional<QString> _startingRoom;
    int _generation = 0;
};

} // namespace zelmor
