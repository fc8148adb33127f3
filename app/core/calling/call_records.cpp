/*
 * Turns the server's JSON for calls, call history rows and history pages into plain value types,
 * and a call back into JSON. The readers go through the small helpers at the top, which take
 * absent or null as the default but throw FormatError for a number or list field of another kind.
 * Nothing here catches that error, so one bad field in a participant, peer or row loses the whole
 * call or page. The other functions only derive answers from fields already read.
 */
#include "core/calling/call_records.h"

#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace zelmor {

namespace {

// Absent or null: the default. A number: truncated (clamped to 64 bits). Anything else fails the
// whole record.
qint64 integer(const QJsonObject &json, const QString &key, qint64 fallback = 0)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        throw FormatError(key + QStringLiteral(" is not a number"));
    // Truncation goes towards zero: 12.9 becomes 12 and -3.7 becomes -3.
    const double number = std::trunc(value.toDouble());
    // Slightly below 2^63, which is about 9.223e18. Converting a double outside the range of
    // qint64 is undefined, so anything from this bound on is clamped before the cast.
    constexpr double top = 9.2e18;
    if (number >= top)
        return std::numeric_limits<qint64>::max();
    if (number <= -top)
        return std::numeric_limits<qint64>::min();
    return qint64(number);
}

std::optional<qint64> optionalInteger(const QJsonObject &json, const QString &key)
{
    // Keeps an absent value apart from a real 0, which integer() alone would merge through its
    // fallback. A value of the wrong kind still throws.
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return integer(json, key);
}

QString text(const QJsonObject &json, const QString &key, const QString &fallback = {})
{
    return jsonValueText(json.value(key)).value_or(fallback);
}

bool trueOnly(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    // Only a JSON true counts. A 1 or the text "true" reads as false and, unlike a wrong integer
    // field, does not fail the record.
    return value.isBool() && value.toBool();
}

// Absent or null: empty. Not a list: the record fails. Entries that are not objects are skipped.
QList<QJsonObject> objects(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw FormatError(key + QStringLiteral(" is not a list"));
    QList<QJsonObject> out;
    for (const QJsonValue &entry : value.toArray())
        if (entry.isObject())
            out.append(entry.toObject());
    return out;
}

} // namespace

QString callParticipantStateName(CallParticipantState state)
{
    switch (state) {
    case CallParticipantState::joined:
        return QStringLiteral("joined");
    case CallParticipantState::ringing:
        return QStringLiteral("ringing");
    case CallParticipantState::declined:
        return QStringLiteral("declined");
    case CallParticipantState::missed:
        return QStringLiteral("missed");
    case CallParticipantState::left:
        break;
    }
    return QStringLiteral("left");
}

CallParticipantState callParticipantStateFromWire(const QString &word)
{
    // Compares with the names that callParticipantStateName writes, so the two directions cannot
    // drift apart. A state added to the enum needs a case there and an entry in this list, or its
    // word is read as left. The match is exact, case included.
    for (const auto state :
        { CallParticipantState::joined, CallParticipantState::ringing, CallParticipantState::declined, CallParticipantState::missed })
        if (word == callParticipantStateName(state))
            return state;
    return CallParticipantState::left;
}

CallParticipant CallParticipant::fromJson(const QJsonObject &json)
{
    CallParticipant p;
    p.userId = integer(json, QStringLiteral("user_id"));
    // The member's own initial value is passed as the fallback, so the default name is kept in one
    // place, the struct.
    p.name = text(json, QStringLiteral("name"), p.name);
    p.hasAvatar = trueOnly(json, QStringLiteral("has_avatar"));
    p.state = callParticipantStateFromWire(text(json, QStringLiteral("state")));
    p.isHost = trueOnly(json, QStringLiteral("is_host"));
    p.isSelf = trueOnly(json, QStringLiteral("is_self"));
    return p;
}

QJsonObject CallParticipant::toJson() const
{
    return { { QStringLiteral("user_id"), userId }, { QStringLiteral("name"), name }, { QStringLiteral("has_avatar"), hasAvatar },
        { QStringLiteral("state"), callParticipantStateName(state) }, { QStringLiteral("is_host"), isHost },
        { QStringLiteral("is_self"), isSelf } };
}

