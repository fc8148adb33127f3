/*
 * Represents one outgoing audio track on a transport. Pause state and current track live in the
 * slot shared with the transport, so changes are written there and the transport is then told to
 * update its gate or close the slot. The producer also watches its track and reports when it ends,
 * and it narrows the transport's statistics to its own stream.
 */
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
    watchTrack(_slot->producerTrack);
}

void Producer::watchTrack(MediaStreamTrack *track)
{
    // Drops the previous connection first, so that after a replacement the old track's end is no
    // longer reported. A null track just leaves nothing watched.
    disconnect(_trackWatch);
    if (!track)
        return;
    auto report = [this] {
        // Checked when the signal is delivered, so a producer closed in the meantime stays silent.
        if (!_closed)
            Q_EMIT trackEnded();
    };
    if (track->readyState() == MediaStreamTrack::ReadyState::Ended) {
        // Ended while the producer was being negotiated: told on the next turn, once the
        // transport has handed the producer out.
        QMetaObject::invokeMethod(this, report, Qt::QueuedConnection);
        return;
    }
    _trackWatch = connect(track, &MediaStreamTrack::ended, this, report);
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
    return _slot->producerTrack;
}

bool Producer::replaceTrack(MediaStreamTrack *track)
{
    // The sender has to accept the track first; on refusal the slot and the watch keep the old
    // one.
    if (!_sender.replaceTrack(track))
        return false;
    _slot->producerTrack = track;
    watchTrack(track);
    return true;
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
    // Set before calling the transport, so a nested or repeated close() returns at once.
    _closed = true;
    if (_transport)
        _transport->closeProducer(_slot);
}

QCoro::Task<StatsReport> Producer::getStats()
{
    if (_closed || !_transport)
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("producer closed"));
    // The producer may be destroyed while the transport gathers its statistics. The SSRC is
    // therefore copied out beforehand, and members are reached through `self` afterwards.
    QPointer<Producer> self(this);
    const quint32 ssrc = _slot->ssrc;
    StatsReport all = co_await _transport->getStats();
    StatsReport mine;
    for (const auto &entry : all) {
        if ((entry.type == QLatin1String("outbound-rtp") || entry.type == QLatin1String("remote-inbound-rtp"))
            && quint32(entry.values.value(QLatin1String("ssrc")).toDouble()) == ssrc)
            mine.append(entry);
    }
    // The media-source entry is built from the feed's figures, not taken from the transport.
    // Without a producer or track the result holds just the matching RTP entries.
    if (self && self->_slot->producerTrack) {
        const auto &feed = self->_slot->producerTrack->feed();
        const QString id = QStringLiteral("media-source-") + self->_slot->producerTrack->id();
        mine.append({ id, QStringLiteral("media-source"),
            QJsonObject {
                { QStringLiteral("type"), QStringLiteral("media-source") },
                { QStringLiteral("id"), id },
                { QStringLiteral("kind"), QStringLiteral("audio") },
                { QStringLiteral("trackIdentifier"), self->_slot->producerTrack->id() },
                { QStringLiteral("audioLevel"), feed->audioLevel() },
                { QStringLiteral("totalAudioEnergy"), feed->totalAudioEnergy() },
                { QStringLiteral("totalSamplesDuration"), feed->totalSamplesDuration() },
            } });
    }
    co_return mine;
}

} // namespace zelmor::sfu
