/*
 * Records app events in a queue per account scope and posts them to the server in batches. The
 * note methods lead to _note, which builds the event, queues it and starts sendWhatIsWaiting. That
 * method posts the waiting events together and removes those whose keys the server returns, so a
 * failed post leaves them for a later attempt. One flag keeps two sends of an instance from
 * overlapping. theyAreAt stores a place that _note can fall back on when no fresh position
 * arrives.
 */
#include "observability/reporting/coming_and_going.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/async/async.h"
#include "core/config/client_platform.h"
#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/network/offline_payload_queue.h"
#include "core/permissions/location_sharing.h"
#include "core/services/location/device_position.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include "build_settings.h"

#include <QJsonArray>

#include <cmath>

namespace zelmor {

namespace {

const QString kQueuePrefix = QStringLiteral("customer_coming_and_going_v1");

std::optional<QString> activeAccount(const SharedPrefsStorageService &prefs)
{
    // An id of blanks only counts as no account.
    const QString id = CustomerAccountScope::activeAccountId(prefs).value_or(QString()).trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

} // namespace

ComingAndGoing::ComingAndGoing(SharedPrefsStorageService &prefs, Clock &clock, std::shared_ptr<HttpClient> http)
    : _prefs(prefs)
    , _clock(clock)
    , _http(std::move(http))
{ }

ComingAndGoing &ComingAndGoing::of(SharedPrefsStorageService &prefs)
{
    // One store per process in the app. A test that opens another store gets an instance bound to
    // it; the old one is left alone, since a send of its own may still be under way.
    static ComingAndGoing *instance = nullptr;
    if (!instance || &instance->_prefs != &prefs)
        instance = new ComingAndGoing(prefs);
    return *instance;
}

// Events of different account scopes stay in separate queues. sendWhatIsWaiting also compares this
// key before and after a wait to notice a switch of account.
QString ComingAndGoing::storageKey() const
{
    return kQueuePrefix + QStringLiteral("::") + CustomerAccountScope::databaseScopeId(_prefs);
}

QCoro::Task<> ComingAndGoing::noteOpened()
{
    // Earlier kills are queued first, ahead of the opening that follows them.
    co_await pickUpWhatThePhoneNoted();
    co_await _note(QStringLiteral("opened"), std::nullopt, false);
}

QCoro::Task<> ComingAndGoing::noteLeaving()
{
    return _note(QStringLiteral("closed"), std::nullopt, false);
}

QCoro::Task<> ComingAndGoing::noteSignedOut()
{
    co_await _note(QStringLiteral("signed_out"), std::nullopt, true);
    watchForLeaving();
}

QCoro::Task<> ComingAndGoing::pickUpWhatThePhoneNoted()
{
    // The store reads through to its file, so what another component left there is seen.
    const QString noted = _prefs.getStringValue(sweptAwayKey).value_or(QString()).trimmed();
    if (noted.isEmpty())
        co_return;
    // Removed before the events are queued: an interruption in between loses them instead of
    // noting them again at the next start.
    co_await _prefs.removeKey(sweptAwayKey);
    // The text is a comma-separated list of milliseconds since the epoch. From "1700000000000,x,0"
    // one event results; the piece that is no number and the zero are skipped.
    for (const QString &piece : noted.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 ms = piece.trimmed().toLongLong(&ok);
        if (ok && ms > 0)
            co_await _note(QStringLiteral("killed"), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), false);
    }
}

QCoro::Task<QString> ComingAndGoing::_installId()
{
    const QString stored = _prefs.getStringValue(installKey).value_or(QString()).trimmed();
    if (!stored.isEmpty())
        co_return stored;
    // Built from the clock's milliseconds times 1000 in base 36, then stored so that later calls
    // find the same id.
    const QString made = QString::number(_clock.nowUtc().toMSecsSinceEpoch() * 1000, 36);
    co_await _prefs.setStringValue(installKey, made);
    co_return made;
}

QCoro::Task<> ComingAndGoing::_note(QString kind, std::optional<QDateTime> moment, bool waitForSend)
{
    const QDateTime at = moment.value_or(_clock.nowUtc()).toUTC();
    const auto account = activeAccount(_prefs);
    if (!account)
        co_return;
    // The queue of the account this happened to, read before anything is awaited.
    const QString queueKey = storageKey();

    QJsonObject event { { QStringLiteral("kind"), kind } };
    // The key has the form install:kind:seconds, for example "abc:opened:1700000000". Two events
    // of one kind within the same second therefore share a key, and the later one is dropped below
    // while the first still waits. The event's own time keeps its milliseconds.
    const QString key = co_await _installId() + QLatin1Char(':') + kind + QLatin1Char(':') + QString::number(at.toSecsSinceEpoch());
    event.insert(QStringLiteral("event_key"), key);
    event.insert(QStringLiteral("happened_at"), at.toMSecsSinceEpoch());
    event.insert(QStringLiteral("device_kind"), WhatKindOfDevice::guessedNow());
    event.insert(QStringLiteral("platform"), ClientPlatform::customerPlatform());
    event.insert(QStringLiteral("app_version"), QString::fromUtf8(build::appVersion));

    // A place only while positions may be kept: the stored one as much as a fresh one.
    const auto permission = co_await currentLocationPermissionState();
    if (channelLocationDecision(_prefs, permission, false, _clock.now()).allowed) {
        std::optional<DevicePosition> position;
        try {
            // The wait is bounded, so a slow position source delays the event by about 600 ms at
            // most. A timeout or an error just leads to the stored place.
            position = co_await withTimeout(
                DevicePositionSource::instance().lastKnown(), positionWaitMs, _clock, QStringLiteral("last known position"));
        } catch (...) {
            position.reset();
        }
        if (position) {
            event.insert(QStringLiteral("lat"), position->latitude);
            event.insert(QStringLiteral("lng"), position->longitude);
            // Rounded to whole metres, 12.6 becoming 13; an accuracy of zero or less is left out.
            if (position->accuracyM > 0)
                event.insert(QStringLiteral("accuracy_m"), qint64(std::llround(position->accuracyM)));
        } else {
            // The stored place goes out without an accuracy and without the time it was noted.
            const Place place = lastKnownPlace(_prefs);
            if (place.latitude && place.longitude) {
                event.insert(QStringLiteral("lat"), *place.latitude);
                event.insert(QStringLiteral("lng"), *place.longitude);
            }
        }
    }

    // Opened with the key read before the first wait, so an account switch since then cannot move
    // the event into another account's queue.
    OfflinePayloadQueue queue(_prefs, std::make_shared<Cli001OfflinePayloadGuard>(), queueKey, queueCapacity);
    for (const OfflinePayloadQueueItem &item : queue.pending(*account, _clock.nowUtc()))
        if (item.idempotencyKey == key)
            co_return;
    try {
        co_await queue.enqueue(*account, at, presenceEventsPath, OfflinePayloadKind::presence, event, key, eventLifetimeMs);
    } catch (const std::exception &) {
        // A refused event is dropped; the app goes on.
    }
    // Signing out waits for the send because it needs the session token; the other events do not
    // hold up their caller.
    if (waitForSend)
        co_await sendWhatIsWaiting();
    else
        startDetached(sendWhatIsWaiting(), QStringLiteral("ComingAndGoing.send"));
}

QCoro::Task<int> ComingAndGoing::sendWhatIsWaiting()
{
    // A call during a running send returns 0 at once and does not wait for that send.
    if (_sending)
        co_return 0;
    _sending = true;
    // Clears the flag on each way out, early returns and exceptions included; a flag left set
    // would block later sends of this instance.
    struct Clear
    {
        bool &flag;
        ~Clear() { flag = false; }
    } clear { _sending };

    const auto account = activeAccount(_prefs);
    if (!account)
        co_return 0;
    const QString queueKey = storageKey();
    const auto token = co_await CustomerApiClient::instance().token(_prefs);
    // An account switched meanwhile: this token is not the one of these events.
    if (!token || storageKey() != queueKey)
        co_return 0;
    OfflinePayloadQueue queue(_prefs, std::make_shared<Cli001OfflinePayloadGuard>(), queueKey, queueCapacity);
    QList<OfflinePayloadQueueItem> items;
    for (const OfflinePayloadQueueItem &item : queue.pending(*account, _clock.nowUtc()))
        if (item.endpointPath == presenceEventsPath)
            items.append(item);
    if (items.isEmpty())
        co_return 0;

    QJsonArray events;
    for (const OfflinePayloadQueueItem &item : items)
        events.append(item.payload);
    const QVariant body = QJsonObject { { QStringLiteral("session_token"), *token }, { QStringLiteral("events"), events } }.toVariantMap();
    const QVariantMap noQuery;
    std::shared_ptr<HttpClient> http = _http ? _http : CustomerApiClient::instance().clientFor(_prefs);
    QVariant accepted;
    try {
        const HttpResponse response = co_await http->post(presenceEventsPath, body, noQuery);
        accepted = response.data.toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("accepted"));
    } catch (const std::exception &) {
        // Nothing has been removed yet, so the whole batch stays queued.
        co_return 0;
    }
    // Without a list of accepted keys nothing counts as accepted, even if the request itself
    // succeeded.
    if (accepted.typeId() != QMetaType::QVariantList)
        co_return 0;
    QSet<QString> keys;
    for (const QVariant &entry : accepted.toList())
        keys.insert(variantText(entry).value_or(QString()));
    int removed = 0;
    // Matched by key, not by position. If events k1, k2 and k3 were sent and the server lists k1
    // and k3, those two go, k2 stays and the answer is 2.
    for (const OfflinePayloadQueueItem &item : items) {
        if (keys.contains(item.payload.value(QStringLiteral("event_key")).toString())) {
            co_await queue.remove(item.id);
            ++removed;
        }
    }
    co_return removed;
}

QCoro::Task<> ComingAndGoing::theyAreAt(double latitude, double longitude)
{
    co_await _prefs.setDoubleValue(lastLatKey, latitude);
    co_await _prefs.setDoubleValue(lastLngKey, longitude);
    co_await _prefs.setStringValue(lastPlaceAtKey, toIsoUtc(_clock.nowUtc()));
}

ComingAndGoing::Place ComingAndGoing::lastKnownPlace(const SharedPrefsStorageService &prefs)
{
    const double latitude = prefs.getDoubleValue(lastLatKey, 0.0);
    const double longitude = prefs.getDoubleValue(lastLngKey, 0.0);
    // A missing coordinate reads as 0.0, so only the pair 0,0 means nothing stored. A single zero
    // is valid: latitude 0 with longitude 32.5 is kept.
    if (latitude == 0.0 && longitude == 0.0)
        return {};
    Place place;
    place.latitude = latitude;
    place.longitude = longitude;
    // A missing or unreadable time leaves this field empty while the coordinates still count.
    if (const auto at = parseIsoDateTime(prefs.getStringValue(lastPlaceAtKey)))
        place.at = at->toUTC();
    return place;
}

} // namespace zelmor
