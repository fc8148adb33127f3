/*
 * Exercises the two text codecs that lie one inside the other on the wire: the engine frame, and
 * the Socket.IO packet that travels as the data of an engine message. Hand-written tables come
 * first and pin the exact wire text, other spellings that decode to a known packet, and the frames
 * that must be refused. A fuzz loop then feeds damaged frames to the decoders and holds whatever
 * the packet decoder accepts to the same rules. The tests share no state and can run in any order.
 */
#include "socketio/packet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

using namespace zelmor::socketio;

namespace {

// Anything that does not parse as an array falls through to object(), so a typo in a literal
// yields an empty object rather than an error.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).isArray() ? QJsonValue(QJsonDocument::fromJson(QByteArray(text)).array())
                                                               : QJsonValue(QJsonDocument::fromJson(QByteArray(text)).object());
}

// An empty id means no ack id and is distinct from id 0, which is written out, as in 30[].
// Undefined data means no payload at all, so a disconnect is the bare digit 1.
Packet packet(PacketType type, QString nsp, std::optional<qint64> id, QJsonValue data, int attachments = 0)
{
    Packet p;
    p.type = type;
    p.nsp = std::move(nsp);
    p.id = id;
    p.data = std::move(data);
    p.attachments = attachments;
    return p;
}

} // namespace

TEST(EngineCodec, FramesAndHandshakes)
{
    const auto open
        = engine::decodePacket(u"0{\"sid\":\"abc\",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":20000,\"maxPayload\":1000000}");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->type, engine::PacketType::open);
    const auto handshake = engine::decodeHandshake(open->data);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->sid, QStringLiteral("abc"));
    EXPECT_EQ(handshake->pingIntervalMs, 25000);
    EXPECT_EQ(handshake->pingTimeoutMs, 20000);
    EXPECT_EQ(handshake->maxPayload, 1000000);

    // Only the leading 4 belongs to the engine. The 2 stays at the head of the data, where it is
    // the Socket.IO type for an event.
    const auto message = engine::decodePacket(u"42[\"a\"]");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->type, engine::PacketType::message);
    EXPECT_EQ(message->data, QStringLiteral("2[\"a\"]"));
    EXPECT_EQ(engine::encodePacket(engine::PacketType::pong), QStringLiteral("3"));
    EXPECT_EQ(engine::encodePacket(engine::PacketType::message, u"2[\"a\"]"), QStringLiteral("42[\"a\"]"));

    for (const char16_t *bad : { u"", u"7", u"a", u"-1" })
        EXPECT_FALSE(engine::decodePacket(bad)) << QString::fromUtf16(bad).toStdString();

    // Handshakes a timer cannot honour, or that name no session.
    for (const char16_t *bad : {
             // The interval must be a positive whole JSON number, so 1.5 and the quoted 25000 both
             // fail. 4000000000 is past 2147483647, the largest 32-bit signed millisecond count.
             u"{\"pingInterval\":1,\"pingTimeout\":1}",
             u"{\"sid\":\"\",\"pingInterval\":1,\"pingTimeout\":1}",
             u"{\"sid\":\"s\",\"pingInterval\":0,\"pingTimeout\":1}",
             u"{\"sid\":\"s\",\"pingInterval\":-5,\"pingTimeout\":1}",
             u"{\"sid\":\"s\",\"pingInterval\":1.5,\"pingTimeout\":1}",
             u"{\"sid\":\"s\",\"pingInterval\":\"25000\",\"pingTimeout\":1}",
             u"{\"sid\":\"s\",\"pingInterval\":4000000000,\"pingTimeout\":1}",
             u"[1]",
             u"not json",
         })
        EXPECT_FALSE(engine::decodeHandshake(bad)) << QString::fromUtf16(bad).toStdString();
}

