/*
 * Checks the translation between the SFU's JSON parameters and SDP text. JSON fixtures are read
 * into TransportOptions and RemoteMedia, buildRemote turns these into a remote description, and
 * the tests look for single lines in the result. Incomplete input, or values that would not stay
 * within their line, must end in an SfuError. parseLocal is tested the other way round, from SDP
 * text to fields.
 */
#include "sfu/sdp.h"
#include "sfu/sfu_types.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

#include <gtest/gtest.h>

using namespace zelmor::sfu;

namespace {

// Malformed text gives an empty object here, not an error, so a typo in a fixture shows up as
// missing fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// The tests that build a remote description all start from this. The order of the fingerprints
// matters: a case further down spoils the one at index 1, the sha-256 entry.
const char *kTransport = R"({
  "id": "t1",
  "iceParameters": {"usernameFragment": "uf1", "password": "pw1", "iceLite": true},
  "iceCandidates": [{"foundation": "udpcandidate", "priority": 1076302079, "ip": "127.0.0.1", "address": "127.0.0.1",
                     "protocol": "udp", "port": 40052, "type": "host"}],
  "dtlsParameters": {"role": "auto", "fingerprints": [{"algorithm": "sha-1", "value": "AA"}, {"algorithm": "sha-256", "value": "59:11"}]}
})";

