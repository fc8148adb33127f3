#pragma once

#include "sfu/sfu_types.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace zelmor::sfu {

struct ConsumeOptions;
class MediaStreamTrack;
class Transport;
namespace detail {
struct RecvSlot;
}

class Consumer : public QObject
{
    Q_OBJECT
public:
    ~Consumer() override;
    [[nodiscard]] QString id() const { return _id; }
    [[nodiscard]] QString producerId() const { return _producerId; }
    [[nodiscard]] QString kind() const { return QStringLiteral("audio"); }
    [[nodiscard]] bool closed() const { return _closed; }
    [[nodiscard]] bool paused() const { return _paused; }
    [[nodiscard]] QJsonObject rtpParameters() const { return _rtpParameters; }
    [[nodiscard]] QJsonObject appData() const { return _appData; }
    // The received audio; muted until the first packet arrives.
    [[nodiscard]] MediaStreamTrack *track() const { return _track; }
    // The accept callback given to `Transport::consume`; empty when none was given.
    [[nodiscard]] const std::function<void(const QJsonObject &)> &accept() const { return _accept; }

    // Paused delivers no audio to the track (received packets are still counted).
    void pause();
    void resume();
    void close();

    // inbound-rtp (with the received audio's level and energy) and remote-outbound-rtp
    // entries of this consumer. Throws SfuError("InvalidStateError") when closed.
    QCoro::Task<StatsReport> getStats();

    Q_SIGNAL void transportClosed();
    // The received track ended while the consumer was open (stopped by someone else); the
    // consumer delivers nothing more and should be closed and consumed again.
    Q_SIGNAL void trackEnded();

private:
    friend class Transport;
    Consumer(Transport *transport, detail::RecvSlot *slot, const ConsumeOptions &options);

    QPointer<Transport> _transport;
    detail::RecvSlot *_slot;
    QString _id;
    QString _producerId;
    QJsonObject _rtpParameters;
    QJsonObject _appData;
    std::function<void(const QJsonObject &)> _accept;
    bool _paused = false;
    bool _closed = false;
    QPointer<MediaStreamTrack> _track;
};

} // namespace zelmor::sfu
