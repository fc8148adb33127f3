/*
 * Keeps payloads for later replay as a string list in the preferences, one compact JSON object per
 * item. enqueue checks and stamps an item before appending it, pending picks what one account may
 * still replay, and the remaining methods drop items or count attempts. No list is held in memory:
 * each change reads the stored list, edits that copy and writes it back whole.
 */
#include "core/network/offline_payload_queue.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

namespace zelmor {

namespace {

// Indexed by the enum's integer value, so the order must match OfflinePayloadKind. The names are
// also what is stored: after a rename, older items of that kind would read back as report.
const char *const kindNames[] = { "report", "telemetry", "sosEvent", "presence", "auditAction", "locationObservation" };

QString requiredText(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    const QString text = jsonScalarText(value).trimmed();
    // Blank text counts as missing, and callers get the trimmed form.
    if (text.isEmpty())
        throw FormatError(QString::fromLatin1(key) + QStringLiteral(" is required."));
    return text;
}

QDateTime requiredTime(const QJsonObject &json, const char *key)
{
    const auto time = parseIsoDateTime(requiredText(json, key));
    if (!time)
        throw FormatError(QString::fromLatin1(key) + QStringLiteral(" is not a date-time."));
    return *time;
}

int attemptsOf(const QJsonValue &value)
{
    // A number or a decimal text is cut to a whole count, so "2.9" gives 2. Anything else gives 0,
    // so a damaged counter does not cost the whole item.
    if (value.isDouble())
        return int(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const double n = value.toString().trimmed().toDouble(&ok);
        return ok ? int(n) : 0;
    }
    return 0;
}

// Microseconds since the epoch (the clock's resolution is the millisecond).
QString micros(const QDateTime &at)
{
    return QString::number(at.toMSecsSinceEpoch() * 1000);
}

// Oldest first, but an SOS record only makes way for a newer SOS record: a full queue drops the
// oldest other item, and when nothing else is left an arriving item of another kind is the one
// dropped.
void trimToCapacity(QList<OfflinePayloadQueueItem> &items, int capacity)
{
    while (items.size() > capacity) {
        // The first match is the oldest because enqueue appends at the end. With capacity 2, two
        // SOS records and an arriving report, the report itself is the match and goes.
        const auto other = std::find_if(
            items.begin(), items.end(), [](const OfflinePayloadQueueItem &item) { return item.kind != OfflinePayloadKind::sosEvent; });
        items.erase(other != items.end() ? other : items.begin());
    }
}

void dropItem(QList<OfflinePayloadQueueItem> &items, const QString &id)
{
    items.removeIf([&id](const OfflinePayloadQueueItem &item) { return item.id == id; });
}

} // namespace

QString offlinePayloadKindName(OfflinePayloadKind kind)
{
    return QString::fromLatin1(kindNames[int(kind)]);
}

OfflinePayloadKind offlinePayloadKindFromName(const QString &name)
{
    for (int i = 0; i < int(std::size(kindNames)); ++i) {
        if (name == QLatin1String(kindNames[i]))
            return OfflinePayloadKind(i);
    }
    // An unknown name becomes a report, so the item stays readable.
    return OfflinePayloadKind::report;
}

bool OfflinePayloadQueueItem::canReplayFor(const QString &accountId, const QDateTime &now) const
{
    const QString account = accountId.trimmed();
    // The expiry is exclusive: an item that expires exactly at now is no longer replayed.
    return !account.isEmpty() && activeAccountIdAtEnqueue == account && expiresAt.toUTC() > now.toUTC();
}

QJsonObject OfflinePayloadQueueItem::toJson() const
{
    return {
        { QStringLiteral("id"), id },
        { QStringLiteral("kind"), offlinePayloadKindName(kind) },
        { QStringLiteral("endpoint_path"), endpointPath },
        { QStringLiteral("payload"), payload },
        { QStringLiteral("created_at"), toIsoUtc(createdAt) },
        { QStringLiteral("idempotency_key"), idempotencyKey },
        { QStringLiteral("expires_at"), toIsoUtc(expiresAt) },
        { QStringLiteral("active_account_id_at_enqueue"), activeAccountIdAtEnqueue },
        { QStringLiteral("attempts"), attempts },
    };
}

OfflinePayloadQueueItem OfflinePayloadQueueItem::fromJson(const QJsonObject &json)
{
    OfflinePayloadQueueItem item;
    // The fields read through requiredText and requiredTime throw FormatError when missing or
    // blank, which makes readAll skip the item. Kind, payload and attempts fall back to defaults
    // instead.
    item.id = requiredText(json, "id");
    item.endpointPath = requiredText(json, "endpoint_path");
    item.createdAt = requiredTime(json, "created_at");
    item.idempotencyKey = requiredText(json, "idempotency_key");
    item.expiresAt = requiredTime(json, "expires_at");
    item.activeAccountIdAtEnqueue = requiredText(json, "active_account_id_at_enqueue");
    item.kind = offlinePayloadKindFromName(json.value(QLatin1String("kind")).toString());
    const QJsonValue payload = json.value(QLatin1String("payload"));
    item.payload = payload.isObject() ? payload.toObject() : QJsonObject();
    item.attempts = attemptsOf(json.value(QLatin1String("attempts")));
    return item;
}

OfflinePayloadQueue::OfflinePayloadQueue(
    SharedPrefsStorageService &prefs, std::shared_ptr<const OfflinePayloadGuard> guard, QString storageKey, int capacity)
    : _prefs(prefs)
    , _guard(std::move(guard))
    , _storageKey(std::move(storageKey))
    , _capacity(capacity)
{ }

QString OfflinePayloadQueue::storageKey() const
{
    // A key given to the constructor is used untrimmed. Otherwise the key is worked out at each
    // call, so reads and writes follow the scope the preferences yield at that moment.
    if (!_storageKey.trimmed().isEmpty())
        return _storageKey;
    return QString::fromLatin1(defaultKeyPrefix) + QStringLiteral("::") + CustomerAccountScope::databaseScopeId(_prefs);
}

QList<OfflinePayloadQueueItem> OfflinePayloadQueue::readAll() const
{
    QList<OfflinePayloadQueueItem> items;
    for (const QString &text : _prefs.getStringListValue(storageKey())) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject())
            continue;
        try {
            items.append(OfflinePayloadQueueItem::fromJson(document.object()));
        } catch (const FormatError &) {
            // A damaged item is dropped; it vanishes at the next write.
        }
    }
    return items;
}