TEST(TransportOptions, ReadsTheServersParameters)
{
    const TransportOptions t = TransportOptions::fromJson(json(kTransport));
    EXPECT_EQ(t.id, QStringLiteral("t1"));
    EXPECT_TRUE(t.iceParameters.iceLite);
    // Stops the test here on a wrong count, because the next lines index into the list.
    ASSERT_EQ(t.iceCandidates.size(), 1);
    EXPECT_EQ(t.iceCandidates[0].address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(t.iceCandidates[0].port, 40052);
    EXPECT_EQ(t.dtlsParameters.fingerprints.size(), 2);
}

TEST(TransportOptions, RejectsIncompleteParameters)
{
    // The first text has no id, the second no password, the third no candidates, the fourth a
    // candidate over sctp and the fifth no fingerprints.
    for (const char *broken :
        {
            R"({"iceParameters": {"usernameFragment": "u", "password": "p"}, "iceCandidates": [], "dtlsParameters": {}})",
            R"({"id": "t", "iceParameters": {"usernameFragment": "u"}, "iceCandidates": [{"address": "1.2.3.4", "protocol": "udp", "port": 1}], "dtlsParameters": {"fingerprints": [{"algorithm": "sha-256", "value": "A"}]}})",
            R"({"id": "t", "iceParameters": {"usernameFragment": "u", "password": "p"}, "iceCandidates": [], "dtlsParameters": {"fingerprints": [{"algorithm": "sha-256", "value": "A"}]}})",
            R"({"id": "t", "iceParameters": {"usernameFragment": "u", "password": "p"}, "iceCandidates": [{"address": "1.2.3.4", "protocol": "sctp", "port": 1}], "dtlsParameters": {"fingerprints": [{"algorithm": "sha-256", "value": "A"}]}})",
            R"({"id": "t", "iceParameters": {"usernameFragment": "u", "password": "p"}, "iceCandidates": [{"address": "1.2.3.4", "protocol": "udp", "port": 1}], "dtlsParameters": {"fingerprints": []}})",
        }) {
        EXPECT_THROW(TransportOptions::fromJson(json(broken)), SfuError) << broken;
    }
}

// Fills in what a section for our own audio needs. The direction keeps its default, which the
// answer test below sees written as a=recvonly, and no ssrc is set, so a test of the receiving
// side must set both itself.
sdp::RemoteMedia sendSide(const QString &mid)
{
    sdp::RemoteMedia m;
    m.mid = mid;
    m.payloadType = 100;
    m.encodingName = QStringLiteral("opus");
    m.fmtp = QStringLiteral("minptime=10;useinbandfec=1");
    return m;
}

TEST(RemoteDescription, AnswerForASendTransport)
{
    // The 3 is the session version, found again in the o= line. The false asks for an answer,
    // which gives a=setup:passive; the offers below pass true and get actpass.
    const QString s = sdp::buildRemote(TransportOptions::fromJson(json(kTransport)), { sendSide("audio0"), sendSide("audio1") }, 3, false);
    // The line break at the end of each string pins the end of the value, so a longer one would
    // not match. The order of the lines is not checked.
    for (const char *line : { "o=- 10000 3 IN IP4 0.0.0.0\r\n", "a=ice-lite\r\n", "a=fingerprint:sha-256 59:11\r\n",
             "a=group:BUNDLE audio0 audio1\r\n", "m=audio 7 UDP/TLS/RTP/SAVPF 100\r\n", "c=IN IP4 127.0.0.1\r\n", "a=ice-ufrag:uf1\r\n",
             "a=ice-pwd:pw1\r\n", "a=candidate:udpcandidate 1 udp 1076302079 127.0.0.1 40052 typ host\r\n", "a=setup:passive\r\n",
             "a=mid:audio1\r\n", "a=recvonly\r\n", "a=rtpmap:100 opus/48000/2\r\n", "a=fmtp:100 minptime=10;useinbandfec=1\r\n" }) {
        EXPECT_TRUE(s.contains(QLatin1String(line))) << line;
    }
    // One section for each RemoteMedia passed in, matching the two mids in the BUNDLE group.
    EXPECT_EQ(s.count(QStringLiteral("m=audio")), 2);
    EXPECT_FALSE(s.contains(QStringLiteral("a=ssrc:")));
}

TEST(RemoteDescription, OfferForAReceiveTransportDescribesEachConsumer)
{
    const QJsonObject rtp = json(R"({
      "mid": "0",
      "codecs": [{"mimeType": "audio/opus", "payloadType": 100, "clockRate": 48000, "channels": 2,
                  "parameters": {"useinbandfec": 1, "sprop-stereo": 0}, "rtcpFeedback": [{"type": "transport-cc", "parameter": ""}]}],
      "headerExtensions": [{"uri": "urn:ietf:params:rtp-hdrext:sdes:mid", "id": 1}],
      "encodings": [{"ssrc": 4003412345}],
      "rtcp": {"cname": "abc", "reducedSize": true}
    })");
    // The track id comes before the stream id in this call, but a=msid writes the stream first:
    // "p1 c1".
    const sdp::RemoteMedia m = sdp::consumerMedia(rtp, QStringLiteral("c1"), QStringLiteral("p1"));
    // This value is above 2147483647, the largest signed 32-bit integer, so reading it as a plain
    // int would lose it.
    EXPECT_EQ(m.ssrc, 4003412345u);
    const QString s = sdp::buildRemote(TransportOptions::fromJson(json(kTransport)), { m }, 1, true);
    // The codec parameters are expected in key order, sprop-stereo before useinbandfec, although
    // the JSON lists them the other way round.
    for (const char *line : { "a=setup:actpass\r\n", "a=mid:0\r\n", "a=sendonly\r\n", "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid\r\n",
             "a=fmtp:100 sprop-stereo=0;useinbandfec=1\r\n", "a=rtcp-fb:100 transport-cc\r\n", "a=msid:p1 c1\r\n",
             "a=ssrc:4003412345 cname:abc\r\n" }) {
        EXPECT_TRUE(s.contains(QLatin1String(line))) << line;
    }

    // Closed, the consumer's section stays in its place and in the bundle, inactive and
    // without the stream it no longer carries.
    sdp::RemoteMedia closed = m;
    // The ssrc and the stream and track ids stay filled in on the copy, so the direction alone
    // must keep them out of the text.
    closed.direction = sdp::RemoteMedia::Direction::Inactive;
    sdp::RemoteMedia next = sdp::consumerMedia(rtp, QStringLiteral("c2"), QStringLiteral("p1"));
    // consumerMedia took the mid "0" from the same JSON, and two sections in one bundle need
    // different mids. The new ssrc tells the second stream from the closed one.
    next.mid = QStringLiteral("1");
    next.ssrc = 77;
    const QString after = sdp::buildRemote(TransportOptions::fromJson(json(kTransport)), { closed, next }, 2, true);
    EXPECT_TRUE(after.contains(QLatin1String("a=group:BUNDLE 0 1\r\n")));
    // Splitting at "m=audio" leaves the session lines as piece 0, so piece 1 is the first media
    // section and piece 2 the second.
    const QString first = after.section(QStringLiteral("m=audio"), 1, 1);
    EXPECT_TRUE(first.contains(QLatin1String("a=mid:0\r\n")));
    EXPECT_TRUE(first.contains(QLatin1String("a=inactive\r\n")));
    EXPECT_FALSE(first.contains(QLatin1String("a=ssrc:")));
    EXPECT_FALSE(first.contains(QLatin1String("a=msid:")));
    const QString second = after.section(QStringLiteral("m=audio"), 2, 2);
    EXPECT_TRUE(second.contains(QLatin1String("a=sendonly\r\n")));
    EXPECT_TRUE(second.contains(QLatin1String("a=ssrc:77 cname:abc\r\n")));
}

