/*
 * Describes one moment of an SOS priority call as a value that is replaced, not modified. A
 * default state is idle; the static factories produce the others, from a request going out, from
 * the answer to a start or an end, or from a remote event. Readers use the accessors, and two
 * states can be compared to see whether anything changed.
 */
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace zelmor {

// The names are reported to the server as the SOS event's signalling status.
enum class SosPriorityStatus { idle, requesting, granted, denied, timeout, ended };
QString sosPriorityStatusName(SosPriorityStatus status);

// What the channel session knows about the SOS priority on the channel. Immutable.
class SosPriorityCallState
{
public:
    // The idle state.
    SosPriorityCallState() = default;

    static SosPriorityCallState requesting(
        std::optional<QString> name, std::optional<QString> requestId, std::optional<QString> room, std::optional<QString> socketId);
    static SosPriorityCallState fromStartAck(const QVariant &payload, std::optional<QString> name, std::optional<QString> requestId,
        std::optional<QString> room, std::optional<QString> socketId);
    static SosPriorityCallState fromEndAck(const QVariant &payload, std::optional<QString> name, std::optional<QString> requestId,
        std::optional<QString> room, std::optional<QString> socketId);
    static SosPriorityCallState fromRemoteEvent(const QVariant &payload, SosPriorityStatus status);

    [[nodiscard]] SosPriorityStatus status() const { return _status; }
    // The accessors that return references point into this object. Copy the value when calling
    // them on a temporary state, or the reference dangles.
    [[nodiscard]] const std::optional<QString> &room() const { return _room; }
    [[nodiscard]] const std::optional<QString> &name() const { return _name; }
    [[nodiscard]] const std::optional<QString> &socketId() const { return _socketId; }
    [[nodiscard]] const std::optional<QString> &requestId() const { return _requestId; }
    [[nodiscard]] const std::optional<QString> &reasonCode() const { return _reasonCode; }
    [[nodiscard]] bool local() const { return _local; }

    // Compares every field, the reason code and the local flag included, so two denials with
    // different reasons are different states.
    bool operator==(const SosPriorityCallState &) const = default;
    [[nodiscard]] QString toString() const;

private:
    // The common path of the three payload factories. The fallback applies when the payload brings
    // no status word that is known.
    static SosPriorityCallState fromPayload(const QVariant &payload, std::optional<QString> name, std::optional<QString> room,
        std::optional<QString> socketId, SosPriorityStatus fallback, bool local, std::optional<QString> requestId);

    SosPriorityStatus _status = SosPriorityStatus::idle;
    std::optional<QString> _room;
    std::optional<QString> _name;
    std::optional<QString> _socketId;
    std::optional<QString> _requestId;
    // Set only from a payload; a state from requesting() has none.
    std::optional<QString> _reasonCode;
    // True for the user's own request and for the answers to it, false for idle and for remote
    // events.
    bool _local = false;
};

} // namespace zelmor
