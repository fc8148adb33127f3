/*
 * Converts between wire text and typed packets on two layers: engine frames, which are a type
 * digit followed by data, and Socket.IO packets, which add an attachment count, a namespace, an
 * ack id and a JSON payload. The functions keep no state between calls, and malformed input is
 * reported in the return value: an empty optional on the engine layer, an error text on the other.
 * parseJson serves both the handshake and the packet payload, and toJson is its counterpart for
 * writing. Packet decoding reads its optional parts strictly from left to right, and encoding
 * writes them in the same order.
 */
#include "socketio/packet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace zelmor::socketio {

namespace {

// The reference parser refuses more attachments than this.
constexpr int maxAttachments = 10;
// Largest integer a JSON peer can represent exactly; ack ids beyond it cannot round-trip.
constexpr qint64 maxSafeInteger = 9007199254740991LL;

// Accepts ASCII digits only, unlike QChar::isDigit, which also takes digits of other scripts.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Parses any JSON value. QJsonDocument only takes arrays and objects at the top, so scalars
// are wrapped in a one-element array.
std::optional<QJsonValue> parseJson(QStringView text)
{
    qsizetype first = 0;
    while (first < text.size() && text[first].isSpace())
        ++first;
    // Empty or all-blank text is not a JSON value.
    if (first == text.size())
        return std::nullopt;
    QJsonParseError error {};
    const QChar lead = text[first];
    if (lead == QLatin1Char('[') || lead == QLatin1Char('{')) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            return std::nullopt;
        if (doc.isArray())
            return QJsonValue(doc.array());
        return QJsonValue(doc.object());
    }
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text.toUtf8()).append(']');
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    // The size check catches text that is valid only because of the added brackets: "1,2" would
    // parse as two elements and is refused, while "5" yields the number 5.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// The finite test is needed because infinity equals its own floor. 2.0 passes and 2.5 does not.
bool isIntegral(double value)
{
    return std::isfinite(value) && std::floor(value) == value;
}

} // namespace

namespace engine {

// "4hello" gives type 4 with the data "hello", and "3" gives type 3 with empty data. The data is
// copied, so the packet does not depend on the frame's buffer.
std::optional<Packet> decodePacket(QStringView frame)
{
    if (frame.isEmpty())
        return std::nullopt;
    const QChar lead = frame[0];
    if (lead < QLatin1Char('0') || lead > QLatin1Char('6'))
        return std::nullopt;
    return Packet { static_cast<PacketType>(lead.unicode() - '0'), frame.mid(1).toString() };
}

QString encodePacket(PacketType type, QStringView data)
{
    QString out;
    out.reserve(data.size() + 1);
    out.append(QChar(u'0' + static_cast<int>(type)));
    out.append(data);
    return out;
}

// Requires a non-empty sid and both ping times; any of them missing or of the wrong JSON type
// refuses the whole handshake.
std::optional<Handshake> decodeHandshake(QStringView json)
{
    const auto value = parseJson(json);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject object = value->toObject();
    const QJsonValue sid = object.value(QLatin1String("sid"));
    const QJsonValue interval = object.value(QLatin1String("pingInterval"));
    const QJsonValue timeout = object.value(QLatin1String("pingTimeout"));
    if (!sid.isString() || sid.toString().isEmpty() || !interval.isDouble() || !timeout.isDouble())
        return std::nullopt;
    // Both times together arm one timer, whose interval is an int of milliseconds.
    constexpr double limit = 1 << 30;
    const double i = interval.toDouble();
    const double t = timeout.toDouble();
    // Zero, negative and fractional times are refused, as is anything above 1073741824, so each
    // cast to int below is exact.
    if (!isIntegral(i) || !isIntegral(t) || i <= 0 || t <= 0 || i > limit || t > limit)
        return std::nullopt;
    Handshake handshake;
    handshake.sid = sid.toString();
    handshake.pingIntervalMs = static_cast<int>(i);
    handshake.pingTimeoutMs = static_cast<int>(t);
    const QJsonValue maxPayload = object.value(QLatin1String("maxPayload"));
    // maxPayload is optional: an unusable value is ignored and the field keeps its default,
    // without failing the handshake.
    if (maxPayload.isDouble() && isIntegral(maxPayload.toDouble()) && maxPayload.toDouble() > 0)
        handshake.maxPayload = static_cast<qint64>(maxPayload.toDouble());
    return handshake;
}

} // namespace engine

// The comparison is exact and case-sensitive, so "Connect" is not reserved.
bool isReservedEventName(QStringView name)
{
    static const QLatin1String reserved[] = {
        QLatin1String("connect"),
        QLatin1String("connect_error"),
        QLatin1String("disconnect"),
        QLatin1String("disconnecting"),
        QLatin1String("newListener"),
        QLatin1String("removeListener"),
    };
    for (const auto &word : reserved) {
        if (name == word)
            return true;
    }
    return false;
}