// Every server value written into the remote description is refused when it could end its line
// or add fields to it; each case spoils one value and leaves the rest sound.
TEST(RemoteDescription, RefusesValuesThatWouldBreakOutOfTheirLine)
{
    struct Case
    {
        const char *what;
        // Takes both structures because the values are spread over the two; a case changes one and
        // leaves the other alone.
        std::function<void(TransportOptions &, sdp::RemoteMedia &, const QString &bad)> spoil;
        bool wordsAllowed = false; // a feedback entry is a type and a parameter
    };
    const Case cases[] = {
        { "ICE username fragment", [](auto &t, auto &, const QString &bad) { t.iceParameters.usernameFragment = bad; } },
        { "ICE password", [](auto &t, auto &, const QString &bad) { t.iceParameters.password = bad; } },
        { "candidate foundation", [](auto &t, auto &, const QString &bad) { t.iceCandidates[1].foundation = bad; } },
        // The second candidate: the first one's address also goes into the connection line.
        { "candidate address", [](auto &t, auto &, const QString &bad) { t.iceCandidates[1].address = bad; } },
        { "candidate type", [](auto &t, auto &, const QString &bad) { t.iceCandidates[1].type = bad; } },
        { "candidate tcp type", [](auto &t, auto &, const QString &bad) { t.iceCandidates[1].tcpType = bad; } },
        { "fingerprint algorithm",
            [](auto &t, auto &, const QString &bad) {
                // Replaces the whole list, so that no sound fingerprint remains for buildRemote to
                // use instead.
                t.dtlsParameters.fingerprints = { { bad, QStringLiteral("59:11") } };
            } },
        { "fingerprint", [](auto &t, auto &, const QString &bad) { t.dtlsParameters.fingerprints[1].value = bad; } },
        { "mid", [](auto &, auto &m, const QString &bad) { m.mid = bad; } },
        { "header extension",
            [](auto &, auto &m, const QString &bad) {
                m.headerExtensions = { { 1, bad } };
            } },
        { "codec", [](auto &, auto &m, const QString &bad) { m.encodingName = bad; } },
        { "codec parameters", [](auto &, auto &m, const QString &bad) { m.fmtp = bad; } },
        { "RTCP feedback", [](auto &, auto &m, const QString &bad) { m.rtcpFeedback = { QStringLiteral("nack ") + bad }; }, true },
        { "cname", [](auto &, auto &m, const QString &bad) { m.cname = bad; } },
        { "stream id", [](auto &, auto &m, const QString &bad) { m.streamId = bad; } },
        { "track id", [](auto &, auto &m, const QString &bad) { m.trackId = bad; } },
    };

    TransportOptions sound = TransportOptions::fromJson(json(kTransport));
    // The JSON fixture has a single udp candidate. This tcp copy becomes index 1, which the
    // candidate cases above write to, and gives the tcp type a line to appear in.
    IceCandidate tcp = sound.iceCandidates.first();
    tcp.foundation = QStringLiteral("tcpcandidate");
    tcp.protocol = QStringLiteral("tcp");
    tcp.tcpType = QStringLiteral("passive");
    sound.iceCandidates.append(tcp);
    sdp::RemoteMedia consumer = sendSide(QStringLiteral("0"));
    // An inactive section leaves out its a=msid and a=ssrc lines, so the consumer has to be
    // sending for those values to be written at all.
    consumer.direction = sdp::RemoteMedia::Direction::SendOnly;
    consumer.ssrc = 1234;
    consumer.cname = QStringLiteral("abc");
    consumer.streamId = QStringLiteral("p1");
    consumer.trackId = QStringLiteral("c1");
    consumer.rtcpFeedback = { QStringLiteral("nack pli") };
    consumer.headerExtensions = { { 1, QStringLiteral("urn:ietf:params:rtp-hdrext:sdes:mid") } };
    // The unspoilt fixture writes every one of those values.
    const QString written = sdp::buildRemote(sound, { consumer }, 1, true);
    // Also shows that buildRemote accepts the sound fixture, so a throw in the loop below comes
    // from the spoilt value.
    for (const char *line : { "a=candidate:tcpcandidate 1 tcp 1076302079 127.0.0.1 40052 typ host tcptype passive\r\n", "a=msid:p1 c1\r\n",
             "a=ssrc:1234 cname:abc\r\n", "a=rtcp-fb:100 nack pli\r\n" })
        EXPECT_TRUE(written.contains(QLatin1String(line))) << line;

    for (const auto &c : cases) {
        // The first value would add a whole line, the second a further field, and the third tries
        // a line feed without a carriage return.
        for (const QString &bad : { QStringLiteral("x\r\na=candidate:evil"), QStringLiteral("two words"), QStringLiteral("x\ny") }) {
            // Only "two words" contains a space, so the feedback case still runs with both
            // line-break values.
            if (c.wordsAllowed && bad.contains(QLatin1Char(' ')))
                continue;
            // All failures in this loop would point to the same line; the trace names the value
            // and the text that caused them.
            SCOPED_TRACE(std::string(c.what) + " = " + bad.toStdString());
            // Fresh copies for each round, so that one spoilt value cannot cause the throw
            // expected of the next.
            TransportOptions t = sound;
            sdp::RemoteMedia m = consumer;
            c.spoil(t, m, bad);
            EXPECT_THROW(sdp::buildRemote(t, { m }, 1, true), SfuError);
        }
    }

    // Read from the server's JSON: a mid with a space never reaches the description.
    const QJsonObject rtp = json(R"({"mid": "0 1", "codecs": [{"mimeType": "audio/opus", "payloadType": 100, "clockRate": 48000}],
                                     "encodings": [{"ssrc": 1}], "rtcp": {}})");
    EXPECT_THROW(sdp::buildRemote(TransportOptions::fromJson(json(kTransport)), { sdp::consumerMedia(rtp, "c", "p") }, 1, true), SfuError);
    // Without a codec there is no payload type or name to write, and here consumerMedia itself
    // must throw, before any description is built.
    EXPECT_THROW(sdp::consumerMedia(json(R"({"mid": "0", "codecs": [], "encodings": [{"ssrc": 1}]})"), "c", "p"), SfuError);
}

