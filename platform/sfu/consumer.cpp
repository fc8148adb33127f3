/*
 * Gives one received stream of a transport its track, its pausing and its statistics. Pausing and
 * resuming only switch the track's feed, while close() is final: it ends the track, hands the slot
 * back to the transport and turns later calls into no-ops or, for getStats(), an error.
 */
#include "sfu/consumer.h"

#include "sfu/transport_internal.h"

namespace zelmor::sfu {

Consumer::Consumer(Transport *transport, detail::RecvSlot *slot, const ConsumeOptions &options)
    : QObject(transport)
    , _transport(transport)
    , _slot(slot)
    , _id(options.id)
    , _producerId(options.producerId)
    , _rtpParameters(options.rtpParameters)
    , _appData(options.appData)
    , _accept(options.accept)
    , _track(new detail::RemoteTrack(this))
{
    connect(_track, &MediaStreamTrack::ended, this, [this] {
        if (!_closed)
            Q_EMIT trackEnded();
    });
}

Consumer::~Consumer() = default;

void Consumer::pause()
{
    if (_closed)
        return;
    _paused = true;
    _track->feed()->setFlowing(false);
}

void Consumer::resume()
{
    if (_closed)
        return;
    _paused = false;
    _track->feed()->setFlowing(true);
}

void Consumer::close()
{
    if (_closed)
        return;
    // Set before markEnded(), so that an ended signal raised by this close is not passed on as
    // trackEnded().
    _closed = true;
    _track->feed()->setFlowing(false);
    static_cast<detail::RemoteTrack *>(_track.data())->markEnded();
    if (_transport)
        _transport->closeConsumer(_slot);
}

QCoro::Task<StatsReport> Consumer::getStats()
{
    if (_closed || !_transport)
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("consumer closed"));
    QPointer<Consumer> self(this);
    // Copied before the co_await, because the consumer may be closed or destroyed while the
    // transport gathers its report; the code after it uses only locals.
    const quint32 ssrc = _slot->ssrc;
    const std::shared_ptr<detail::AudioFeed> feed = _track->feed();
    const QString trackId = _track->id();
    StatsReport all = co_await _transport->getStats();
    StatsReport mine;
    for (auto entry : all) {
        // An entry without an ssrc reads as 0 and is skipped unless the slot's own is 0.
        if (quint32(entry.values.value(QLatin1String("ssrc")).toDouble()) != ssrc)
            continue;
        if (entry.type == QLatin1String("inbound-rtp")) {
            // The levels come from the feed, added to this copy of the entry.
            entry.values.insert(QStringLiteral("trackIdentifier"), trackId);
            entry.values.insert(QStringLiteral("audioLevel"), feed->audioLevel());
            entry.values.insert(QStringLiteral("totalAudioEnergy"), feed->totalAudioEnergy());
            entry.values.insert(QStringLiteral("totalSamplesDuration"), feed->totalSamplesDuration());
            mine.append(entry);
        } else if (entry.type == QLatin1String("remote-outbound-rtp")) {
            mine.append(entry);
        }
    }
    co_return mine;
}

} // namespace zelmor::sfu
