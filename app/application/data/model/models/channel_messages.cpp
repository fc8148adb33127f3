/*
 * Converts the channel's messages between the maps that arrive over the socket and typed records.
 * Reading goes through the wire helpers and, in most records, accepts the sender's id under two
 * spellings; writing uses "socket_id" throughout. Optional texts stay apart from empty ones,
 * except in WhisperModel, which holds plain strings.
 */
#include "application/data/model/models/channel_messages.h"

#include "core/helper/errors/errors.h"
#include "core/helper/wire_reading.h"

namespace zelmor {

namespace {

// An absent text becomes an invalid QVariant, so the writers keep the key and give it no value.
QVariant orNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

std::optional<QString> at(const QVariantMap &json, const char *key)
{
    return wire::text(json.value(QLatin1String(key)));
}

std::optional<QString> socketIdOf(const QVariantMap &json)
{
    // The two spellings of the sender's id, handled in one place for the readers that accept both.
    return wire::text(wire::firstOf(json, QStringLiteral("socket_id"), QStringLiteral("socketId")));
}

// The one writer of the two switch records.
OrderedJson switchJson(const std::optional<QString> &room, const std::optional<QString> &socketId, bool status)
{
    return { { QStringLiteral("room"), orNull(room) }, { QStringLiteral("socket_id"), orNull(socketId) },
        { QStringLiteral("status"), status } };
}

} // namespace

RoomProducer RoomProducer::fromJson(const QVariantMap &json)
{
    // The values are passed by position: socket id, producer id, name. toJson uses another order,
    // so neither list can be copied from the other.
    return { socketIdOf(json), wire::text(wire::firstOf(json, QStringLiteral("producer"), QStringLiteral("producerId"))),
        at(json, "name") };
}

OrderedJson RoomProducer::toJson() const
{
    // Written as "producer", the first of the two keys that fromJson looks up.
    return { { QStringLiteral("socket_id"), orNull(socketId) }, { QStringLiteral("name"), orNull(name) },
        { QStringLiteral("producer"), orNull(producerId) } };
}

OrderedJson ProducerInfo::toJson() const
{
    return { { QStringLiteral("room"), orNull(room) }, { QStringLiteral("name"), orNull(name) } };
}

PttMessage PttMessage::fromJson(const QVariantMap &json)
{
    return { at(json, "room"), at(json, "name"), socketIdOf(json), at(json, "message") };
}

OrderedJson PttMessage::toJson() const
{
    return { { QStringLiteral("room"), orNull(room) }, { QStringLiteral("name"), orNull(name) },
        { QStringLiteral("socket_id"), orNull(socketId) }, { QStringLiteral("message"), orNull(message) } };
}

PrivatePttMessage PrivatePttMessage::fromJson(const QVariant &value)
{
    // Takes a QVariant, not a map, so that it can reject a payload of the wrong kind itself;
    // otherwise that would pass for a message with all fields missing.
    if (!wire::isMap(value))
        throw TypeError(QStringLiteral("A private channel message must be an object."));
    const QVariantMap json = wire::asMap(value);
    // Here the sender's id is read from "socket_id" alone, without the second spelling that
    // socketIdOf allows.
    return { at(json, "room"), at(json, "name"), at(json, "socket_id"), at(json, "message"), at(json, "receiver") };
}

OrderedJson PrivatePttMessage::toJson() const
{
    return { { QStringLiteral("room"), orNull(room) }, { QStringLiteral("name"), orNull(name) },
        { QStringLiteral("socket_id"), orNull(socketId) }, { QStringLiteral("message"), orNull(message) },
        { QStringLiteral("receiver"), orNull(receiver) } };
}

HandStatusMessage HandStatusMessage::fromJson(const QVariantMap &json)
{
    // The status goes through wire::trueOnly, as in the other two switch records, so the three
    // read their flag by the same rule.
    return { at(json, "room"), at(json, "name"), socketIdOf(json), wire::trueOnly(json.value(QStringLiteral("status"))) };
}

OrderedJson HandStatusMessage::toJson() const
{
    // Not built with switchJson, because this record also carries a name.
    return { { QStringLiteral("room"), orNull(room) }, { QStringLiteral("name"), orNull(name) },
        { QStringLiteral("socket_id"), orNull(socketId) }, { QStringLiteral("status"), status } };
}

MicStatus MicStatus::fromJson(const QVariantMap &json)
{
    return { at(json, "room"), socketIdOf(json), wire::trueOnly(json.value(QStringLiteral("status"))) };
}

OrderedJson MicStatus::toJson() const
{
    return switchJson(room, socketId, status);
}

WhisperStatusModel WhisperStatusModel::fromJson(const QVariantMap &json)
{
    return { at(json, "room"), socketIdOf(json), wire::trueOnly(json.value(QStringLiteral("status"))) };
}

OrderedJson WhisperStatusModel::toJson() const
{
    return switchJson(room, socketId, status);
}

WhisperModel WhisperModel::fromJson(const QVariantMap &json)
{
    // Missing fields become empty strings, so the whisper handlers test for emptiness and not for
    // absence. Both the sender's id and the producer's id are accepted in two spellings.
    return { wire::textOrEmpty(json.value(QStringLiteral("room"))), wire::textOrEmpty(json.value(QStringLiteral("name"))),
        wire::textOrEmpty(wire::firstOf(json, QStringLiteral("socket_id"), QStringLiteral("socketId"))),
        wire::textOrEmpty(json.value(QStringLiteral("target"))),
        wire::textOrEmpty(wire::firstOf(json, QStringLiteral("producer_id"), QStringLiteral("producerId"))) };
}

OrderedJson WhisperModel::toJson() const
{
    // No orNull is needed: the fields are plain strings, and an empty one is written as it is.
    return { { QStringLiteral("room"), room }, { QStringLiteral("name"), name }, { QStringLiteral("socket_id"), socketId },
        { QStringLiteral("target"), target }, { QStringLiteral("producer_id"), producerId } };
}

} // namespace zelmor