// Example: 51-/chat,12["hi"] reads as type 5 (binary event), one attachment, namespace /chat, ack
// id 12 and the payload ["hi"]. Each optional part is recognised by its first character, so the
// order of the steps is the grammar.
DecodeResult decodePacket(QStringView text)
{
    const auto fail = [](const char *why) { return DecodeResult { std::nullopt, QString::fromLatin1(why) }; };
    if (text.isEmpty())
        return fail("empty packet");
    const QChar lead = text[0];
    if (lead < QLatin1Char('0') || lead > QLatin1Char('6'))
        return fail("unknown packet type");
    Packet packet;
    packet.type = static_cast<PacketType>(lead.unicode() - '0');
    qsizetype i = 1;

    if (packet.type == PacketType::binaryEvent || packet.type == PacketType::binaryAck) {
        const qsizetype start = i;
        // At most three digits are read, which keeps the conversion small. With "1234-" the scan
        // stops at the 4, finds no hyphen and fails.
        while (i < text.size() && isDigit(text[i]) && i - start < 3)
            ++i;
        if (i == start || i >= text.size() || text[i] != QLatin1Char('-'))
            return fail("illegal attachment count");
        const int count = text.mid(start, i - start).toInt();
        // Zero is refused too: a binary packet must announce at least one attachment.
        if (count < 1 || count > maxAttachments)
            return fail("illegal attachment count");
        packet.attachments = count;
        ++i;
    }

    // The namespace runs to the comma or, without one, to the end of the text, so "0/chat" is a
    // connect to /chat with no payload.
    if (i < text.size() && text[i] == QLatin1Char('/')) {
        const qsizetype start = i;
        while (i < text.size() && text[i] != QLatin1Char(','))
            ++i;
        packet.nsp = text.mid(start, i - start).toString();
        if (i < text.size())
            ++i; // the comma
    }

    // Digits here are always taken as the id, so a payload cannot begin with a bare number.
    if (i < text.size() && isDigit(text[i])) {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        // The largest allowed id has 16 digits. Bounding the length first keeps toLongLong from
        // overflowing; the exact limit is tested afterwards. Leading zeros count towards the
        // length.
        if (i - start > 16)
            return fail("ack id out of range");
        const qint64 id = text.mid(start, i - start).toLongLong();
        if (id > maxSafeInteger)
            return fail("ack id out of range");
        packet.id = id;
    }

    // Everything left must be one JSON value; trailing text makes the parse fail.
    if (i < text.size()) {
        const auto payload = parseJson(text.mid(i));
        if (!payload)
            return fail("payload is not JSON");
        packet.data = *payload;
    }

    const QJsonValue &data = packet.data;
    switch (packet.type) {
    case PacketType::connect:
        if (!data.isUndefined() && !data.isObject())
            return fail("connect payload is not an object");
        break;
    case PacketType::disconnect:
        if (!data.isUndefined())
            return fail("disconnect carries a payload");
        break;
    case PacketType::connectError:
        if (!data.isUndefined() && !data.isString() && !data.isObject())
            return fail("connect error payload is neither text nor an object");
        break;
    case PacketType::event:
    case PacketType::binaryEvent: {
        if (!data.isArray() || data.toArray().isEmpty())
            return fail("event payload is not a non-empty array");
        QJsonArray array = data.toArray();
        const QJsonValue name = array.at(0);
        if (name.isDouble()) {
            // The reference emitter keys listeners by the name's text form.
            const double n = name.toDouble();
            if (!std::isfinite(n))
                return fail("event name is not a string");
            // A whole number is printed without exponent or fraction, so 7 becomes "7", while 1.5
            // becomes "1.5". The array is a copy and has to be stored back into the packet.
            array[0] = isIntegral(n) && std::abs(n) <= maxSafeInteger ? QString::number(static_cast<qint64>(n)) : QString::number(n);
            packet.data = array;
        } else if (!name.isString()) {
            return fail("event name is not a string");
        } else if (isReservedEventName(name.toString())) {
            return fail("reserved event name");
        }
        break;
    }
    case PacketType::ack:
    case PacketType::binaryAck:
        if (!data.isArray())
            return fail("ack payload is not an array");
        // Without an id, an ack could not be matched to the call it answers.
        if (!packet.id)
            return fail("ack without an id");
        break;
    }
    return DecodeResult { std::move(packet), {} };
}

// QJsonDocument writes only arrays and objects, so a scalar is wrapped in an array and the two
// brackets are cut off again: the text hi becomes ["hi"] and then "hi" with its quotes.
QByteArray toJson(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Writes the parts in the order decodePacket reads them. An event for /chat with id 12 becomes
// 2/chat,12["hi"]. The attachment count is written as it stands, without a range check.
QString encodePacket(const Packet &packet)
{
    QString out = QString::number(static_cast<int>(packet.type));
    if (packet.type == PacketType::binaryEvent || packet.type == PacketType::binaryAck)
        out += QString::number(packet.attachments) + QLatin1Char('-');
    // The root namespace is implied, so it is left out together with its comma.
    if (!packet.nsp.isEmpty() && packet.nsp != QLatin1String("/"))
        out += packet.nsp + QLatin1Char(',');
    // Tests whether an id is present, not its value, so id 0 is written.
    if (packet.id)
        out += QString::number(*packet.id);
    // A null payload is omitted just like an undefined one, so the receiver cannot tell the two
    // apart.
    if (!packet.data.isUndefined() && !packet.data.isNull())
        out += QString::fromUtf8(toJson(packet.data));
    return out;
}

} // namespace zelmor::socketio
