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
    [[nodiscard]] MediaStreamTrack *track() const;
    [[nodiscard]] RtpSender *rtpSender() { return _closed ? nullptr : &_sender; }

    // Paused sends no RTP at all; the track keeps running.
    void pause();
    void resume();
    bool replaceTrack(MediaStreamTrack *track) { return _sender.replaceTrack(track); }
    void close();

    // outbound-rtp, remote-inbound-rtp (from the SFU's receiver reports) and media-source
    // entries of this producer. Throws SfuError("InvalidStateError") when closed.
    QCoro::Task<StatsReport> getStats();

    Q_SIGNAL void transportClosed();

private:
    friend class Transport;
    friend class RtpSender;
    Producer(Transport *transport, detail::SendSlot *slot, QString id, QJsonObject rtpParameters, QJsonObject appData);

    QPointer<Transport> _transport;
    detail::SendSlot *_slot;
    QString _id;
    QJsonObject _rtpParameters;
    QJsonObject _appData;
    bool _closed = false;
    RtpSender _sender{this};
};

} // namespace zelmor::sfu