QCoro::Task<> OfflinePayloadQueue::writeAll(QList<OfflinePayloadQueueItem> items)
{
    QStringList texts;
    texts.reserve(items.size());
    for (const OfflinePayloadQueueItem &item : items)
        texts.append(QString::fromUtf8(QJsonDocument(item.toJson()).toJson(QJsonDocument::Compact)));
    // The key and the texts are locals of the coroutine, so they stay alive while the write is
    // awaited.
    const QString key = storageKey();
    co_await _prefs.setStringList(key, texts);
}

QCoro::Task<OfflinePayloadQueueItem> OfflinePayloadQueue::enqueue(QString accountId, QDateTime at, QString endpointPath,
    OfflinePayloadKind kind, QJsonObject payload, std::optional<QString> idempotencyKey, qint64 ttlMs)
{
    // The trimmed path is both checked and stored, so the guard judges the same text that is
    // replayed later. All checks come before the first read or write, and a refused payload leaves
    // the stored list as it was.
    const QString endpoint = endpointPath.trimmed();
    if (!_guard->isSafeRelativeEndpoint(endpoint))
        throw FormatError(QStringLiteral("Offline queue endpoint must be relative."));
    _guard->assertSafePayload(payload, QStringLiteral("payload"));
    const QString account = accountId.trimmed();
    if (account.isEmpty())
        throw FormatError(QStringLiteral("Offline queue requires an active account."));

    // The time alone is not unique: two payloads of one kind enqueued in the same instant would
    // share an id (one remove would drop both) and an idempotency key (the server would take the
    // second for a replay of the first). A random tail keeps them apart.
    const QString tail = QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    const QString kindName = offlinePayloadKindName(kind);
    OfflinePayloadQueueItem item;
    item.id = micros(at) + QLatin1Char('-') + kindName + QLatin1Char('-') + tail;
    item.kind = kind;
    item.endpointPath = endpoint;
    item.payload = payload;
    item.createdAt = at.toUTC();
    const QString givenKey = idempotencyKey.value_or(QString()).trimmed();
    // A blank key counts as not given. The generated one uses the same parts as the id, with the
    // kind first, and it is stored with the item so that each replay can send the same key.
    item.idempotencyKey = givenKey.isEmpty() ? kindName + QLatin1Char('-') + micros(at) + QLatin1Char('-') + tail : givenKey;
    // The lifetime runs from the time passed in, not from the moment of writing.
    item.expiresAt = at.toUTC().addMSecs(ttlMs);
    item.activeAccountIdAtEnqueue = account;
    item.attempts = 0;

    // A capacity of zero or less turns storage off: the checks have run and the caller gets a
    // complete item, but nothing is saved.
    if (_capacity <= 0)
        co_return item;
    QList<OfflinePayloadQueueItem> items = readAll();
    items.append(item);
    trimToCapacity(items, _capacity);
    co_await writeAll(items);
    // The item is returned even if trimming has just dropped it, so a returned item is no proof
    // that it was stored.
    co_return item;
}

QList<OfflinePayloadQueueItem> OfflinePayloadQueue::pending(const QString &accountId, const QDateTime &now) const
{
    QList<OfflinePayloadQueueItem> result;
    // A blank account owns nothing: answering every account's items here would replay one
    // account's reports under another's session.
    if (accountId.trimmed().isEmpty())
        return result;
    // Expired items and those of other accounts are only left out of the answer; they stay stored
    // until they are removed or trimmed.
    for (const OfflinePayloadQueueItem &item : readAll()) {
        if (item.canReplayFor(accountId, now))
            result.append(item);
    }
    return result;
}

QCoro::Task<> OfflinePayloadQueue::remove(QString id)
{
    QList<OfflinePayloadQueueItem> items = readAll();
    // An unknown id changes nothing here, yet the list is still written back.
    dropItem(items, id);
    co_await writeAll(items);
}

QCoro::Task<> OfflinePayloadQueue::removeAll(QSet<QString> ids)
{
    if (ids.isEmpty())
        co_return;
    QList<OfflinePayloadQueueItem> items = readAll();
    // One read and one write serve the whole set, instead of a full rewrite for each id as with
    // repeated remove calls.
    items.removeIf([&ids](const OfflinePayloadQueueItem &item) { return ids.contains(item.id); });
    co_await writeAll(items);
}

QCoro::Task<> OfflinePayloadQueue::markAttempted(QString id)
{
    QList<OfflinePayloadQueueItem> items = readAll();
    // The count is only recorded: canReplayFor does not look at it, so no number of attempts
    // retires an item here.
    for (OfflinePayloadQueueItem &item : items) {
        if (item.id == id)
            item.attempts += 1;
    }
    co_await writeAll(items);
}

} // namespace zelmor
