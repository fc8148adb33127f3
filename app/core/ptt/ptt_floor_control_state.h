#pragma once

#include "core/rank/rank_reason.h"

#include <QHashFunctions>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelmor {

// What the floor of the joined channel is doing. Screens switch on the index order.
enum class PttFloorStatus { idle, requesting, granted, busy, denied, timeout, released, reconnecting };
QString pttFloorStatusName(PttFloorStatus status);

// A talk priority read from any wire form: integers as they are, finite reals truncated toward
// zero, texts trimmed and parsed; anything else is 0.
qint64 readTalkPriority(const QVariant &value);

// What the client knows about the floor of the joined channel. Immutable.
class PttFloorControlState
{
public:
    // The idle state: nobody holds the floor.
    PttFloorControlState() = default;

    static PttFloorControlState requesting(std::optional<QString> name, std::optional<QString> requestId, std::optional<QString> room);
    static PttFloorControlState reconnecting(std::optional<QString> name, std::optional<QString> reasonCode, std::optional<QString> room);
    // The server's answer to the user's own press (fallback granted) or release (fallback released).
    static PttFloorControlState fromPressAck(
        const QVariant &payload, std::optional<QString> name, std::optional<QString> requestId, std::optional<QString> room);
    static PttFloorControlState fromReleaseAck(
        const QVariant &payload, std::optional<QString> name, std::optional<QString> requestId, std::optional<QString> room);
    // A floor event about somebody else.
    static PttFloorControlState fromRemoteEvent(const QVariant &payload, PttFloorStatus status);

    // An argument left out keeps the current value; no field can be cleared this way.
    [[nodiscard]] PttFloorControlState copyWith(std::optional<qint64> holderPriority = std::nullopt,
        std::optional<bool> local = std::nullopt, std::optional<qint64> myPriority = std::nullopt,
        std::optional<QString> name = std::nullopt) const;

    // False only when the payload names a room and the trimmed `room` is non-empty and differs.
    static bool payloadMatchesRoom(const QVariant &payload, const QString &room);
    // The first non-empty text among "room", "channel", "channel_id" of a map payload.
    static std::optional<QString> roomFromPayload(const QVariant &payload);

    [[nodiscard]] PttFloorStatus status() const { return _status; }
    [[nodiscard]] const std::optional<QString> &room() const { return _room; }
    [[nodiscard]] const std::optional<QString> &name() const { return _name; }
    [[nodiscard]] const std::optional<QString> &requestId() const { return _requestId; }
    [[nodiscard]] const std::optional<QString> &reasonCode() const { return _reasonCode; }
    [[nodiscard]] bool local() const { return _local; }
    [[nodiscard]] std::optional<qint64> holderPriority() const { return _holderPriority; }
    // As the server said it; see outrankedBecause() for the answer to show.
    [[nodiscard]] RankReason rankReason() const { return _rankReason; }
    [[nodiscard]] const std::optional<QString> &holderSocketId() const { return _holderSocketId; }
    [[nodiscard]] std::optional<qint64> myPriority() const { return _myPriority; }

    // The server's reason when it gave one, else the rank rule applied to both priorities.
    [[nodiscard]] RankReason outrankedBecause() const;

    // The reason the server gave takes no part: two states that differ only in it are equal.
    bool operator==(const PttFloorControlState &other) const;
    // "PttFloorControlState(granted, room=ops, local)" and the like, for diagnostics.
    [[nodiscard]] QString toString() const;

private:
    static PttFloorControlState fromPayload(const QVariant &payload, std::optional<QString> name, std::optional<QString> room,
        PttFloorStatus fallback, bool local, std::optional<QString> requestId);

    PttFloorStatus _status = PttFloorStatus::idle;
    std::optional<QString> _room;
    std::optional<QString> _name;
    std::optional<QString> _requestId;
    std::optional<QString> _reasonCode;
    bool _local = false;
    std::optional<qint64> _holderPriority;
    RankReason _rankReason = RankReason::neither;
    std::optional<QString> _holderSocketId;
    std::optional<qint64> _myPriority;

    friend size_t qHash(const PttFloorControlState &state, size_t seed);
};

size_t qHash(const PttFloorControlState &state, size_t seed = 0);

} // namespace zelmor