TEST(SocketIoCodec, RoundTripsThroughTheWireForm)
{
    struct Case
    {
        Packet packet;
        const char16_t *wire;
    };
    const QJsonValue nested = json(R"(["news",{"a":[1,2.5,{"b":null}],"t":"é\"\\"},true,-3])");
    // The wire order is type, attachment count and dash, namespace and comma, ack id, then JSON.
    // In 2/admin,12["x"] the type is 2 and the id 12; in 51-[...] the type is 5 with one
    // attachment. The root namespace is left out. QJsonObject keeps its keys sorted, which is why
    // data precedes message in the connect error's text.
    const Case cases[] = {
        { packet(PacketType::connect, "/", {}, json(R"({"token":"x"})")), u"0{\"token\":\"x\"}" },
        { packet(PacketType::connect, "/admin", {}, QJsonValue(QJsonValue::Undefined)), u"0/admin," },
        { packet(PacketType::disconnect, "/", {}, QJsonValue(QJsonValue::Undefined)), u"1" },
        { packet(PacketType::event, "/", {}, nested), u"2[\"news\",{\"a\":[1,2.5,{\"b\":null}],\"t\":\"é\\\"\\\\\"},true,-3]" },
        { packet(PacketType::event, "/admin", 12, json(R"(["x"])")), u"2/admin,12[\"x\"]" },
        { packet(PacketType::ack, "/", 0, json(R"([])")), u"30[]" },
        { packet(PacketType::ack, "/admin", 7, json(R"([{"ok":1}])")), u"3/admin,7[{\"ok\":1}]" },
        { packet(PacketType::connectError, "/", {}, json(R"({"message":"m","data":{"code":"c"}})")),
            u"4{\"data\":{\"code\":\"c\"},\"message\":\"m\"}" },
        { packet(PacketType::binaryEvent, "/", {}, json(R"(["b",{"_placeholder":true,"num":0}])"), 1),
            u"51-[\"b\",{\"_placeholder\":true,\"num\":0}]" },
    };
    for (const auto &c : cases) {
        const QString wire = QString::fromUtf16(c.wire);
        // Both directions are compared with the literal text, so matching mistakes in encoder and
        // decoder cannot cancel each other out.
        EXPECT_EQ(encodePacket(c.packet), wire);
        const auto decoded = decodePacket(wire);
        ASSERT_TRUE(decoded.ok()) << wire.toStdString() << ": " << decoded.error.toStdString();
        EXPECT_EQ(*decoded.packet, c.packet) << wire.toStdString();
    }
}

// These are checked by decoding only: a packet does not remember that its event name was a number
// or that its id had leading zeros, so encoding could not return the same text.
TEST(SocketIoCodec, ReadsTheServersOtherForms)
{
    // A connect error as bare text, as older servers send it.
    auto decoded = decodePacket(u"4\"not allowed\"");
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.packet->data.toString(), QStringLiteral("not allowed"));

    // Numeric event names are keyed by their text, as the reference emitter does.
    decoded = decodePacket(u"2[42,\"x\"]");
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.packet->data.toArray().at(0).toString(), QStringLiteral("42"));

    // An explicit root namespace and leading zeros in the id mean the same packet.
    decoded = decodePacket(u"2/,007[\"x\"]");
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.packet->nsp, QStringLiteral("/"));
    EXPECT_EQ(decoded.packet->id, 7);
}

TEST(SocketIoCodec, RefusesMalformedPackets)
{
    // The first digit is the type, so 29007199254740992 carries the id 9007199254740992, which is
    // 2^53 and one past the largest integer a double-based peer holds exactly. Likewise 50-
    // declares zero attachments and 511- declares eleven.
    const char16_t *cases[] = {
        u"", u"7", u"x", u"-", // unknown type
        u"2", u"2[]", u"2{}", u"2\"x\"", u"2[{}]", u"2[null]", u"2[\"a\"", u"2[\"a\"]]", u"2[\"a\"],[1]", // event payloads
        u"2[\"connect\"]", u"2[\"disconnect\",1]", u"2[\"removeListener\"]", // reserved names
        u"2/chat", u"2/chat,", // a namespace with nothing after it
        u"31[1", u"3[1]", u"31{}", u"31\"a\"", // acks: unreadable, no id, not an array
        u"0[]", u"0\"s\"", u"0null", u"1{}", u"1/a,[1]", u"4[]", u"4null", // shapes other types refuse
        u"5[\"a\"]", u"5-[\"a\"]", u"50-[\"a\"]", u"511-[\"a\"]", u"51[\"a\"]", u"5x-[\"a\"]", u"61-{}", // attachments
        u"29007199254740992[\"a\"]", u"212345678901234567[\"a\"]", // ack ids past what JSON peers represent
        u"2[\"a\",NaN]", u"2[\"a\",undefined]", u"2['a']", // not JSON
    };
    for (const char16_t *text : cases) {
        const auto decoded = decodePacket(QStringView(text));
        EXPECT_FALSE(decoded.ok()) << "accepted: " << QString::fromUtf16(text).toStdString();
        if (!decoded.ok()) {
            EXPECT_FALSE(decoded.error.isEmpty());
        }
    }
}

