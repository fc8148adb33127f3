/*
 * Writes the remote SDP of a transport from server parameters and reads the engine's local SDP
 * back. consumerMedia turns a consumer's RTP JSON into a RemoteMedia, buildRemote turns a list of
 * these and the TransportOptions into text, and parseLocal collects mids, fingerprint, setup role
 * and cnames. Text that goes through token must be non-empty and hold no inner space or non-ASCII
 * character; otherwise SfuError is thrown and no description is returned.
 */
#include "sfu/sdp.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace zelmor::sfu::sdp {

namespace {

// A server value goes into an SDP line only when it cannot end the line or add fields.
QString token(const QString &value, const char *what)
{
    static const QRegularExpression safe(QStringLiteral("^[\\x21-\\x7e]+$"));
    if (!safe.match(value).hasMatch())
        throw SfuError(QStringLiteral("TypeError"), QStringLiteral("unusable %1 for SDP").arg(QLatin1String(what)));
    return value;
}

// Falls back to the first entry, so the list must not be empty; buildRemote checks that before it
// calls. The result refers into dtls and lives only as long as it. The match is case-sensitive and
// relies on the lowercase names that TransportOptions::fromJson stores.
const DtlsFingerprint &preferredFingerprint(const DtlsParameters &dtls)
{
    for (const auto &f : dtls.fingerprints)
        if (f.algorithm == QLatin1String("sha-256"))
            return f;
    return dtls.fingerprints.first();
}

QString connectionLine(const TransportOptions &t)
{
    const QString address = t.iceCandidates.isEmpty() ? QStringLiteral("0.0.0.0") : t.iceCandidates.first().address;
    return QStringLiteral("c=IN %1 %2\r\n")
        .arg(address.contains(QLatin1Char(':')) ? QStringLiteral("IP6") : QStringLiteral("IP4"), token(address, "address"));
}

QString transportLines(const TransportOptions &t, bool isOffer)
{
    QString s = connectionLine(t);
    s += QStringLiteral("a=ice-ufrag:%1\r\n").arg(token(t.iceParameters.usernameFragment, "ICE username fragment"));
    s += QStringLiteral("a=ice-pwd:%1\r\n").arg(token(t.iceParameters.password, "ICE password"));
    for (const auto &c : t.iceCandidates) {
        // Component 1 is enough, because rtcp-mux below carries RTCP on the RTP component.
        s += QStringLiteral("a=candidate:%1 1 %2 %3 %4 %5 typ %6")
                 .arg(token(c.foundation, "candidate foundation"), c.protocol)
                 .arg(c.priority)
                 .arg(token(c.address, "candidate address"))
                 .arg(c.port)
                 .arg(token(c.type, "candidate type"));
        // The empty test must come first, since token throws on an empty value.
        if (c.protocol == QLatin1String("tcp") && !c.tcpType.isEmpty())
            s += QStringLiteral(" tcptype ") + token(c.tcpType, "candidate tcp type");
        s += QStringLiteral("\r\n");
    }
    // The server's candidates are all known up front, so the engine need not wait for more.
    s += QStringLiteral("a=end-of-candidates\r\n");
    // The client is always the DTLS client: the SFU answers passive, or offers both roles.
    s += isOffer ? QStringLiteral("a=setup:actpass\r\n") : QStringLiteral("a=setup:passive\r\n");
    s += QStringLiteral("a=rtcp-mux\r\na=rtcp-rsize\r\n");
    return s;
}

} // namespace

