/*
 * Takes live events from the sockets, drops repeats and stale ones, and publishes what remains as
 * queued changes. handle() parses the event, sends alerts down a path of their own, and puts the
 * others through the gate, which is first matched to the signed-in account. A gap in the sequence
 * becomes a request to reload in place of the event's own change. Picture and profile news goes to
 * the neighbours directly, before the change is queued.
 */
#include "core/live_state/live_state_service.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/helper/errors/errors.h"
#include "core/helper/variant_kinds.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {
// Accepts an id sent as a number or as text: "42" gives 42, while a missing or unreadable value
// gives 0, which stands for nobody.
qint64 integerOf(const QVariant &value)
{
    if (isIntegerType(value))
        return value.toLongLong();
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}
} // namespace

LiveProfileNeighbours::~LiveProfileNeighbours() = default;

LiveStateService::LiveStateService(std::shared_ptr<LiveProfileNeighbours> profile, const SharedPrefsStorageService *prefs, QObject *parent)
    : LiveStateFeed(parent)
    , _profile(std::move(profile))
    , _prefs(prefs)
{
    if (!_profile)
        throw ArgumentError(QStringLiteral("The live state service needs its profile neighbours."), {}, QStringLiteral("profile"));
}

bool LiveStateService::handle(const QString &eventName, const QJsonValue &payload)
{
    const auto event = tryParseLiveEvent(eventName, payload);
    if (!event)
        return false;
    if (event->eventName == QLatin1String("live:alert")) {
        // Alerts never pass the gate and never move the sequence.
        if (!firstTimeSeeingAlert(*event))
            return false;
        // The mapping has a branch for this name that always returns a change, so the dereference
        // holds.
        publish(*liveStateChangeOf(*event));
        return true;
    }
    // Has to come before the gate: a new account may start at a low number, which the old
    // account's last sequence would make look stale.
    followTheAccount();
    if (!_gate.shouldApply(*event))
        return false;
    if (_gate.missed()) {
        // The event that revealed the gap is not applied: listeners reload instead.
        _gate.clearMissed();
        publish(LiveStateChange { LiveStateAction::refillNeeded, *event, std::nullopt });
        return true;
    }
    auto change = liveStateChangeOf(*event);
    if (!change)
        return false;
    somebodyMayHaveANewPicture(*event);
    if (event->eventName == QLatin1String("live:account-changed"))
        _profile->ownProfileChanged();
    publish(std::move(*change));
    return true;
}

// Made by the client, so it has no event id or sequence and goes past the gate without moving it.
void LiveStateService::refillNeeded(const QString &reason)
{
    LiveEvent event;
    event.eventName = QStringLiteral("live:resync-required");
    event.data.insert(QStringLiteral("reason"), reason);
    publish(LiveStateChange { LiveStateAction::refillNeeded, event, std::nullopt });
}

void LiveStateService::resetGate()
{
    _gate.reset();
    // With no scope on record, the next event just notes its account and causes no second reset.
    _gateScope.reset();
}

void LiveStateService::followTheAccount()
{
    // Without a readable store the account is unknown, so the gate carries on with the numbers it
    // has.
    if (!_prefs || !_prefs->isInitialised())
        return;
    const QString scope = CustomerAccountScope::activeScopeId(*_prefs).value_or(QString());
    // The first scope seen is only recorded; a reset needs an earlier one that differs. Being
    // signed out counts as the scope "".
    if (_gateScope && scope != *_gateScope) {
        // Another server or account: its sequence numbers have nothing to do with the last ones.
        _gate.reset();
    }
    _gateScope = scope;
}

void LiveStateService::publish(LiveStateChange change)
{
    // Listeners hear it after handle() returned, in publication order.
    QMetaObject::invokeMethod(
        this, [this, change = std::move(change)] { Q_EMIT changes(change); }, Qt::QueuedConnection);
}

// Keys an alert by its wake_id, or by the event id when wake_id is missing or null. Two events
// with different ids but the same wake_id therefore count as one alert. An alert whose key is
// blank cannot be recognised again and is let through.
bool LiveStateService::firstTimeSeeingAlert(const LiveEvent &event)
{
    const QVariant wakeId = event.data.value(QStringLiteral("wake_id"));
    const QString key = (event.data.contains(QStringLiteral("wake_id")) && !wakeId.isNull() ? wakeId.toString() : event.eventId).trimmed();
    if (key.isEmpty())
        return true;
    if (_seenAlerts.contains(key))
        return false;
    _seenAlerts.append(key);
    while (_seenAlerts.size() > alertKeyCapacity)
        _seenAlerts.removeFirst();
    return true;
}

void LiveStateService::somebodyMayHaveANewPicture(const LiveEvent &event)
{
    const QString operation = liveEventOperation(event);
    if (event.eventName == QLatin1String("live:account-changed")) {
        bool picture = operation == QLatin1String("avatar") || operation == QLatin1String("bio");
        const QVariant changed = event.data.value(QStringLiteral("changed"));
        // The list can name several changed things; one "picture" entry is enough, whatever the
        // operation says.
        if (isList(changed)) {
            for (const QVariant &entry : changed.toList())
                picture = picture || entry.toString() == QLatin1String("picture");
        }
        if (picture)
            _profile->ownPictureChanged();
    } else if (event.eventName == QLatin1String("live:members-changed") && operation == QLatin1String("avatar")) {
        _profile->somebodyChangedTheirPicture(integerOf(event.data.value(QStringLiteral("user_id"))));
    }
}

} // namespace zelmor
