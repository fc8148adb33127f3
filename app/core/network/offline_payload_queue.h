#pragma once

#include "core/network/offline_payload_guard.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// Stored by name.
enum class OfflinePayloadKind { report, telemetry, sosEvent, presence, auditAction, locationObservation };
QString offlinePayloadKindName(OfflinePayloadKind kind);
// An unknown name reads as `report`.
OfflinePayloadKind offlinePayloadKindFromName(const QString &name);

// One payload waiting to be sent. Immutable: a changed copy replaces it.
struct OfflinePayloadQueueItem
{
    QString id;
    OfflinePayloadKind kind = OfflinePayloadKind::report;
    QString endpointPath;
    QJsonObject payload;
    QDateTime createdAt;
    QString idempotencyKey;
    QDateTime expiresAt;
    QString activeAccountIdAtEnqueue;
    int attempts = 0;

    // True when the item belongs to `accountId` (trimmed, not blank) and has not expired at `now`.
    [[nodiscard]] bool canReplayFor(const QString &accountId, const QDateTime &now) const;
    [[nodiscard]] QJsonObject toJson() const;
    // Throws FormatError ("<key> is required.") when a required key is missing or blank, or a time
    // does not parse.
    static OfflinePayloadQueueItem fromJson(const QJsonObject &json);
    bool operator==(const OfflinePayloadQueueItem &) const = default;
};

// A bounded, per-account-scope list of payloads kept in the preferences while the customer
// server cannot be reached. It only stores, selects and retires; senders decide the rest. Every
// payload passes the sensitive-data guard before it is stored. Objects are cheap: all queues
// with the same key share one stored list. When full it drops its oldest item, except that SOS
// records give way only to newer SOS records.
class OfflinePayloadQueue
{
public:
    static constexpr const char *defaultKeyPrefix = "customer_offline_payload_queue_v1";
    static constexpr int defaultCapacity = 500;
    static constexpr qint64 defaultTtlMs = 86'400'000;

    // Without a storage key, the list is the active account's: the key ends in its database scope
    // id ("legacy_single_account" without one), worked out afresh on every call.
    OfflinePayloadQueue(SharedPrefsStorageService &prefs, std::shared_ptr<const OfflinePayloadGuard> guard, QString storageKey = {},
        int capacity = defaultCapacity);

    // Refuses (FormatError) an endpoint that is not a safe relative path, a payload the guard
    // refuses, or a blank account id; nothing is stored then.
    QCoro::Task<OfflinePayloadQueueItem> enqueue(QString accountId, QDateTime at, QString endpointPath, OfflinePayloadKind kind,
        QJsonObject payload, std::optional<QString> idempotencyKey = std::nullopt, qint64 ttlMs = defaultTtlMs);
    // The items of `accountId` that have not expired at `now`, oldest first. A blank account id
    // has no items.
    [[nodiscard]] QList<OfflinePayloadQueueItem> pending(const QString &accountId, const QDateTime &now) const;
    QCoro::Task<> remove(QString id);
    // Removes every item whose id is given, in one write.
    QCoro::Task<> removeAll(QSet<QString> ids);
    QCoro::Task<> markAttempted(QString id);

    // The preference key in force now (worked out afresh on every call).
    [[nodiscard]] QString storageKey() const;
    // Every stored item that loads, in stored order.
    [[nodiscard]] QList<OfflinePayloadQueueItem> readAll() const;

private:
    QCoro::Task<> writeAll(QList<OfflinePayloadQueueItem> items);

    SharedPrefsStorageService &_prefs;
    std::shared_ptr<const OfflinePayloadGuard> _guard;
    QString _storageKey;
    int _capacity;
};

} // namespace zelmor
