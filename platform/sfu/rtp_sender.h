#pragma once

#include <QList>
#include <QtGlobal>

namespace zelmor::sfu {

class MediaStreamTrack;
class Producer;

struct RtpEncodingParameters
{
    bool active = true;
    quint32 ssrc = 0;
    int maxBitrate = 0; // bits per second; 0 = the codec's default
};

struct RtpSendParameters
{
    QList<RtpEncodingParameters> encodings;
};

// The sending side of one producer: its encodings and its track.
class RtpSender
{
public:
    [[nodiscard]] RtpSendParameters getParameters() const;
    // Applies `active` and `maxBitrate` of the one encoding. False when the producer is
    // closed or the parameters do not match (another number of encodings or another SSRC).
    bool setParameters(const RtpSendParameters &parameters);
    [[nodiscard]] MediaStreamTrack *track() const;
    // Sends `track` instead (null: sends nothing). False when closed or the track has ended.
    bool replaceTrack(MediaStreamTrack *track);

private:
    friend class Producer;
    explicit RtpSender(Producer *producer)
        : _producer(producer)
    { }
    Producer *_producer;
};

} // namespace zelmor::sfu
