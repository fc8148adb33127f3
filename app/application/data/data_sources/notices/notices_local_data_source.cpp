/*
 * Reads and writes one account scope's notices in a SQL table, with a JSON object of read marks
 * and showing counts beside it in the preferences. Marking a notice or counting a showing updates
 * both places, the preferences first. A sync trims the stored marks to the notices just received,
 * then rewrites the scope's rows in one transaction and merges the marks back in. Methods take the
 * scope before their first co_await, so an account switch during a wait does not redirect the
 * work.
 */
#include "application/data/data_sources/notices/notices_local_data_source.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/database/local_store.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QJsonDocument>

#include <functional>

namespace zelmor {

namespace {

// Goes into the account_id column when the preferences name no active account.
const QString legacyScope = QString::fromLatin1("legacy_single_account");

// A count of 3 gives "?,?,?" and 0 gives an empty string; both callers deal with an empty list
// before they get here.
QString placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QString::fromLatin1("?");
    return marks.join(QLatin1Char(','));
}

// Makes the scope's notices the given ones with their kept marks, and drops the expired.
void replaceNotices(const QList<NoticeItemEntity> &entities, const QJsonObject &marks, const QString &scope, const QString &server,
    const QString &account, qint64 nowMs, SqliteConnection &c)
{
    // With nothing to spare there is no id list to build, so the whole scope is cleared.
    if (entities.isEmpty()) {
        c.execute(QString::fromLatin1("DELETE FROM notices WHERE account_scope_id = ?"), { scope });
    } else {
        // Bound values follow the order of the question marks: the scope, then one id per notice.
        // Notices a and b give "NOT IN (?,?)" with scope, a, b.
        QVariantList args { scope };
        for (const NoticeItemEntity &n : entities)
            args << n.uniqueId;
        c.execute(QString::fromLatin1("DELETE FROM notices WHERE account_scope_id = ? AND uniqueId NOT IN (")
                + placeholders(entities.size()) + QLatin1Char(')'),
            args);
    }
    for (const NoticeItemEntity &n : entities) {
        // Only customLink, starts_at and expires_at are taken from this map; the other columns are
        // bound from the entity or the arguments.
        const QVariantMap row = NoticeModel::toMap(n);
        // The read mark and the showing count are the device's own: an upsert keeps them.
        c.execute(
            QString::fromLatin1("INSERT INTO notices (customer_server_id, account_id, account_scope_id, uniqueId, title, description, "
                                "customLink, read, show_style, show_times, shown_count, origin, severity, received_at, starts_at, "
                                "expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 0, ?, ?, ?, ?, ?) "
                                "ON CONFLICT (account_scope_id, uniqueId) DO UPDATE SET customer_server_id = excluded.customer_server_id, "
                                "account_id = excluded.account_id, title = excluded.title, description = excluded.description, "
                                "customLink = excluded.customLink, show_style = excluded.show_style, show_times = excluded.show_times, "
                                "origin = excluded.origin, severity = excluded.severity, received_at = excluded.received_at, "
                                "starts_at = excluded.starts_at, expires_at = excluded.expires_at"),
            { server, account, scope, n.uniqueId, n.title, n.description, row.value(QString::fromLatin1("customLink")), n.showStyle,
                n.showTimes, n.origin, n.severity, nowMs, row.value(QString::fromLatin1("starts_at")),
                row.value(QString::fromLatin1("expires_at")) });
        // An id without a mark yields an empty object here, and its row is left as the upsert made
        // it.
        const QJsonObject mark = marks.value(n.uniqueId).toObject();
        // MAX means a mark can only raise what the row holds: a row counted 2 with a mark of 3
        // becomes 3, and a row already read stays read. A freshly inserted row starts at 0 and 0,
        // so it takes the mark as it is.
        if (!mark.isEmpty())
            c.execute(QString::fromLatin1("UPDATE notices SET read = MAX(read, ?), shown_count = MAX(shown_count, ?) "
                                          "WHERE account_scope_id = ? AND uniqueId = ?"),
                { mark.value(QString::fromLatin1("read")).toBool() ? 1 : 0, mark.value(QString::fromLatin1("shown")).toInt(), scope,
                    n.uniqueId });
    }
    // Runs after the upserts so that a notice which arrives already expired goes too. A null
    // expires_at never runs out, and one equal to nowMs counts as expired.
    c.execute(QString::fromLatin1("DELETE FROM notices WHERE account_scope_id = ? AND expires_at IS NOT NULL AND expires_at <= ?"),
        { scope, nowMs });
}

} // namespace

