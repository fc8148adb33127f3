#pragma once

// The small records of the channel socket: producers, text messages and the per-person switches.

#include "core/helper/ordered_json.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace zelmor {

struct RoomProducer
{
    std::optional<QString> socketId;
    std::optional<QString> producerId;
    std::optional<QString> name;

    static RoomProducer fromJson(const QVariantMap &json);
    [[nodiscard]] OrderedJson toJson() const; // "socket_id", "name", "producer"
    bool operator==(const RoomProducer &) const = default;
};

// Who pressed or released the talk button remotely; built by the signalling client, never read.
struct ProducerInfo
{
    std::optional<QString> room;
    std::optional<QString> name;

    [[nodiscard]] OrderedJson toJson() const; // "room", "name"
    bool operator==(const ProducerInfo &) const = default;
};

struct PttMessage
{
    std::optional<QString> room;
    std::optional<QString> name;
    std::optional<QString> socketId;
    std::optional<QString> message;

    static PttMessage fromJson(const QVariantMap &json);
    [[nodiscard]] OrderedJson toJson() const; // "room", "name", "socket_id", "message"
    bool operator==(const PttMessage &) const = default;
};

struct PrivatePttMessage
{
    std::optional<QString> room;
    std::optional<QString> name;
    std::optional<QString> socketId; // "socket_id" only
    std::optional<QString> message;
    std::optional<QString> receiver;

    // Throws TypeError when `json` is not an object.
    static PrivatePttMessage fromJson(const QVariant &json);
    [[nodiscard]] OrderedJson toJson() const; // "room", "name", "socket_id", "message", "receiver"
    bool operator==(const PrivatePttMessage &) const = default;
};

struct HandStatusMessage
{
    std::optional<QString> room;
    std::optional<QString> name;
    std::optional<QString> socketId;
    bool status = false;

    static HandStatusMessage fromJson(const QVariantMap &json);
    [[nodiscard]] OrderedJson toJson() const; // "room", "name", "socket_id", "status"
    bool operator==(const HandStatusMessage &) const = default;
};

// A person's speaker switch ("ptt-speaker-status").
struct MicStatus
{
    std::optional<QString> room;
    std::optional<QString> socketId;
    bool status = false;

    static MicStatus fromJson(const QVariantMap &json);
    [[nodiscard]] OrderedJson toJson() const; // "room", "socket_id", "status"
    bool operator==(const MicStatus &) const = default;
};

// A person's whisper-open switch ("ptt-whisper-status"); read and written like MicStatus.
struct WhisperStatusModel
{
    std::optional<QString> room;
    std::optional<QString> socketId;
    bool status = false;

    static WhisperStatusModel fromJson(const QVariantMap &json);
    [[nodiscard]] OrderedJson toJson() const;
    bool operator==(const WhisperStatusModel &) const = default;
};

// Someone whispers to one person ("ptt-whispering"). Missing texts read as empty.
struct WhisperModel
{
    QString room;
    QString name;
    QString socketId; // the whisperer
    QString target; // the socket id whispered to
    QString producerId;

    static WhisperModel fromJson(const QVariantMap &json);
    [[nodiscard]] OrderedJson toJson() const; // "room", "name", "socket_id", "target", "producer_id"
    bool operator==(const WhisperModel &) const = default;
};

} // namespace zelmor