std::optional<CallState> CallState::fromJson(const QJsonValue &value)
{
    // A value that is no object gives none without an error, while an object with a bad integer or
    // list field throws. Callers have to expect both.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject json = value.toObject();
    CallState call;
    call.callId = text(json, QStringLiteral("call_id"));
    call.status = text(json, QStringLiteral("status"));
    call.outgoing = trueOnly(json, QStringLiteral("outgoing"));
    call.peerId = integer(json, QStringLiteral("peer_id"));
    call.peerName = text(json, QStringLiteral("peer_name"), call.peerName);
    call.peerHasAvatar = trueOnly(json, QStringLiteral("peer_has_avatar"));
    call.rtcRoom = text(json, QStringLiteral("rtc_room"));
    call.isGroup = trueOnly(json, QStringLiteral("is_group"));
    for (const QJsonObject &entry : objects(json, QStringLiteral("participants")))
        call.participants.append(CallParticipant::fromJson(entry));
    // Counted after the participants are read, because it is the fallback for on_call_count. With
    // three rows of which two are joined, an absent or null count gives 2, while a sent count of 5
    // stays 5.
    qint64 joined = 0;
    for (const CallParticipant &p : std::as_const(call.participants))
        joined += p.state == CallParticipantState::joined ? 1 : 0;
    call.onCallCount = integer(json, QStringLiteral("on_call_count"), joined);
    const QJsonValue link = json.value(QStringLiteral("peer_link"));
    // Anything but a text leaves peerLink empty, so an unreported link stays distinct from a
    // reported one.
    if (link.isString())
        call.peerLink = linkQualityFromWire(link.toString().trimmed());
    call.peerReconnecting = trueOnly(json, QStringLiteral("peer_reconnecting"));
    call.declineReason = text(json, QStringLiteral("decline_reason"));
    call.peerRank = integer(json, QStringLiteral("peer_rank"));
    call.peerTeamRank = integer(json, QStringLiteral("peer_team_rank"));
    return call;
}

QJsonObject CallState::toJson() const
{
    QJsonArray people;
    for (const CallParticipant &p : participants)
        people.append(p.toJson());
    // Uses the keys that fromJson reads, so the result can be read back, with the three omitted
    // fields at their defaults.
    return { { QStringLiteral("call_id"), callId }, { QStringLiteral("status"), status }, { QStringLiteral("outgoing"), outgoing },
        { QStringLiteral("peer_id"), peerId }, { QStringLiteral("peer_name"), peerName },
        { QStringLiteral("peer_has_avatar"), peerHasAvatar }, { QStringLiteral("peer_rank"), peerRank },
        { QStringLiteral("peer_team_rank"), peerTeamRank }, { QStringLiteral("rtc_room"), rtcRoom },
        { QStringLiteral("is_group"), isGroup }, { QStringLiteral("on_call_count"), onCallCount },
        { QStringLiteral("participants"), people } };
}

bool CallState::isOver() const
{
    // Matched exactly, so a status outside this list, an empty one included, does not count as
    // over. Such a call may be neither ringing, answered nor over. The list is built once, on
    // first use.
    static const QStringList over { QStringLiteral("ended"), QStringLiteral("rejected"), QStringLiteral("declined"),
        QStringLiteral("dropped"), QStringLiteral("missed"), QStringLiteral("cancelled") };
    return over.contains(status);
}

int CallState::ringingCount() const
{
    int count = 0;
    for (const CallParticipant &p : participants)
        count += p.state == CallParticipantState::ringing ? 1 : 0;
    return count;
}

bool CallState::anybodyElseIsOn() const
{
    // The user's own row is joined from the start on a call placed here: it is nobody else.
    for (const CallParticipant &p : participants)
        if (p.state == CallParticipantState::joined && !p.isSelf)
            return true;
    return false;
}

bool CallState::waitingForTheFirst() const
{
    // With the user's own row joined and two others ringing this is true. It turns false as soon
    // as another one joins, and also when nobody rings any longer, for example after both
    // declined.
    return isGroup && !anybodyElseIsOn() && ringingCount() > 0;
}