// The preferences are held by reference and must outlive this object; the store is shared.
NoticesLocalDataSource::NoticesLocalDataSource(std::shared_ptr<LocalStore> store, SharedPrefsStorageService &prefs)
    : _store(std::move(store))
    , _prefs(prefs)
{ }

QString NoticesLocalDataSource::scopeId() const
{
    return CustomerAccountScope::databaseScopeId(_prefs);
}

QCoro::Task<QList<NoticeItemEntity>> NoticesLocalDataSource::getAllNotices()
{
    const QString scope = scopeId();
    auto db = co_await _store->database();
    QVariantList args;
    args << scope;
    const auto rows
        = co_await db->query(QString::fromLatin1("SELECT * FROM notices WHERE account_scope_id = ? ORDER BY uniqueId DESC"), args);
    QList<NoticeItemEntity> notices;
    for (const SqlRow &row : rows)
        notices.append(NoticeModel::fromMap(row));
    co_return notices;
}

QCoro::Task<QList<NoticeItemEntity>> NoticesLocalDataSource::getDue()
{
    const QString scope = scopeId();
    QList<NoticeItemEntity> due = noticesDueNow(co_await getAllNotices());
    // The key carries the scope, so an id shown under one account is not held back under another.
    due.removeIf([&](const NoticeItemEntity &n) {
        if (!_shownThisRun.contains(scope + QLatin1Char('/') + n.uniqueId))
            return false;
        const NoticeShowStyle style = n.style();
        // A shown mustRead notice stays due until it is read; the other styles are left to what
        // noticesDueNow decided.
        return style == NoticeShowStyle::everyOpen || (style == NoticeShowStyle::mustRead && n.read);
    });
    co_return due;
}

QCoro::Task<std::optional<NoticeItemEntity>> NoticesLocalDataSource::getById(QString uniqueId)
{
    const QString scope = scopeId();
    auto db = co_await _store->database();
    QVariantList args;
    args << scope << uniqueId;
    const auto rows
        = co_await db->query(QString::fromLatin1("SELECT * FROM notices WHERE account_scope_id = ? AND uniqueId = ? LIMIT 1"), args);
    // An id that exists only under another account's scope is not found either.
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return NoticeModel::fromMap(rows.first());
}

