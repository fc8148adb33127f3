/*
 * Turns loosely shaped floor answers and events into one state value that says who may talk, in
 * which room and why. Press answers, release answers and remote events all pass through
 * fromPayload, which differs for them only in its fallback status, the local flag and the values
 * it is given. The helpers above it read numbers, texts and status words in several spellings.
 * Later knowledge is added with copyWith, which returns a changed copy, and outrankedBecause then
 * compares the two priorities. Equality and qHash cover the same fields and must stay in step.
 */
#include "core/ptt/ptt_floor_control_state.h"

#include "core/helper/variant_kinds.h"

#include "core/helper/wire_reading.h"
#include "core/rank/rank.h"

#include <QHash>
#include <QStringList>

#include <cmath>

namespace zelmor {

namespace {

// An integer from a number or a text; none for anything else.
std::optional<qint64> wholeNumber(const QVariant &value)
{
    if (isIntegerType(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        // Cut toward zero: 205.9 becomes 205.
        return qint64(std::trunc(number));
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        // The whole text must be a decimal integer, so " 205 " gives 205 while "205.9" gives none,
        // unlike the same value sent as a number.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

// Tries the spellings in order and skips one whose value cannot be read: holder_priority "high"
// with priority 205 gives 205. A readable 0 is a result and ends the search.
std::optional<qint64> firstInt(const QVariantMap &map)
{
    for (const char *key : { "holder_priority", "holderPriority", "priority", "by_priority" }) {
        if (auto number = wholeNumber(map.value(QLatin1String(key))))
            return number;
    }
    return std::nullopt;
}

PttFloorStatus statusFromToken(const QString &token, PttFloorStatus fallback)
{
    // Built on the first call and kept. The keys are lower case to match the lowered token, so a
    // new word must be added in lower case or it will never be found.
    static const QHash<QString, PttFloorStatus> table = [] {
        QHash<QString, PttFloorStatus> t;
        for (const char *w : { "granted", "grant", "accepted", "ack", "ok", "success", "true" })
            t.insert(QLatin1String(w), PttFloorStatus::granted);
        for (const char *w : { "busy", "occupied", "floor_busy" })
            t.insert(QLatin1String(w), PttFloorStatus::busy);
        for (const char *w : { "denied", "deny", "rejected", "forbidden", "policy_denied", "channel_denied", "zone_policy_denied" })
            t.insert(QLatin1String(w), PttFloorStatus::denied);
        for (const char *w : { "timeout", "timed_out" })
            t.insert(QLatin1String(w), PttFloorStatus::timeout);
        for (const char *w : { "released", "release" })
            t.insert(QLatin1String(w), PttFloorStatus::released);
        t.insert(QStringLiteral("idle"), PttFloorStatus::idle);
        for (const char *w : { "reconnecting", "disconnected" })
            t.insert(QLatin1String(w), PttFloorStatus::reconnecting);
        return t;
    }();
    // An empty or unknown word gives the caller's fallback. That includes "requesting", which has
    // no entry here.
    return table.value(token.toLower(), fallback);
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> firstOr(const QVariantMap &map, const QStringList &keys, const std::optional<QString> &given)
{
    const QString found = wire::firstText(map, keys);
    return found.isEmpty() ? given : std::optional<QString>(found);
}

// Team rank and person rank of a talk priority: quotient truncated toward zero and a
// non-negative remainder.
std::pair<qint64, qint64> splitPriority(qint64 priority)
{
    // Gives 305 as team 3 and person 5. For -205 the remainder is -5 and becomes 95, while the
    // team stays -2.
    qint64 person = priority % 100;
    if (person < 0)
        person += 100;
    return { priority / 100, person };
}

} // namespace

QString pttFloorStatusName(PttFloorStatus status)
{
    // There is no default case, so compilers that check enum switches can warn when a new status
    // lacks a name.
    switch (status) {
    case PttFloorStatus::idle:
        return QStringLiteral("idle");
    case PttFloorStatus::requesting:
        return QStringLiteral("requesting");
    case PttFloorStatus::granted:
        return QStringLiteral("granted");
    case PttFloorStatus::busy:
        return QStringLiteral("busy");
    case PttFloorStatus::denied:
        return QStringLiteral("denied");
    case PttFloorStatus::timeout:
        return QStringLiteral("timeout");
    case PttFloorStatus::released:
        return QStringLiteral("released");
    case PttFloorStatus::reconnecting:
        return QStringLiteral("reconnecting");
    }
    return {};
}

qint64 readTalkPriority(const QVariant &value)
{
    // Missing or unreadable priorities become 0 and cannot be told from a real 0; callers that
    // need the difference must check the value themselves.
    return wholeNumber(value).value_or(0);
}

PttFloorControlState PttFloorControlState::requesting(
    std::optional<QString> name, std::optional<QString> requestId, std::optional<QString> room)
{
    PttFloorControlState s;
    s._status = PttFloorStatus::requesting;
    s._name = std::move(name);
    s._requestId = std::move(requestId);
    s._room = std::move(room);
    // The request comes from this user's own press, so it is local from the start.
    s._local = true;
    return s;
}

PttFloorControlState PttFloorControlState::reconnecting(
    std::optional<QString> name, std::optional<QString> reasonCode, std::optional<QString> room)
{
    PttFloorControlState s;
    s._status = PttFloorStatus::reconnecting;
    s._name = std::move(name);
    s._reasonCode = std::move(reasonCode);
    s._room = std::move(room);
    return s;
}

PttFloorControlState PttFloorControlState::fromPressAck(
    const QVariant &payload, std::optional<QString> name, std::optional<QString> requestId, std::optional<QString> room)
{
    // An answer that carries no status word counts as granted, as a plain true does. The order of
    // name, room and requestId differs from this method's own; all three have the same type, so
    // the compiler would not catch a swap.
    return fromPayload(payload, std::move(name), std::move(room), PttFloorStatus::granted, true, std::move(requestId));
}

PttFloorControlState PttFloorControlState::fromReleaseAck(
    const QVariant &payload, std::optional<QString> name, std::optional<QString> requestId, std::optional<QString> room)
{
    // Here the fallback is released, so an answer without a status word confirms the release; a
    // plain false still gives denied.
    return fromPayload(payload, std::move(name), std::move(room), PttFloorStatus::released, true, std::move(requestId));
}

PttFloorControlState PttFloorControlState::fromRemoteEvent(const QVariant &payload, PttFloorStatus status)
{
    // The status given by the caller is only the fallback: a known status word in the payload
    // replaces it. Nothing is local, and name, room and request id can come only from the payload.
    return fromPayload(payload, std::nullopt, std::nullopt, status, false, std::nullopt);
}

// Starts from the caller's values, then lets the payload override them. A bool or any other
// non-map answer returns early, so the rule for refusals near the end applies to maps alone.
PttFloorControlState PttFloorControlState::fromPayload(const QVariant &payload, std::optional<QString> name, std::optional<QString> room,
    PttFloorStatus fallback, bool local, std::optional<QString> requestId)
{
    PttFloorControlState s;
    s._status = fallback;
    s._name = std::move(name);
    s._room = std::move(room);
    s._requestId = std::move(requestId);
    s._local = local;
    // True keeps the fallback and false means denied with a reason code made here. Name and local
    // flag stay as the caller gave them.
    if (payload.typeId() == QMetaType::Bool) {
        if (!payload.toBool()) {
            s._status = PttFloorStatus::denied;
            s._reasonCode = QStringLiteral("floor_denied");
        }
        return s;
    }
    if (!wire::isMap(payload))
        return s;

    const QVariantMap map = wire::asMap(payload);
    s._status = statusFromToken(wire::firstText(map,
                                    { QStringLiteral("floor"), QStringLiteral("floor_status"), QStringLiteral("status"),
                                        QStringLiteral("decision"), QStringLiteral("result"), QStringLiteral("state") }),
        fallback);
    s._holderPriority = firstInt(map);
    s._rankReason = rankReasonFromWire(wire::firstText(map, { QStringLiteral("because") }));
    s._holderSocketId = nonEmpty(wire::firstText(map, { QStringLiteral("socket_id"), QStringLiteral("socketId") }));
    // For room, name and request id the payload wins and the caller's value fills the gap; the
    // reason code has no such value and stays none when absent.
    s._room = firstOr(map, { QStringLiteral("room"), QStringLiteral("channel"), QStringLiteral("channel_id") }, s._room);
    s._name = firstOr(map,
        { QStringLiteral("speaker_name"), QStringLiteral("active_speaker_name"), QStringLiteral("name"), QStringLiteral("display_name") },
        s._name);
    s._requestId
        = firstOr(map, { QStringLiteral("request_id"), QStringLiteral("requestId"), QStringLiteral("floor_request_id") }, s._requestId);
    s._reasonCode = nonEmpty(wire::firstText(
        map, { QStringLiteral("reason_code"), QStringLiteral("reasonCode"), QStringLiteral("code"), QStringLiteral("denial_code") }));
    // A refusal in a map answer is about whoever holds the floor, not the user's own request; the
    // user's own name is not that holder's, so a refusal that names nobody names nobody.
    const bool refused = local && (s._status == PttFloorStatus::busy || s._status == PttFloorStatus::denied);
    // For example, a press answer with status "busy" and holder_priority 205 but no name ends as
    // busy with priority 205, no name and not local. The keys are looked up again because _name
    // may already hold the caller's value.
    if (refused
        && wire::firstText(map,
            { QStringLiteral("speaker_name"), QStringLiteral("active_speaker_name"), QStringLiteral("name"),
                QStringLiteral("display_name") })
               .isEmpty())
        s._name.reset();
    s._local = local && !refused;
    return s;
}

// An argument of none means leave the field alone, so this can replace a value but cannot clear
// one. It is also how _myPriority gets in, since fromPayload does not read it.
PttFloorControlState PttFloorControlState::copyWith(
    std::optional<qint64> holderPriority, std::optional<bool> local, std::optional<qint64> myPriority, std::optional<QString> name) const
{
    PttFloorControlState copy = *this;
    if (holderPriority)
        copy._holderPriority = holderPriority;
    if (local)
        copy._local = *local;
    if (myPriority)
        copy._myPriority = myPriority;
    if (name)
        copy._name = std::move(name);
    return copy;
}

bool PttFloorControlState::payloadMatchesRoom(const QVariant &payload, const QString &room)
{
    const auto named = roomFromPayload(payload);
    const QString wanted = room.trimmed();
    // A payload that names no room, or a blank wanted room, counts as a match; only two named
    // rooms that differ make this false.
    if (!named || wanted.isEmpty())
        return true;
    return named->trimmed() == wanted;
}

std::optional<QString> PttFloorControlState::roomFromPayload(const QVariant &payload)
{
    if (!wire::isMap(payload))
        return std::nullopt;
    return nonEmpty(
        wire::firstText(wire::asMap(payload), { QStringLiteral("room"), QStringLiteral("channel"), QStringLiteral("channel_id") }));
}

RankReason PttFloorControlState::outrankedBecause() const
{
    // The reason sent by the server wins; the comparison below is used only without one.
    if (_rankReason != RankReason::neither)
        return _rankReason;
    // Both priorities are needed, since a missing one taken as 0 would give a reason that nobody
    // stated.
    if (!_myPriority || !_holderPriority)
        return RankReason::neither;
    // With 203 for the user and 301 for the holder, this compares team 2, person 3 against team 3,
    // person 1.
    const auto [myTeam, myRank] = splitPriority(*_myPriority);
    const auto [holderTeam, holderRank] = splitPriority(*_holderPriority);
    return Rank::why(myTeam, myRank, holderTeam, holderRank);
}

// Equal states must have equal hashes, so a field may go into qHash only if it is compared here
// too.
bool PttFloorControlState::operator==(const PttFloorControlState &o) const
{
    return _status == o._status && _room == o._room && _name == o._name && _requestId == o._requestId && _reasonCode == o._reasonCode
        && _local == o._local && _holderPriority == o._holderPriority && _holderSocketId == o._holderSocketId
        && _myPriority == o._myPriority;
}

QString PttFloorControlState::toString() const
{
    QStringList parts { pttFloorStatusName(_status) };
    // Absent values are left out instead of printed empty, so a busy state with just a room and a
    // holder priority reads PttFloorControlState(busy, room=7, holder_priority=301).
    const auto add = [&parts](const char *label, const std::optional<QString> &value) {
        if (value)
            parts << QLatin1String(label) + QLatin1Char('=') + *value;
    };
    add("room", _room);
    add("name", _name);
    add("request", _requestId);
    add("reason", _reasonCode);
    add("holder", _holderSocketId);
    if (_holderPriority)
        parts << QStringLiteral("holder_priority=") + QString::number(*_holderPriority);
    if (_myPriority)
        parts << QStringLiteral("my_priority=") + QString::number(*_myPriority);
    if (_rankReason != RankReason::neither)
        parts << QStringLiteral("because=") + rankReasonName(_rankReason);
    if (_local)
        parts << QStringLiteral("local");
    return QStringLiteral("PttFloorControlState(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

namespace {
size_t hashOf(const std::optional<QString> &value, size_t seed)
{
    // The flag keeps an absent value apart from a present but empty one, which operator== also
    // treats as different.
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}
size_t hashOf(const std::optional<qint64> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}
} // namespace

size_t qHash(const PttFloorControlState &s, size_t seed)
{
    seed = qHashMulti(seed, int(s._status));
    // Each result seeds the next step, so the same text as room or as name leads to different
    // hashes.
    seed = hashOf(s._room, seed);
    seed = hashOf(s._name, seed);
    seed = hashOf(s._requestId, seed);
    seed = hashOf(s._reasonCode, seed);
    seed = qHashMulti(seed, s._local);
    seed = hashOf(s._holderPriority, seed);
    seed = hashOf(s._holderSocketId, seed);
    return hashOf(s._myPriority, seed);
}

} // namespace zelmor
