#pragma once

// Media streams and their tracks: the microphone's, and the remote ones each consumer
// delivers. Audio only. Live on the application's main thread.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace zelmor::sfu {

namespace detail {
class AudioFeed;
}

class MediaStreamTrack : public QObject
{
    Q_OBJECT
public:
    enum class ReadyState { Live, Ended };

    [[nodiscard]] QString id() const { return _id; }
    [[nodiscard]] QString kind() const { return QStringLiteral("audio"); }
    [[nodiscard]] QString label() const { return _label; }
    [[nodiscard]] bool isRemote() const { return _remote; }

    // A disabled track still flows, as silence.
    [[nodiscard]] bool enabled() const { return _enabled; }
    void setEnabled(bool enabled);

    // Muted: its source delivers nothing (a capture device that failed, a consumer that is
    // paused or has not received anything yet).
    [[nodiscard]] bool muted() const { return _muted; }
    Q_SIGNAL void mutedChanged(bool muted);

    [[nodiscard]] ReadyState readyState() const { return _readyState; }
    // Ends the track for good; a microphone track releases the device.
    void stop();
    Q_SIGNAL void ended();

    // Internal: the audio this track carries.
    [[nodiscard]] const std::shared_ptr<detail::AudioFeed> &feed() const { return _feed; }
    // Internal: a sender of this track opened (true) or closed its gate. A microphone captures
    // only while some sender's gate is open.
    void senderGateChanged(bool open);
    ~MediaStreamTrack() override;

protected:
    MediaStreamTrack(QString label, bool remote, QObject *parent);
    void setMuted(bool muted);
    void markEnded();
    virtual void release() { }
    // Some sender's gate is open (true), or none is any more.
    virtual void sendingChanged(bool sending) { Q_UNUSED(sending) }
    [[nodiscard]] bool sending() const { return _openSenders > 0; }

private:
    QString _id;
    QString _label;
    bool _remote;
    bool _enabled = true;
    bool _muted = false;
    ReadyState _readyState = ReadyState::Live;
    int _openSenders = 0;
    std::shared_ptr<detail::AudioFeed> _feed;

    friend class Consumer;
    friend class Transport;
};

// A set of tracks under one id. It refers to its tracks and owns none of them.
class MediaStream : public QObject
{
    Q_OBJECT
public:
    explicit MediaStream(QString id, QObject *parent = nullptr);
    [[nodiscard]] QString id() const { return _id; }
    [[nodiscard]] QList<MediaStreamTrack *> tracks() const;
    [[nodiscard]] QList<MediaStreamTrack *> audioTracks() const { return tracks(); }
    void addTrack(MediaStreamTrack *track);
    void removeTrack(MediaStreamTrack *track);

private:
    QString _id;
    QList<QPointer<MediaStreamTrack>> _tracks;
};

// Opens the default microphone. The stream owns its one track; stopping the track or deleting
// the stream releases the device. Fails with SfuError "NotAllowedError" (the audio server
// refused us), "NotFoundError" (no capture device) or "NotReadableError" (it would not start).
QCoro::Task<MediaStream *> openMicrophone(QObject *parent = nullptr);

// Whether the sound server that capture and playback go through answers now.
QCoro::Task<bool> soundServerReachable();

} // namespace zelmor::sfu