QJsonObject NoticesLocalDataSource::marks(const QString &scope) const
{
    const auto text = _prefs.getStringValue(CustomerAccountScope::scopedKey(marksKey, scope));
    // A missing value, or text that is not a JSON object, reads as no marks at all.
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

// Overwrites the scope's whole object, so the caller must pass every mark it wants kept, not just
// the changed one.
QCoro::Task<> NoticesLocalDataSource::keepMarks(QString scope, QJsonObject marks)
{
    co_await _prefs.setStringValue(
        CustomerAccountScope::scopedKey(marksKey, scope), QString::fromUtf8(QJsonDocument(marks).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> NoticesLocalDataSource::markAsRead(QString uniqueId)
{
    // The scope of this moment, read before anything is awaited.
    const QString scope = scopeId();
    QJsonObject kept = marks(scope);
    // QJsonObject hands out copies, so the entry is taken out, changed and inserted again. A
    // "shown" count already in it survives.
    QJsonObject mark = kept.value(uniqueId).toObject();
    mark.insert(QStringLiteral("read"), true);
    kept.insert(uniqueId, mark);
    // Written before the table, so that if the table update throws, the mark is still there for
    // the next sync to apply.
    co_await keepMarks(scope, kept);
    auto db = co_await _store->database();
    QVariantList args;
    args << scope << uniqueId;
    co_await db->execute(QString::fromLatin1("UPDATE notices SET read = 1 WHERE account_scope_id = ? AND uniqueId = ?"), args);
}

QCoro::Task<> NoticesLocalDataSource::markAllAsRead()
{
    const QString scope = scopeId();
    auto db = co_await _store->database();
    QVariantList args;
    args << scope;
    const auto rows = co_await db->query(QString::fromLatin1("SELECT uniqueId FROM notices WHERE account_scope_id = ?"), args);
    // Read after the query has been awaited, so marks stored while it ran are included and not
    // overwritten by keepMarks.
    QJsonObject kept = marks(scope);
    for (const SqlRow &row : rows) {
        const QString id = row.value(QStringLiteral("uniqueId")).toString();
        QJsonObject mark = kept.value(id).toObject();
        mark.insert(QStringLiteral("read"), true);
        kept.insert(id, mark);
    }
    co_await keepMarks(scope, kept);
    co_await db->execute(QString::fromLatin1("UPDATE notices SET read = 1 WHERE account_scope_id = ?"), args);
}

QCoro::Task<> NoticesLocalDataSource::countAShowing(QStringList ids)
{
    // Without ids the statement below would have an empty IN list and nothing to count.
    if (ids.isEmpty())
        co_return;
    const QString scope = scopeId();
    // Recorded before anything is awaited, so a getDue that runs during the writes below already
    // sees these as shown.
    for (const QString &id : ids)
        _shownThisRun.insert(scope + QLatin1Char('/') + id);
    QJsonObject kept = marks(scope);
    for (const QString &id : ids) {
        QJsonObject mark = kept.value(id).toObject();
        // A missing count reads as 0, so the first showing stores 1 and a stored 2 becomes 3. The
        // read mark in the same entry is kept.
        mark.insert(QStringLiteral("shown"), mark.value(QStringLiteral("shown")).toInt() + 1);
        kept.insert(id, mark);
    }
    co_await keepMarks(scope, kept);
    auto db = co_await _store->database();
    QVariantList args;
    args << scope;
    for (const QString &id : ids)
        args << id;
    co_await db->execute(
        QString::fromLatin1("UPDATE notices SET shown_count = shown_count + 1 WHERE account_scope_id = ? AND uniqueId IN (")
            + placeholders(ids.size()) + QLatin1Char(')'),
        args);
}

QCoro::Task<> NoticesLocalDataSource::syncNotices(QList<NoticeItemEntity> entities)
{
    const QString scope = scopeId();
    const QString server = CustomerAccountScope::activeServerId(_prefs);
    const QString account = CustomerAccountScope::activeAccountId(_prefs).value_or(legacyScope);
    // Marks of notices the server no longer lists are forgotten: one that comes back starts again.
    const QJsonObject before = marks(scope);
    // With marks for a and b and a list of b and c, only b's mark is carried over; c gets none.
    QJsonObject kept;
    for (const NoticeItemEntity &n : entities)
        if (before.contains(n.uniqueId))
            kept.insert(n.uniqueId, before.value(n.uniqueId));
    // An unchanged set costs no write to the preferences.
    if (kept != before)
        co_await keepMarks(scope, kept);
    auto db = co_await _store->database();
    // One reading of the clock serves the whole batch, as received_at of each row and as the limit
    // for expiry.
    const qint64 nowMs = Clock::instance().nowUtc().toMSecsSinceEpoch();
    // The bound work owns its arguments, so it does not depend on this coroutine's locals; the
    // connection is the one argument left open. A mark set on an existing row since `kept` was
    // built survives, because the upsert leaves read and shown_count alone.
    SqlWork<void> work = std::bind_front(&replaceNotices, std::move(entities), kept, scope, server, account, nowMs);
    co_await db->transaction<void>(std::move(work));
}

} // namespace zelmor
