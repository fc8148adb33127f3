/*
 * Turns replies and events about the SOS priority into state values and renders such a value as
 * text. The start, end and remote factories all pass through fromPayload() and differ in the
 * fallback status, the local flag and the values handed in; requesting() reads no payload and
 * fills the fields itself. In a map payload, text that is found replaces the value handed in, and
 * whatever is missing keeps it. The table of status words is the only data the calls share, and it
 * does not change once built.
 */
#include "core/ptt/sos_priority_call_state.h"

#include "core/helper/wire_reading.h"

#include <QHash>
#include <QStringList>

namespace zelmor {

namespace {

// Maps a status word from the wire to a status. The token is lowercased first, so the words in the
// table must be lower case to be found: "Timed_Out" becomes timeout. An unknown or empty token
// gives the fallback, so an unfamiliar word leaves the caller's expectation in place.
SosPriorityStatus statusFromToken(const QString &token, SosPriorityStatus fallback)
{
    // Filled by a lambda that runs once, on the first call; later calls only look words up.
    static const QHash<QString, SosPriorityStatus> table = [] {
        QHash<QString, SosPriorityStatus> t;
        for (const char *w : { "granted", "grant", "accepted", "ack", "ok", "success", "started", "active", "true" })
            t.insert(QLatin1String(w), SosPriorityStatus::granted);
        for (const char *w :
            { "denied", "deny", "rejected", "forbidden", "policy_denied", "channel_denied", "zone_policy_denied", "sos_denied" })
            t.insert(QLatin1String(w), SosPriorityStatus::denied);
        for (const char *w : { "timeout", "timed_out" })
            t.insert(QLatin1String(w), SosPriorityStatus::timeout);
        for (const char *w : { "ended", "end", "released", "cleared", "idle" })
            t.insert(QLatin1String(w), SosPriorityStatus::ended);
        for (const char *w : { "requesting", "pending" })
            t.insert(QLatin1String(w), SosPriorityStatus::requesting);
        return t;
    }();
    return table.value(token.toLower(), fallback);
}

// Picks the payload's text when one of the keys yields any, else the value handed in. Empty text
// counts as missing, so a payload cannot blank out a name or room that is already known.
std::optional<QString> firstOr(const QVariantMap &map, const QStringList &keys, const std::optional<QString> &given)
{
    const QString found = wire::firstText(map, keys);
    return found.isEmpty() ? given : std::optional<QString>(found);
}

} // namespace

QString sosPriorityStatusName(SosPriorityStatus status)
{
    switch (status) {
    case SosPriorityStatus::idle:
        return QStringLiteral("idle");
    case SosPriorityStatus::requesting:
        return QStringLiteral("requesting");
    case SosPriorityStatus::granted:
        return QStringLiteral("granted");
    case SosPriorityStatus::denied:
        return QStringLiteral("denied");
    case SosPriorityStatus::timeout:
        return QStringLiteral("timeout");
    case SosPriorityStatus::ended:
        return QStringLiteral("ended");
    }
    // Reached only by a value outside the enum. The switch has no default, so a new status needs
    // its own case here, or its name comes out empty.
    return {};
}

SosPriorityCallState SosPriorityCallState::requesting(
    std::optional<QString> name, std::optional<QString> requestId, std::optional<QString> room, std::optional<QString> socketId)
{
    SosPriorityCallState s;
    s._status = SosPriorityStatus::requesting;
    s._name = std::move(name);
    s._requestId = std::move(requestId);
    s._room = std::move(room);
    s._socketId = std::move(socketId);
    // A request is made by this client, so the state is local from the start, before any answer
    // arrives.
    s._local = true;
    return s;
}

SosPriorityCallState SosPriorityCallState::fromStartAck(const QVariant &payload, std::optional<QString> name,
    std::optional<QString> requestId, std::optional<QString> room, std::optional<QString> socketId)
{
    // The argument order changes here: requestId comes second in the public factories but last in
    // fromPayload(). All four are optional strings, so the compiler would not notice a swap.
    return fromPayload(
        payload, std::move(name), std::move(room), std::move(socketId), SosPriorityStatus::granted, true, std::move(requestId));
}

SosPriorityCallState SosPriorityCallState::fromEndAck(const QVariant &payload, std::optional<QString> name,
    std::optional<QString> requestId, std::optional<QString> room, std::optional<QString> socketId)
{
    return fromPayload(
        payload, std::move(name), std::move(room), std::move(socketId), SosPriorityStatus::ended, true, std::move(requestId));
}

// The status given is only the fallback: a known status word in a map payload overrides it. With
// denied passed in and {"status": "ended"} as payload, the result is ended. Room, name, socket id
// and request id can come only from the payload.
SosPriorityCallState SosPriorityCallState::fromRemoteEvent(const QVariant &payload, SosPriorityStatus status)
{
    return fromPayload(payload, std::nullopt, std::nullopt, std::nullopt, status, false, std::nullopt);
}

// Works in layers: the arguments are written first, then the payload overrides them. A payload
// that is neither a bool nor a map, such as a null one, therefore returns the fallback with the
// arguments untouched.
SosPriorityCallState SosPriorityCallState::fromPayload(const QVariant &payload, std::optional<QString> name, std::optional<QString> room,
    std::optional<QString> socketId, SosPriorityStatus fallback, bool local, std::optional<QString> requestId)
{
    SosPriorityCallState s;
    s._status = fallback;
    s._name = std::move(name);
    s._room = std::move(room);
    s._socketId = std::move(socketId);
    s._requestId = std::move(requestId);
    s._local = local;
    // A bare bool is a complete answer. False means denied, with a fixed reason code because the
    // payload carries none; true confirms the fallback, which is granted for a start and ended for
    // an end.
    if (payload.typeId() == QMetaType::Bool) {
        if (!payload.toBool()) {
            s._status = SosPriorityStatus::denied;
            s._reasonCode = QStringLiteral("sos_priority_denied");
        }
        return s;
    }
    if (!wire::isMap(payload))
        return s;
    const QVariantMap map = wire::asMap(payload);
    s._status = statusFromToken(wire::firstText(map,
                                    { QStringLiteral("sos_status"), QStringLiteral("priority_status"), QStringLiteral("status"),
                                        QStringLiteral("decision"), QStringLiteral("result"), QStringLiteral("state") }),
        fallback);
    s._room = firstOr(map, { QStringLiteral("room"), QStringLiteral("channel"), QStringLiteral("channel_id") }, s._room);
    s._name = firstOr(map, { QStringLiteral("name"), QStringLiteral("display_name"), QStringLiteral("speaker_name") }, s._name);
    s._socketId = firstOr(map, { QStringLiteral("socket_id"), QStringLiteral("socketId") }, s._socketId);
    s._requestId
        = firstOr(map, { QStringLiteral("request_id"), QStringLiteral("requestId"), QStringLiteral("sos_request_id") }, s._requestId);
    // The reason is read whatever the status turned out to be, so a state that is not denied can
    // carry one too. Without a reason in the map the field stays unset.
    const QString reason = wire::firstText(
        map, { QStringLiteral("reason_code"), QStringLiteral("reasonCode"), QStringLiteral("code"), QStringLiteral("denial_code") });
    if (!reason.isEmpty())
        s._reasonCode = reason;
    return s;
}

QString SosPriorityCallState::toString() const
{
    // The status always comes first, then only the fields that are set, then the local flag. A
    // default state prints "SosPriorityCallState(idle)"; a local granted one in room ops prints
    // "SosPriorityCallState(granted, room=ops, local)". A field that holds an empty string still
    // shows, as "room=".
    QStringList parts { sosPriorityStatusName(_status) };
    const auto add = [&parts](const char *label, const std::optional<QString> &value) {
        if (value)
            parts << QLatin1String(label) + QLatin1Char('=') + *value;
    };
    add("room", _room);
    add("name", _name);
    add("socket", _socketId);
    add("request", _requestId);
    add("reason", _reasonCode);
    if (_local)
        parts << QStringLiteral("local");
    return QStringLiteral("SosPriorityCallState(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace zelmor