// Feeds mutated and random frames to both decoders. Nothing may crash, and whatever is accepted
// must be well-formed and survive encoding and decoding again unchanged.
TEST(SocketIoCodec, FuzzedFramesAreRejectedOrReadConsistently)
{
    const QString seeds[] = {
        QStringLiteral("0{\"sid\":\"abc\"}"),
        QStringLiteral("2[\"news\",{\"a\":[1,2,{\"b\":null}]},\"t\",true]"),
        QStringLiteral("2/admin,12[\"x\",{\"y\":[[[]]]}]"),
        QStringLiteral("3/admin,7[{\"ok\":1},\"s\"]"),
        QStringLiteral("4{\"message\":\"m\",\"data\":{\"code\":\"c\"}}"),
        QStringLiteral("51-[\"b\",{\"_placeholder\":true,\"num\":0}]"),
        QStringLiteral("62-/x,3[{\"_placeholder\":true,\"num\":1}]"),
        QStringLiteral("1/admin,"),
    };
    const char16_t alphabet[] = u"0123456789-/,[]{}\":.eE+ntruefalsx\\ é\U0001F600";
    // The fixed seed repeats the same frames on every run, so a failure can be reproduced with the
    // same standard library; the distributions may map the numbers differently in another one.
    std::mt19937 rng(20261214);
    // Gives 0 to n - 1, so n must be at least 1.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Leaves out the terminating null. The emoji takes two UTF-16 units, so one pick can insert
    // half of a surrogate pair.
    const int alphabetSize = int(std::size(alphabet)) - 1;

    int accepted = 0;
    for (int round = 0; round < 200000; ++round) {
        QString text;
        if (round % 10 == 0) {
            // Pure noise, including lone surrogates and control characters.
            const int length = pick(40);
            for (int i = 0; i < length; ++i)
                text.append(QChar(char16_t(pick(0x10000))));
        } else {
            text = seeds[pick(int(std::size(seeds)))];
            const int edits = 1 + pick(4);
            for (int e = 0; e < edits; ++e) {
                // The extra 1 lets the position equal the size, so an insert can append. Removing
                // and replacing need an existing character and skip that position.
                const int at = text.isEmpty() ? 0 : pick(int(text.size()) + 1);
                const QChar c(alphabet[pick(alphabetSize)]);
                switch (pick(4)) {
                case 0:
                    text.insert(at, c);
                    break;
                case 1:
                    if (!text.isEmpty() && at < text.size())
                        text.remove(at, 1);
                    break;
                case 2:
                    if (!text.isEmpty() && at < text.size())
                        text[at] = c;
                    break;
                default:
                    text.truncate(at);
                    break;
                }
            }
        }

        // The results are dropped on purpose: these two calls only have to return without
        // crashing.
        engine::decodePacket(text);
        engine::decodeHandshake(text);
        const auto decoded = decodePacket(text);
        if (!decoded.ok()) {
            // ASSERT leaves the test at the first bad frame instead of reporting up to 200000 of
            // them.
            ASSERT_FALSE(decoded.error.isEmpty());
            continue;
        }
        ++accepted;
        const Packet &p = *decoded.packet;
        ASSERT_TRUE(p.nsp.startsWith(QLatin1Char('/'))) << text.toStdString();
        if (p.type == PacketType::event || p.type == PacketType::binaryEvent) {
            // at(0) of an empty array is undefined, so an event without a name fails here too.
            ASSERT_TRUE(p.data.toArray().at(0).isString()) << text.toStdString();
            ASSERT_FALSE(isReservedEventName(p.data.toArray().at(0).toString())) << text.toStdString();
        }
        const bool binary = p.type == PacketType::binaryEvent || p.type == PacketType::binaryAck;
        // Holds both ways: a binary type must declare attachments, and the other types must not.
        ASSERT_EQ(binary, p.attachments > 0) << text.toStdString();
        ASSERT_LE(p.attachments, 10);
        // Packets are compared, not texts, because encoding normalises: 2/,007["x"] comes back as
        // 27["x"].
        const auto again = decodePacket(encodePacket(p));
        ASSERT_TRUE(again.ok()) << text.toStdString() << " -> " << encodePacket(p).toStdString();
        ASSERT_EQ(*again.packet, p) << text.toStdString();
    }
    // The mutations keep enough frames readable for the consistency checks to mean something.
    EXPECT_GT(accepted, 1000);
}
