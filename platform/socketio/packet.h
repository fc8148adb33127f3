#pragma once

// Pure encoders and decoders of the two protocol layers a socket.io connection speaks over a
// websocket: Engine.IO v4 frames carrying Socket.IO v5 packets. No I/O, no state.

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

namespace zelmor::socketio {

namespace engine {

enum class PacketType { open = 0, close = 1, ping = 2, pong = 3, message = 4, upgrade = 5, noop = 6 };

struct Packet
{
    PacketType type = PacketType::noop;
    QString data;
};

// One websocket text frame: a type digit and its data. Nothing for an empty frame or an
// unknown type.
std::optional<Packet> decodePacket(QStringView frame);
QString encodePacket(PacketType type, QStringView data = {});

// The server's answer that opens a session ("0{...}").
struct Handshake
{
    QString sid;
    int pingIntervalMs = 0;
    int pingTimeoutMs = 0;
    qint64 maxPayload = 0;
};

// Nothing when the JSON is not an object with a session id and two positive heartbeat times
// whose sum still fits a timer.
std::optional<Handshake> decodeHandshake(QStringView json);

} // namespace engine

enum class PacketType { connect = 0, disconnect = 1, event = 2, ack = 3, connectError = 4, binaryEvent = 5, binaryAck = 6 };

struct Packet
{
    PacketType type = PacketType::event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id;
    // Undefined when the packet carries no payload.
    QJsonValue data = QJsonValue(QJsonValue::Undefined);
    // Binary packets only: how many binary frames follow.
    int attachments = 0;

    friend bool operator==(const Packet &, const Packet &) = default;
};

struct DecodeResult
{
    std::optional<Packet> packet;
    // Why the text was refused; never quotes the payload (it may carry tokens).
    QString error;

    [[nodiscard]] bool ok() const { return packet.has_value(); }
};

// Event names the protocol keeps for itself; neither side may send them as events.
bool isReservedEventName(QStringView name);

// Decodes one Socket.IO packet from the data of an Engine.IO message. Follows the reference
// parser's rules: a known type, a well-formed attachment count for binary packets, an optional
// namespace and ack id, and a payload of the shape the type demands. Numeric event names are
// turned into their text, as the reference client does.
DecodeResult decodePacket(QStringView text);

// Encodes a packet; the caller passes a well-formed one (an event's data is an array whose
// first element is its name).
QString encodePacket(const Packet &packet);

// Compact JSON of any value, including bare strings and numbers.
QByteArray toJson(const QJsonValue &value);

} // namespace zelmor::socketio
