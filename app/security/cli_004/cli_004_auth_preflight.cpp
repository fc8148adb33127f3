/*
 * Limits sign-in attempts on the device before they go out, using attempt times kept in
 * preferences so that the count survives a restart. Evaluating an action checks that setup is
 * trusted, derives a bucket name from the active server, loads the stored times, drops the expired
 * ones of that bucket and either records the new attempt or answers with a waiting time. Clearing
 * removes the active server's bucket for one action. Both write the whole set back under the
 * action's own preference.
 */
#include "security/cli_004/cli_004_auth_preflight.h"

#include "core/config/server_choice_keys.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "security/cli_004/cli_004_auth_keys.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <map>

namespace zelmor {

namespace {

struct Window
{
    QString key;
    int limit;
    qint64 windowMs;
};

Window windowOf(Cli004AuthAction action)
{
    // Logins get 5 attempts in 300,000 ms (5 minutes), the other action 3 in 600,000 ms (10
    // minutes). Separate preferences keep one from using up the other's allowance.
    if (action == Cli004AuthAction::login)
        return { Cli004AuthKeys::loginAttemptWindows, 5, 300'000 };
    return { Cli004AuthKeys::requestAttemptWindows, 3, 600'000 };
}

using Buckets = std::map<QString, QList<QDateTime>>;

// Unusable stored data does not raise an error: text that is not a JSON object gives no buckets, a
// value that is not an array is skipped, and so is a time that does not parse.
Buckets readBuckets(const SharedPrefsStorageService &storage, const QString &key)
{
    Buckets buckets;
    const QString text = storage.getStringValue(key).value_or(QString());
    if (text.trimmed().isEmpty())
        return buckets;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return buckets;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isArray())
            continue;
        QList<QDateTime> times;
        for (const QJsonValue &element : it.value().toArray()) {
            const QString raw = element.isString() ? element.toString() : element.toVariant().toString();
            const QDateTime parsed = QDateTime::fromString(raw.trimmed(), Qt::ISODateWithMs);
            if (parsed.isValid())
                times.append(parsed.toUTC());
        }
        std::sort(times.begin(), times.end());
        buckets[it.key()] = times;
    }
    return buckets;
}

// The key and buckets are copies, so they stay valid across the wait; the wrapper still refers to
// the caller's storage.
QCoro::Task<> writeBuckets(std::reference_wrapper<SharedPrefsStorageService> storage, QString key, Buckets buckets)
{
    QJsonObject object;
    for (const auto &[scope, times] : buckets) {
        if (times.isEmpty())
            continue;
        QJsonArray list;
        for (const QDateTime &time : times)
            list.append(time.toUTC().toString(Qt::ISODateWithMs));
        object.insert(scope, list);
    }
    // Buckets without times are not written, and once none is left the preference itself goes,
    // rather than staying as "{}".
    if (object.isEmpty()) {
        co_await storage.get().removeKey(key);
        co_return;
    }
    const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    co_await storage.get().setStringValue(key, json);
}

bool trusted(const SharedPrefsStorageService &storage)
{
    try {
        // A StateError while checking counts as not trusted; other exceptions pass through to the
        // caller.
        return BootstrapRouteGuard::hasTrustedActiveBootstrap(storage);
    } catch (const StateError &) {
        return false;
    }
}

} // namespace

Cli004AuthPreflightPolicy::Cli004AuthPreflightPolicy(SharedPrefsStorageService &storage, Clock &clock)
    : _storage(storage)
    , _clock(clock)
{ }

// " My  Server! " becomes "my__server_", then "my_server_" and at last "my_server". Text that
// leaves nothing falls back to the shared name, so the key is never empty.
QString Cli004AuthPreflightPolicy::normalizeBucketKey(const QString &text)
{
    QString key = text.trimmed().toLower();
    static const QRegularExpression other(QStringLiteral("[^a-z0-9._-]"));
    static const QRegularExpression runs(QStringLiteral("_+"));
    key.replace(other, QStringLiteral("_"));
    key.replace(runs, QStringLiteral("_"));
    while (key.startsWith(QLatin1Char('_')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('_')))
        key.chop(1);
    return key.isEmpty() ? QStringLiteral("trusted_route") : key;
}

QString Cli004AuthPreflightPolicy::scopeKey() const
{
    // The server id comes first, then the host of the base URL. Scheme, port and path do not
    // count, so they do not split a bucket.
    QString chosen = _storage.getStringValue(ServerChoiceKeys::activeServerId).value_or(QString()).trimmed();
    if (chosen.isEmpty()) {
        const QString base = _storage.getStringValue(ServerChoiceKeys::activeBaseUrl).value_or(QString()).trimmed();
        chosen = QUrl(base).host().trimmed();
    }
    if (chosen.isEmpty())
        chosen = QStringLiteral("trusted_route");
    return normalizeBucketKey(chosen);
}

QCoro::Task<Cli004AuthPreflightDecision> Cli004AuthPreflightPolicy::evaluate(Cli004AuthAction action)
{
    // Refused before anything is read or written, so this attempt is not counted.
    if (!trusted(_storage))
        co_return Cli004AuthPreflightDecision { false, QStringLiteral("trusted_setup_required"), std::nullopt };
    const QString scope = scopeKey();
    const Window window = windowOf(action);
    const QDateTime now = _clock.nowUtc();
    Buckets buckets = readBuckets(_storage, window.key);
    QList<QDateTime> active;
    // Indexing creates an empty bucket for a server not seen before. An attempt exactly as old as
    // the window no longer counts, while one dated after now has a negative age and still does.
    for (const QDateTime &attempt : buckets[scope])
        if (attempt.msecsTo(now) < window.windowMs)
            active.append(attempt);
    std::sort(active.begin(), active.end());
    // With four logins in the window this one is stored as the fifth and the next is refused. The
    // time is written before the answer, so an admitted attempt counts whether or not the sign-in
    // succeeds.
    if (active.size() < window.limit) {
        active.append(now);
        buckets[scope] = active;
        co_await writeBuckets(_storage, window.key, buckets);
        co_return Cli004AuthPreflightDecision { true, QStringLiteral("ready"), std::nullopt };
    }
    // The refused attempt is not added; only the pruned list is stored.
    buckets[scope] = active;
    co_await writeBuckets(_storage, window.key, buckets);
    // The list is sorted and holds at least the limit here, so first() exists and is the oldest.
    // For a login whose oldest attempt was 120,000 ms ago the wait is 300,000 - 120,000 = 180,000
    // ms.
    const qint64 retry = std::max<qint64>(0, window.windowMs - active.first().msecsTo(now));
    co_return Cli004AuthPreflightDecision { false, QStringLiteral("local_auth_rate_limited"), retry };
}

QCoro::Task<> Cli004AuthPreflightPolicy::clearForActiveScope(Cli004AuthAction action)
{
    const Window window = windowOf(action);
    Buckets buckets = readBuckets(_storage, window.key);
    // Other servers' buckets stay, and erasing a key that is not there does nothing.
    buckets.erase(scopeKey());
    co_await writeBuckets(_storage, window.key, buckets);
}

} // namespace zelmor
