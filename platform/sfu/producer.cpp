#include "sfu/producer.h"

#include "sfu/transport_internal.h"

namespace zelmor::sfu {

Producer::Producer(Transport *transport, detail::SendSlot *slot, QString id, QJsonObject rtpParameters, QJsonObject appData)
    : QObject(transport)
    , _transport(transport)
    , _slot(slot)
    , _id(std::move(id))
    , _rtpParameters(std::move(rtpParameters))
    , _appData(std::move(appData))
{
}

Producer::~Producer() = default;

QString Producer::localId() const
{
    return _slot->localId;
}

bool Producer::paused() const
{
    return _slot->paused;
}

MediaStreamTrack *Producer::track() const
{
    return _slot->track;
}

void Producer::pause()
{
    if (_closed)
        return;
    _slot->paused = true;
    _transport->updateGate(_slot);
}

void Producer::resume()
{
    if (_closed)
        return;
    _slot->paused = false;
    _transport->updateGate(_slot);
}

void Producer::close()
{
    if (_closed)
        return;
    _closed = true;
    if (_transport)
        _transport->closeProducer(_slot);
}

QCoro::Task<StatsReport> Producer::getStats()
{
    if (_closed || !_transport)
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("producer closed"));
    QPointer<Producer> self(this);
    const quint32 ssrc = _slot->ssrc;
    StatsReport all = co_await _transport->getStats();
    StatsReport mine;
    for (const auto &entry : all) {
        if ((entry.type == QLatin1String("outbound-rtp") || entry.type == QLatin1String("remote-inbound-rtp"))
            && quint32(entry.values.value(QLatin1String("ssrc")).toDouble()) == ssrc)
            mine.append(entry);
    }
    if (self && self->_slot->track) {
        const auto &feed = self->_slot->track->feed();
        const QString id = QStringLiteral("media-source-") + self->_slot->track->id();
        mine.append({id, QStringLiteral("media-source"),
            QJsonObject{
                {QStringLiteral("type"), QStringLiteral("media-source")},
                {QStringLiteral("id"), id},
                {QStringLiteral("kind"), QStringLiteral("audio")},
                {QStringLiteral("trackIdentifier"), self->_slot->track->id()},
                {QStringLiteral("audioLevel"), feed->audioLevel()},
                {QStringLiteral("totalAudioEnergy"), feed->totalAudioEnergy()},
                {QStringLiteral("totalSamplesDuration"), feed->totalSamplesDuration()},
            }});
    }
    co_return mine;
}

} // namespace zelmor::sfu