QString buildRemote(const TransportOptions &t, const QList<RemoteMedia> &media, quint64 version, bool isOffer)
{
    // Must stay ahead of preferredFingerprint, which takes the first entry of the list.
    if (t.dtlsParameters.fingerprints.isEmpty())
        throw SfuError(QStringLiteral("TypeError"), QStringLiteral("no DTLS fingerprint"));
    const auto &fp = preferredFingerprint(t.dtlsParameters);
    // Collected before the sections because the BUNDLE line precedes them. This loop also checks
    // each mid, which is why the a=mid line further down writes it without token. Inactive
    // sections stay in the group too.
    QStringList mids;
    for (const auto &m : media)
        mids << token(m.mid, "mid");

    QString s = QStringLiteral("v=0\r\no=- 10000 %1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n").arg(version);
    if (t.iceParameters.iceLite)
        s += QStringLiteral("a=ice-lite\r\n");
    // Stands at session level, ahead of the first m-section, so it applies to every section.
    s += QStringLiteral("a=fingerprint:%1 %2\r\n").arg(token(fp.algorithm, "fingerprint algorithm"), token(fp.value, "fingerprint"));
    s += QStringLiteral("a=msid-semantic: WMS *\r\n");
    if (!mids.isEmpty())
        s += QStringLiteral("a=group:BUNDLE %1\r\n").arg(mids.join(QLatin1Char(' ')));

    for (const auto &m : media) {
        s += QStringLiteral("m=audio 7 UDP/TLS/RTP/SAVPF %1\r\n").arg(m.payloadType);
        s += transportLines(t, isOffer);
        s += QStringLiteral("a=mid:%1\r\n").arg(m.mid);
        for (const auto &[id, uri] : m.headerExtensions)
            s += QStringLiteral("a=extmap:%1 %2\r\n").arg(id).arg(token(uri, "header extension"));
        switch (m.direction) {
        case RemoteMedia::Direction::SendOnly:
            s += QStringLiteral("a=sendonly\r\n");
            break;
        case RemoteMedia::Direction::RecvOnly:
            s += QStringLiteral("a=recvonly\r\n");
            break;
        case RemoteMedia::Direction::Inactive:
            s += QStringLiteral("a=inactive\r\n");
            break;
        }
        // Payload type 100 with opus, 48000 and 2 channels gives "a=rtpmap:100 opus/48000/2"; with
        // one channel the last part is left out.
        s += QStringLiteral("a=rtpmap:%1 %2/%3").arg(m.payloadType).arg(token(m.encodingName, "codec")).arg(m.clockRate);
        s += m.channels > 1 ? QStringLiteral("/%1\r\n").arg(m.channels) : QStringLiteral("\r\n");
        if (!m.fmtp.isEmpty())
            s += QStringLiteral("a=fmtp:%1 %2\r\n").arg(m.payloadType).arg(token(m.fmtp, "codec parameters"));
        for (const auto &fb : m.rtcpFeedback) {
            // Feedback such as "nack pli" holds a space that token would refuse, so each word is
            // checked alone and the words are joined again. An entry of spaces only writes no
            // line.
            const QStringList words = fb.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QStringList checked;
            for (const auto &w : words)
                checked << token(w, "RTCP feedback");
            if (!checked.isEmpty())
                s += QStringLiteral("a=rtcp-fb:%1 %2\r\n").arg(m.payloadType).arg(checked.join(QLatin1Char(' ')));
        }
        if (m.direction == RemoteMedia::Direction::SendOnly) {
            // The ssrc line needs some cname and token throws on an empty one, hence the fallback.
            const QString cname = m.cname.isEmpty() ? QStringLiteral("sfu") : token(m.cname, "cname");
            if (!m.streamId.isEmpty() && !m.trackId.isEmpty())
                s += QStringLiteral("a=msid:%1 %2\r\n").arg(token(m.streamId, "stream id"), token(m.trackId, "track id"));
            s += QStringLiteral("a=ssrc:%1 cname:%2\r\n").arg(m.ssrc).arg(cname);
        }
    }
    return s;
}

