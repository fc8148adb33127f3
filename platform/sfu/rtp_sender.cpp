/*
 * Reads and changes a producer's single encoding and its track through the send slot. Changes need
 * an open producer with a living transport, which applies them to the slot.
 */
#include "sfu/rtp_sender.h"

#include "sfu/producer.h"
#include "sfu/transport_internal.h"

namespace zelmor::sfu {

RtpSendParameters RtpSender::getParameters() const
{
    RtpSendParameters p;
    if (_producer->_closed)
        return p;
    p.encodings.append({ _producer->_slot->active, _producer->_slot->ssrc, _producer->_slot->bitrate });
    return p;
}

bool RtpSender::setParameters(const RtpSendParameters &parameters)
{
    detail::SendSlot *slot = _producer->_slot;
    if (_producer->_closed || !_producer->_transport || parameters.encodings.size() != 1)
        return false;
    const RtpEncodingParameters &e = parameters.encodings.first();
    // An SSRC of 0 means the caller names none; any other value must be the slot's own.
    if (e.ssrc != 0 && e.ssrc != slot->ssrc)
        return false;
    slot->active = e.active;
    // Zero or less keeps the current bitrate, not the codec's default.
    if (e.maxBitrate > 0 && e.maxBitrate != slot->bitrate) {
        slot->bitrate = e.maxBitrate;
        g_object_set(slot->encoder, "bitrate", e.maxBitrate, nullptr);
    }
    _producer->_transport->updateGate(slot);
    return true;
}

MediaStreamTrack *RtpSender::track() const
{
    return _producer->_slot->track;
}

bool RtpSender::replaceTrack(MediaStreamTrack *track)
{
    if (_producer->_closed || !_producer->_transport)
        return false;
    // A null track skips this check and detaches the current one.
    if (track && track->readyState() == MediaStreamTrack::ReadyState::Ended)
        return false;
    _producer->_transport->attachTrack(_producer->_slot, track);
    return true;
}

} // namespace zelmor::sfu
