#pragma once

// The SFU never sends SDP: the client writes the remote description itself from the
// transport's ICE-lite and DTLS parameters and from each producer's or consumer's RTP
// parameters, and reads back what its own engine put in the local one. Pure functions.
#include "sfu/sfu_types.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace zelmor::sfu::sdp {

// One m-section of the remote description, seen from the server.
struct RemoteMedia
{
    // Inactive: a closed producer's or consumer's section, kept so that mids keep their places.
    enum class Direction { RecvOnly, SendOnly, Inactive };
    QString mid;
    Direction direction = Direction::RecvOnly;
    // The codec (first of the RTP parameters' codecs).
    int payloadType = 0;
    QString encodingName; // "opus"
    int clockRate = 48000;
    int channels = 2;
    QString fmtp; // "minptime=10;useinbandfec=1"
    QStringList rtcpFeedback; // "nack", "transport-cc", "nack pli"
    QList<QPair<int, QString>> headerExtensions; // id, uri
    // What the server sends (SendOnly only).
    quint32 ssrc = 0;
    QString cname;
    QString streamId;
    QString trackId;
};

// The remote description of a transport: an answer to the client's offer on a send transport
// (setup passive: the client is the DTLS client), an offer on a receive transport (actpass).
// Throws SfuError("TypeError") when a server value would not fit in an SDP line.
QString buildRemote(const TransportOptions &transport, const QList<RemoteMedia> &media, quint64 version, bool isOffer);

// Reads a consumer's RTP parameters (the server's JSON) into the m-section that carries it.
// Throws SfuError("TypeError") when there is no codec, mid or SSRC.
RemoteMedia consumerMedia(const QJsonObject &rtpParameters, const QString &consumerId, const QString &producerId);

// The parts of the engine's local description the server needs.
struct LocalDescription
{
    QStringList mids; // in m-section order
    DtlsFingerprint fingerprint;
    QString setup; // "active", "passive" or "actpass" of the first m-section
    QHash<quint32, QString> cnames; // "a=ssrc:<ssrc> cname:<cname>"
};
LocalDescription parseLocal(const QString &sdp);

} // namespace zelmor::sfu::sdp
