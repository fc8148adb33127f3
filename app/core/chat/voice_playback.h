#pragma once

// The one player of voice messages in the client. It holds the voice messages of the
// conversation the user started from, plays them one after another, keeps position, speed and a
// dragged position for the views, and plays only files the voice store has fetched.
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace zelmor {

class Clock;
class VoiceFiles;

struct VoiceTrack
{
    qint64 messageId = 0;
    QString address; // carries the session token: never logged
    QString who;
    qint64 senderId = 0;
    std::optional<QString> picture;
    qint64 length = 0; // ms; 0 when the attachment gives none
    bool mine = false;
    std::optional<QDateTime> at;

    bool operator==(const VoiceTrack &other) const { return messageId == other.messageId && address == other.address; }
};
size_t qHash(const VoiceTrack &track, size_t seed = 0);

enum class VoiceEngineState { idle, loading, playing, paused, finished };

// The sound engine under the player: one file at a time.
class VoiceEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Loads the file as the only source; throws when it cannot be played.
    virtual QCoro::Task<> open(QString path) = 0;
    virtual void setSpeed(double speed) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 ms) = 0;
    virtual void dispose() = 0;
    // The loaded file's length, or none.
    [[nodiscard]] virtual std::optional<qint64> whole() const = 0;

    using Maker = std::function<std::unique_ptr<VoiceEngine>()>;
    // Qt Multimedia on the output the audio route controller picked.
    static Maker playerMaker();

Q_SIGNALS:
    void stateChanged(zelmor::VoiceEngineState state);
    void positionChanged(qint64 ms);
};

// The system media notice of the playing message; this build has none.
class VoiceNotice
{
public:
    static VoiceNotice &instance();
    void artFor(const std::optional<QString> &picture, const QString &who, qint64 senderId);
};

class VoicePlayback : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A track is current (the player bar and the voice lines show).
    Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY changed)
    // The current track's message id; 0 without one.
    Q_PROPERTY(qint64 currentId READ currentId NOTIFY changed)
    // "You" for the user's own message, else the sender's name.
    Q_PROPERTY(QString who READ whoText NOTIFY changed)
    // "at 09:05", "yesterday at 23:50", "on 2024/03/07".
    Q_PROPERTY(QString whenSaid READ whenSaid NOTIFY changed)
    Q_PROPERTY(qint64 position READ position NOTIFY changed)
    // The current track's length in ms; 0 when not known.
    Q_PROPERTY(qint64 whole READ whole NOTIFY changed)
    // 0..1: the dragged position while a drag is held, else how far the track has played.
    Q_PROPERTY(double through READ through NOTIFY changed)
    // A drag holds the shown position.
    Q_PROPERTY(bool holding READ holding NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    // The speed chip's text ("1X", "1.5X").
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed)

public:
    static constexpr qint64 replayWithinMs = 250;

    VoicePlayback(VoiceFiles &files, VoiceEngine::Maker makeEngine, Clock &clock, QObject *parent = nullptr);
    ~VoicePlayback() override;
    static VoicePlayback &instance();
    static VoicePlayback *create(QQmlEngine *, QJSEngine *);

    // The root view's touch at start-up: the player exists before any screen; nothing plays.
    void start() { }

    void pressed(const VoiceTrack &track, QList<VoiceTrack> list);
    void playAll(QList<VoiceTrack> list, int from);
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seekTo(qint64 ms);
    Q_INVOKABLE void setSpeed(double speed);
    Q_INVOKABLE void holdAt(double fraction);
    Q_INVOKABLE void letGo();
    Q_INVOKABLE void close();
    Q_INVOKABLE [[nodiscard]] bool isThisOne(qint64 messageId) const;
    // "m:ss" for the views.
    Q_INVOKABLE [[nodiscard]] QString clockOf(qint64 ms) const;

    [[nodiscard]] const QList<VoiceTrack> &tracks() const { return _tracks; }
    [[nodiscard]] int index() const { return _index; }
    [[nodiscard]] const VoiceTrack *current() const;
    [[nodiscard]] bool hasCurrent() const { return current() != nullptr; }
    [[nodiscard]] qint64 currentId() const { return current() ? current()->messageId : 0; }
    [[nodiscard]] QString whoText() const;
    [[nodiscard]] QString whenSaid() const;
    [[nodiscard]] qint64 position() const { return _position; }
    [[nodiscard]] qint64 whole() const;
    [[nodiscard]] double through() const;
    [[nodiscard]] bool playing() const { return _playing; }
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] double speed() const { return _speed; }
    [[nodiscard]] QString speedText() const;
    [[nodiscard]] std::optional<double> held() const { return _held; }
    [[nodiscard]] bool holding() const { return _held.has_value(); }
    [[nodiscard]] bool hasEngine() const { return _engine != nullptr; }

Q_SIGNALS:
    void changed();

private:
    void _start(int i);
    QCoro::Task<> _startAsync(int i, int startId);
    void _fetchAhead();
    void _listen();
    void _onState(VoiceEngineState state);
    void _finished();
    QCoro::Task<> _toggleAsync();

    VoiceFiles &_files;
    VoiceEngine::Maker _makeEngine;
    Clock &_clock;
    std::unique_ptr<VoiceEngine> _engine;
    bool _listening = false;
    QList<VoiceTrack> _tracks;
    int _index = -1;
    qint64 _position = 0;
    bool _playing = false;
    bool _loading = false;
    double _speed = 1.0;
    std::optional<double> _held;
    bool _opened = false; // the current track's file is loaded in the engine
    int _startId = 0;
};

// A claim to draw the voice player strip. The seat of highest priority draws; among equals the
// one taken last. Seats hear of others coming and going after the current frame.
class VoiceBarSeat : public QObject
{
    Q_OBJECT
public:
    VoiceBarSeat(int priority, std::function<void()> onChange, QObject *parent = nullptr);
    ~VoiceBarSeat() override;
    [[nodiscard]] int priority() const { return _priority; }
    [[nodiscard]] bool draws() const;
    [[nodiscard]] bool isTaken() const;
    void leave();

private:
    void _tellTheOthers();

    int _priority;
    std::function<void()> _onChange;
};

} // namespace zelmor