TEST(LocalDescription, ReadsMidsFingerprintSetupAndCnames)
{
    // The fingerprint stands above the first m= line, while setup and mid belong to each section.
    // The second section has no ssrc lines, which must not stop it from being read.
    const sdp::LocalDescription d = sdp::parseLocal(
        QStringLiteral("v=0\r\na=fingerprint:SHA-256 AB:CD\r\nm=audio 9 UDP/TLS/RTP/SAVPF 100\r\na=setup:actpass\r\na=mid:audio0\r\n"
                       "a=ssrc:305441741 cname:user1@host\r\na=ssrc:305441741 msid:x y\r\nm=audio 9 UDP/TLS/RTP/SAVPF "
                       "100\r\na=setup:actpass\r\na=mid:audio1\r\n"));
    // The mids keep the order of their sections.
    EXPECT_EQ(d.mids, (QStringList { QStringLiteral("audio0"), QStringLiteral("audio1") }));
    // The algorithm name is brought to lower case, while the value on the next line keeps its
    // capitals.
    EXPECT_EQ(d.fingerprint.algorithm, QStringLiteral("sha-256"));
    EXPECT_EQ(d.fingerprint.value, QStringLiteral("AB:CD"));
    EXPECT_EQ(d.setup, QStringLiteral("actpass"));
    // Cnames are looked up by ssrc. The a=ssrc line with msid for the same number must not replace
    // the cname read before it.
    EXPECT_EQ(d.cnames.value(305441741u), QStringLiteral("user1@host"));
}

} // namespace