CallOutcome parseCallOutcome(const QString &outcome, bool outgoing)
{
    // The two words lead to the same outcome, whatever the direction of the call. Direction
    // matters only for "declined" below.
    if (outcome == QLatin1String("answered") || outcome == QLatin1String("completed"))
        return CallOutcome::completed;
    if (outcome == QLatin1String("declined"))
        return outgoing ? CallOutcome::declined : CallOutcome::rejected;
    if (outcome == QLatin1String("rejected"))
        return CallOutcome::rejected;
    if (outcome == QLatin1String("cancelled"))
        return CallOutcome::cancelled;
    if (outcome == QLatin1String("no_answer"))
        return CallOutcome::noAnswer;
    if (outcome == QLatin1String("missed"))
        return CallOutcome::missed;
    // Any other word, an empty one included, counts as failed, so an outcome the server adds later
    // shows as failed until it gets a branch here.
    return CallOutcome::failed;
}

CallLogPeer CallLogPeer::fromJson(const QJsonObject &json)
{
    CallLogPeer peer;
    peer.userId = integer(json, QStringLiteral("user_id"));
    peer.name = text(json, QStringLiteral("name"), peer.name);
    peer.answered = trueOnly(json, QStringLiteral("answered"));
    return peer;
}

CallLogEntry CallLogEntry::fromJson(const QJsonObject &json)
{
    CallLogEntry row;
    row.callId = text(json, QStringLiteral("call_id"));
    row.kind = text(json, QStringLiteral("kind"), row.kind);
    row.peerId = integer(json, QStringLiteral("peer_id"));
    row.peerName = text(json, QStringLiteral("peer_name"), row.peerName);
    row.peerHasAvatar = trueOnly(json, QStringLiteral("peer_has_avatar"));
    row.outgoing = trueOnly(json, QStringLiteral("outgoing"));
    row.outcome = text(json, QStringLiteral("outcome"));
    row.answered = trueOnly(json, QStringLiteral("answered"));
    row.durationSeconds = integer(json, QStringLiteral("duration_seconds"));
    for (const QJsonObject &entry : objects(json, QStringLiteral("peers")))
        row.peers.append(CallLogPeer::fromJson(entry));
    // Falls back to the number of peers read, so the peers must come first. A sent count wins even
    // when it differs: 8 with three listed peers stays 8.
    row.peerCount = integer(json, QStringLiteral("peer_count"), row.peers.size());
    row.declineReason = text(json, QStringLiteral("decline_reason"));
    // An empty text leaves ago unset, so a caller need only test whether it has a value.
    if (const QString ago = text(json, QStringLiteral("ago")); !ago.isEmpty())
        row.ago = ago;
    // A time that cannot be parsed leaves the row without one instead of failing it.
    if (const auto at = parseIsoDateTime(jsonValueText(json.value(QStringLiteral("at")))))
        row.at = at->toLocalTime();
    return row;
}

QList<qint64> CallLogEntry::callablePeerIds() const
{
    QList<qint64> ids;
    // A group row ignores peerId and a direct row ignores peers. Group peers with ids 7, 0 and 9
    // give 7 and 9, in the order received. Repeated ids are not merged.
    if (isGroup()) {
        for (const CallLogPeer &peer : peers)
            if (peer.userId > 0)
                ids.append(peer.userId);
    } else if (peerId >= 1) {
        ids.append(peerId);
    }
    return ids;
}

CallHistoryPage CallHistoryPage::fromData(const QJsonValue &data)
{
    const QJsonObject json = data.toObject();
    // Checked before objects() is called, which would throw for a calls value that is not a list;
    // here that gives the empty page instead. toObject() on another kind of value yields an empty
    // object, so reading it above the check does no harm.
    if (!data.isObject() || !json.value(QStringLiteral("calls")).isArray())
        return empty();
    CallHistoryPage page;
    // Entries that are not objects are skipped, but an object with a bad field throws and takes
    // the rows already read with it.
    for (const QJsonObject &entry : objects(json, QStringLiteral("calls")))
        page.calls.append(CallLogEntry::fromJson(entry));
    page.nextBeforeId = optionalInteger(json, QStringLiteral("next_before_id"));
    page.hasMore = trueOnly(json, QStringLiteral("has_more"));
    return page;
}

const CallHistoryPage &CallHistoryPage::empty()
{
    static const CallHistoryPage page;
    return page;
}

} // namespace zelmor
