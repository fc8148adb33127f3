/*
 * Turns a raw socket payload into a LiveEvent, maps that event to the change listeners act on, and
 * decides whether an event is new enough to apply. The parse and the mapping are stateless, while
 * LiveEventGate remembers recent event ids and the last sequence number between calls. An event is
 * meant to be parsed first, then put to the gate, then mapped. After an accepted event the caller
 * has to look at missed(), because the gate accepts the event that reveals a gap too.
 */
#include "core/live_state/live_state_events.h"

#include "core/helper/variant_kinds.h"

#include <QJsonObject>

namespace zelmor {

namespace {

// Null, missing and blank values all become none, so callers have one absent case to test: " 12 "
// gives "12" and "  " gives none.
std::optional<QString> trimmedOrNone(const QVariant &value)
{
    const QString text = value.isNull() ? QString() : value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The channel named inside the data wins over the one on the envelope, which serves as the
// fallback when the data has none or a blank one.
std::optional<QString> dataChannelOr(const LiveEvent &event)
{
    if (auto fromData = trimmedOrNone(event.data.value(QStringLiteral("channel_id"))))
        return fromData;
    return event.channelId;
}

} // namespace

std::optional<LiveEvent> tryParseLiveEvent(const QString &eventName, const QJsonValue &payload)
{
    if (!LiveStateFeed::eventNames.contains(eventName) || !payload.isObject())
        return std::nullopt;
    const QVariantMap envelope = payload.toObject().toVariantMap();
    LiveEvent event;
    event.eventName = eventName;
    const QVariant id = envelope.value(QStringLiteral("event_id"));
    event.eventId = id.isNull() ? QString() : id.toString();
    const QVariant sequence = envelope.value(QStringLiteral("sequence"));
    if (isIntegerType(sequence))
        event.sequence = sequence.toLongLong();
    event.accountId = trimmedOrNone(envelope.value(QStringLiteral("account_id")));
    event.channelId = trimmedOrNone(envelope.value(QStringLiteral("channel_id")));
    const QVariant data = envelope.value(QStringLiteral("data"));
    // Data that is not an object leaves the map empty, so later lookups such as "operation" find
    // nothing and the event itself is still kept.
    if (data.typeId() == QMetaType::QVariantMap)
        event.data = data.toMap();
    return event;
}

QString liveEventOperation(const LiveEvent &event)
{
    const QVariant operation = event.data.value(QStringLiteral("operation"));
    return operation.isNull() ? QString() : operation.toString();
}

std::optional<LiveStateChange> liveStateChangeOf(const LiveEvent &event)
{
    const QString &name = event.eventName;
    const QString operation = liveEventOperation(event);
    auto withChannel = [&](LiveStateAction action) { return LiveStateChange { action, event, dataChannelOr(event) }; };
    auto plain = [&](LiveStateAction action) { return LiveStateChange { action, event, std::nullopt }; };
    if (name == QLatin1String("live:membership-changed")) {
        if (operation == QLatin1String("added"))
            return withChannel(LiveStateAction::channelGained);
        if (operation == QLatin1String("removed"))
            return withChannel(LiveStateAction::channelLost);
        if (operation == QLatin1String("role_changed"))
            return withChannel(LiveStateAction::channelUpdated);
        // An unknown or absent operation does not tell what happened to the membership, so
        // listeners are told to reload instead of being given a guess.
        return plain(LiveStateAction::refillNeeded);
    }
    if (name == QLatin1String("live:channel-changed")) {
        // Any operation other than these two, an empty one included, counts as an update of a
        // channel that still exists.
        const bool gone = operation == QLatin1String("deleted") || operation == QLatin1String("disabled");
        return withChannel(gone ? LiveStateAction::channelLost : LiveStateAction::channelUpdated);
    }
    if (name == QLatin1String("live:account-changed"))
        return plain(LiveStateAction::accountUpdated);
    if (name == QLatin1String("live:members-changed"))
        return withChannel(LiveStateAction::membersUpdated);
    if (name == QLatin1String("live:message"))
        return withChannel(LiveStateAction::messageArrived);
    if (name == QLatin1String("live:message-read"))
        return withChannel(LiveStateAction::readStateMoved);
    if (name == QLatin1String("live:resync-required"))
        return plain(LiveStateAction::refillNeeded);
    if (name == QLatin1String("live:alert"))
        return withChannel(LiveStateAction::alertRaised);
    if (name == QLatin1String("live:channel-invite"))
        return withChannel(LiveStateAction::channelInviteMoved);
    if (name == QLatin1String("live:prepared-messages-changed"))
        return plain(LiveStateAction::preparedMessagesMoved);
    if (name == QLatin1String("live:group-chats-changed"))
        return plain(LiveStateAction::groupChatsMoved);
    return std::nullopt;
}

QString liveStateActionName(LiveStateAction action)
{
    // Indexed by the enum's value, so the order must match LiveStateAction and a new value needs
    // its name at the same position: refillNeeded is 7 and finds names[7].
    static const char *const names[]
        = { "channelGained", "channelLost", "channelUpdated", "accountUpdated", "membersUpdated", "messageArrived", "readStateMoved",
              "refillNeeded", "alertRaised", "channelInviteMoved", "preparedMessagesMoved", "groupChatsMoved" };
    return QStringLiteral("LiveStateAction.") + QLatin1String(names[static_cast<int>(action)]);
}

bool LiveEventGate::shouldApply(const LiveEvent &event)
{
    // Tested before the sequence, so a repeated id changes nothing in the gate.
    if (!event.eventId.isEmpty() && _recent.contains(event.eventId))
        return false;
    if (event.sequence) {
        const qint64 sequence = *event.sequence;
        if (sequence <= _lastSequence)
            return false;
        // The first number after a start never counts as a gap.
        if (_lastSequence > 0 && sequence > _lastSequence + 1)
            _missed = true;
        _lastSequence = sequence;
    }
    // Without an id there is nothing to remember; such an event is judged by its sequence alone,
    // and passes when it has none.
    if (event.eventId.isEmpty())
        return true;
    _recent.append(event.eventId);
    // The oldest id goes first: the 201st accepted id pushes out the first.
    while (_recent.size() > capacity)
        _recent.removeFirst();
    return true;
}

void LiveEventGate::reset()
{
    _recent.clear();
    _lastSequence = 0;
    _missed = false;
}

} // namespace zelmor