// Uses only the first codec and the first encoding. A missing or empty array yields an empty
// object, so the single check below catches it along with a missing mid or SSRC.
RemoteMedia consumerMedia(const QJsonObject &rtp, const QString &consumerId, const QString &producerId)
{
    const QJsonObject codec = rtp.value(QLatin1String("codecs")).toArray().first().toObject();
    const QString mime = codec.value(QLatin1String("mimeType")).toString();
    const QString mid = rtp.value(QLatin1String("mid")).toString();
    const QJsonObject encoding = rtp.value(QLatin1String("encodings")).toArray().first().toObject();
    // Read as a double because an SSRC such as 3000000000 does not fit in an int. The default of
    // -1 marks a missing or non-numeric value, and the upper bound below keeps the later cast to
    // quint32 in range.
    const double ssrc = encoding.value(QLatin1String("ssrc")).toDouble(-1);
    const int slash = mime.indexOf(QLatin1Char('/'));
    if (codec.isEmpty() || slash < 0 || mid.isEmpty() || ssrc < 0 || ssrc > 4294967295.0)
        throw SfuError(QStringLiteral("TypeError"), QStringLiteral("consumer RTP parameters lack codec, mid or SSRC"));

    RemoteMedia m;
    m.mid = mid;
    m.direction = RemoteMedia::Direction::SendOnly;
    m.payloadType = codec.value(QLatin1String("payloadType")).toInt();
    // Keeps what follows the slash: "audio/opus" becomes "opus".
    m.encodingName = mime.mid(slash + 1);
    m.clockRate = codec.value(QLatin1String("clockRate")).toInt(48000);
    // A codec that names no channels counts as mono here, unlike the default of 2 in RemoteMedia.
    m.channels = codec.value(QLatin1String("channels")).toInt(1);
    QStringList fmtp;
    const QJsonObject params = codec.value(QLatin1String("parameters")).toObject();
    // QJsonObject iterates in key order, so useinbandfec 1 and minptime 10 always give
    // "minptime=10;useinbandfec=1". Numbers are printed without a trailing ".0".
    for (auto it = params.begin(); it != params.end(); ++it) {
        const QJsonValue v = it.value();
        fmtp << it.key() + QLatin1Char('=') + (v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 12));
    }
    m.fmtp = fmtp.join(QLatin1Char(';'));
    for (const auto &value : codec.value(QLatin1String("rtcpFeedback")).toArray()) {
        const QJsonObject fb = value.toObject();
        const QString type = fb.value(QLatin1String("type")).toString();
        const QString parameter = fb.value(QLatin1String("parameter")).toString();
        if (!type.isEmpty())
            m.rtcpFeedback << (parameter.isEmpty() ? type : type + QLatin1Char(' ') + parameter);
    }
    for (const auto &value : rtp.value(QLatin1String("headerExtensions")).toArray()) {
        const QJsonObject ext = value.toObject();
        m.headerExtensions.append({ ext.value(QLatin1String("id")).toInt(), ext.value(QLatin1String("uri")).toString() });
    }
    m.ssrc = static_cast<quint32>(ssrc);
    m.cname = rtp.value(QLatin1String("rtcp")).toObject().value(QLatin1String("cname")).toString();
    // buildRemote writes these two as the a=msid line, with the producer as the stream and the
    // consumer as the track.
    m.streamId = producerId;
    m.trackId = consumerId;
    return m;
}

// Scans line by line without tracking sections. The first usable fingerprint and the first setup
// win, while mids and cnames accumulate over the whole text.
LocalDescription parseLocal(const QString &sdp)
{
    LocalDescription d;
    for (QString line : sdp.split(QLatin1Char('\n'))) {
        // Splitting on the line feed and dropping the carriage return accepts both CRLF and bare
        // LF endings.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1String("a=mid:"))) {
            d.mids << line.mid(6);
        } else if (line.startsWith(QLatin1String("a=fingerprint:")) && d.fingerprint.value.isEmpty()) {
            const QString rest = line.mid(14);
            const int space = rest.indexOf(QLatin1Char(' '));
            // "sha-256 AB:CD" splits into the algorithm, in lowercase, and the value "AB:CD".
            // Without a space after the algorithm nothing is stored, and a later fingerprint line
            // can still fill it.
            if (space > 0)
                d.fingerprint = { rest.left(space).toLower(), rest.mid(space + 1).trimmed() };
        } else if (line.startsWith(QLatin1String("a=setup:")) && d.setup.isEmpty()) {
            d.setup = line.mid(8).trimmed();
        } else if (line.startsWith(QLatin1String("a=ssrc:"))) {
            const int space = line.indexOf(QLatin1Char(' '));
            const int cname = line.indexOf(QLatin1String(" cname:"));
            bool ok = false;
            const quint32 ssrc = line.mid(7, space - 7).toUInt(&ok);
            // In "a=ssrc:1234 cname:abc" both positions are 11, so 1234 maps to "abc". In
            // "a=ssrc:1234 msid:s t" cname is -1, so the line is skipped.
            if (ok && cname == space)
                d.cnames.insert(ssrc, line.mid(cname + 7).trimmed());
        }
    }
    return d;
}

} // namespace zelmor::sfu::sdp
