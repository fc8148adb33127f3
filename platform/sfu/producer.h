#pragma once

#include "sfu/rtp_sender.h"
#include "sfu/sfu_types.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

namespace zelmor::sfu {

class MediaStreamTrack;
class Transport;
namespace detail {
struct SendSlot;
}

class Producer : public QObject
{
    Q_OBJECT
public:
    ~Producer() override;
    [[nodiscard]] QString id() const { return _id; }
    [[nodiscard]] QString kind() const { return QStringLiteral("audio"); }
    [[nodiscard]] QString localId() const;
    [[nodiscard]] bool closed() const { return _closed; }
    [[nodiscard]] bool paused() const;
    [[nodiscard]] QJsonObject rtpParameters() const { return _rtpParameters; }
    [[nodiscard]] QJsonObject appData() const { return _appData; }
    // The track this producer was made with (or given by `replaceTrack`). Replacing only the
    // sender's track (`rtpSender()->replaceTrack`) leaves it, so it can be sent again later.
    [[nodiscard]] MediaStreamTrack *track() const;
    [[nodiscard]] RtpSender *rtpSender() { return _closed ? nullptr : &_sender; }

    // Paused sends no RTP at all; the track keeps running.
    void pause();
    void resume();
    // Sends `track` from now on and makes it the producer's track. False when closed or the
    // track has ended.
    bool replaceTrack(MediaStreamTrack *track);
    void close();

    // outbound-rtp, remote-inbound-rtp (from the SFU's receiver reports) and media-source
    // entries of this producer. Throws SfuError("InvalidStateError") when closed.
    QCoro::Task<StatsReport> getStats();

    Q_SIGNAL void transportClosed();
    // The producer's track ended while the producer was open (the microphone went away or
    // someone stopped the track). The producer stays open and sends nothing until its track is
    // replaced.
    Q_SIGNAL void trackEnded();

private:
    friend class Transport;
    friend class RtpSender;
    Producer(Transport *transport, detail::SendSlot *slot, QString id, QJsonObject rtpParameters, QJsonObject appData);
    void watchTrack(MediaStreamTrack *track);

    QPointer<Transport> _transport;
    detail::SendSlot *_slot;
    QString _id;
    QJsonObject _rtpParameters;
    QJsonObject _appData;
    bool _closed = false;
    QMetaObject::Connection _trackWatch;
    RtpSender _sender { this };
};

} // namespace zelmor::sfu
