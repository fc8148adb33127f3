/*
 * Stores the channel list per account scope in the local database and brings it in line with the
 * lists the server sends. A new list is kept together with the scope it was fetched for, and a
 * single write loop works through what is waiting, so writes do not overlap and a newer list
 * replaces one that has not started yet. Each list is applied in one transaction that updates,
 * inserts and deletes rows. Reading returns the active scope's rows that are not marked deleted.
 */
#include "application/data/data_sources/local/channels_local_data_source.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/database/local_store.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QSet>
#include <QStringList>

#include <functional>

namespace zelmor {

namespace {

// Stands in as the account id of new rows when no account is active.
const QString kLegacyAccount = QStringLiteral("legacy_single_account");

struct Scope
{
    QString scopeId;
    QString serverId;
    QString accountId;
};

// The row of the scope a server channel is written over: by its server id; else, by name, a
// row that has no server id. A row of another server channel is never taken by name: two
// channels of one name are two channels.
std::optional<qint64> findExistingForSync(SqliteConnection &db, const QString &scopeId, const ChannelModel &model)
{
    // Server channel "42" named "Ops" takes the row with remote id "42" even if that has another
    // name. Failing that, it takes a row "Ops" without a remote id. A row "Ops" with remote id
    // "41" is left alone, and nullopt leads to an insert. Rows marked deleted are matched too, as
    // neither query looks at deleted_at.
    const QString remote = model.serverChannelId.value_or(QString()).trimmed();
    if (!remote.isEmpty()) {
        const auto rows = db.query(
            QStringLiteral("SELECT id FROM channels WHERE account_scope_id = ? AND remote_channel_id = ? LIMIT 1"), { scopeId, remote });
        if (!rows.isEmpty())
            return rows.first().value(QStringLiteral("id")).toLongLong();
    }
    const auto rows
        = db.query(QStringLiteral("SELECT id FROM channels WHERE account_scope_id = ? AND name = ? AND remote_channel_id IS NULL LIMIT 1"),
            { scopeId, model.name });
    if (!rows.isEmpty())
        return rows.first().value(QStringLiteral("id")).toLongLong();
    return std::nullopt;
}

// Columns and values are gathered in one pass, so the nth mark belongs to the nth value. Column
// names become part of the SQL text and only values are bound, so the keys of the row must be
// column names fixed in code.
void writeRow(SqliteConnection &db, const QString &scopeId, std::optional<qint64> existing, const QVariantMap &row)
{
    QStringList columns;
    QVariantList values;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        columns << it.key();
        values << it.value();
    }
    if (existing) {
        QStringList assignments;
        for (const QString &column : columns)
            assignments << column + QStringLiteral(" = ?");
        // These two fill the marks of the WHERE clause and so must follow the column values. For
        // {a: 1, b: 2} the statement sets a = ?, b = ? and binds 1, 2, scope, id.
        values << scopeId << *existing;
        db.execute(
            QStringLiteral("UPDATE channels SET %1 WHERE account_scope_id = ? AND id = ?").arg(assignments.join(QStringLiteral(", "))),
            values);
        return;
    }
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    // A conflict with an existing row fails the statement rather than overwriting that row.
    db.execute(QStringLiteral("INSERT OR ABORT INTO channels (%1) VALUES (%2)")
                   .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        values);
}

// Makes the scope's synced channels the server's list: updates the known, adds the new, deletes
// the rest. Channels made on this device alone are kept.
void replaceSyncedChannels(const Scope &scope, qint64 nowMs, const CustomerChannelListResponseModel &response, SqliteConnection &c)
{
    // Ids the server still lists; the deletion at the end spares exactly these among the synced
    // rows.
    QStringList kept;
    for (const CustomerChannelModel &channel : response.channels) {
        const ChannelModel model = ChannelModel::fromCustomerChannel(channel, response.policyRevision);
        if (model.serverChannelId)
            kept << *model.serverChannelId;
        const auto existing = findExistingForSync(c, scope.scopeId, model);
        if (existing) {
            writeRow(c, scope.scopeId, existing, model.toMapForUpdate(nowMs));
        } else {
            // Only a new row gets its scope, server and account. An existing one was found within
            // the scope.
            QVariantMap row = model.toMapForInsert(nowMs);
            row.insert(QStringLiteral("account_scope_id"), scope.scopeId);
            row.insert(QStringLiteral("customer_server_id"), scope.serverId);
            row.insert(QStringLiteral("account_id"), scope.accountId);
            writeRow(c, scope.scopeId, std::nullopt, row);
        }
    }
    // An empty server list removes every synced channel of the scope. Rows without a remote id
    // stay, here as in the deletion below.
    if (kept.isEmpty()) {
        c.execute(QStringLiteral("DELETE FROM channels WHERE account_scope_id = ? AND remote_channel_id IS NOT NULL"), { scope.scopeId });
        return;
    }
    QStringList marks;
    // The scope comes first because its mark precedes the id list in the statement. With ids "7"
    // and "9" the list reads (?,?) and the arguments are scope, "7", "9".
    QVariantList args { scope.scopeId };
    for (const QString &id : kept) {
        marks << QStringLiteral("?");
        args << id;
    }
    c.execute(QStringLiteral("DELETE FROM channels WHERE account_scope_id = ? AND remote_channel_id IS NOT NULL "
                             "AND remote_channel_id NOT IN (%1)")
                  .arg(marks.join(QStringLiteral(","))),
        args);
}

} // namespace

ChannelsLocalDataSource::ChannelsLocalDataSource(std::shared_ptr<LocalStore> store, SharedPrefsStorageService &prefs, Clock &clock)
    : _store(std::move(store))
    , _prefs(prefs)
    , _clock(clock)
{
    if (!_store)
        throw StateError(QStringLiteral("ChannelsLocalDataSource needs the local store."));
}

QCoro::Task<QList<ChannelModel>> ChannelsLocalDataSource::getAllChannels()
{
    // Read before the first wait, so the rows belong to the account active at the call, even if it
    // changes while the database opens.
    const QString scopeId = CustomerAccountScope::databaseScopeId(_prefs);
    const QString sql = QStringLiteral("SELECT * FROM channels WHERE account_scope_id = ? AND deleted_at IS NULL ORDER BY id ASC");
    const QVariantList args { scopeId };
    auto db = co_await _store->database();
    const QList<SqlRow> rows = co_await db->query(sql, args);
    QList<ChannelModel> channels;
    channels.reserve(rows.size());
    for (const SqlRow &row : rows)
        channels << ChannelModel::fromMap(row);
    co_return channels;
}

QCoro::Task<> ChannelsLocalDataSource::replaceServerApprovedChannels(CustomerChannelListResponseModel response)
{
    // The scope is taken now, not when writing: after an account switch the list still goes to the
    // account it came for. If lists B and C arrive while A is being written, C overwrites B and
    // only C follows.
    _newest = ScopedList { std::move(response), CustomerAccountScope::databaseScopeId(_prefs), CustomerAccountScope::activeServerId(_prefs),
        CustomerAccountScope::activeAccountId(_prefs).value_or(kLegacyAccount) };
    // At most one loop runs at a time. A loop that finishes without suspending has reset _writing
    // before this assignment stores it, so a finished entry can remain, and isDone lets a new loop
    // start.
    if (!_writing || _writing->isDone())
        _writing = Shared<void>::start(_writeLoop());
    // A copy of its own, since the loop resets the member while callers may still be waiting on
    // it. Each caller waits for the whole loop, not just for its own list.
    const Shared<void> writing = *_writing;
    co_await writing;
}

QCoro::Task<> ChannelsLocalDataSource::_writeLoop()
{
    // The object may be destroyed during a wait, so the guard is tested before members are touched
    // again.
    const auto guard = _lifetime.guard();
    try {
        while (guard && _newest) {
            // Taken out before the wait, so that a list arriving during the write lands in the
            // empty slot and is picked up by the next turn.
            ScopedList next = std::move(*_newest);
            _newest.reset();
            co_await _replaceNow(std::move(next));
        }
    } catch (...) {
        // Also released on failure, so that the next list starts a new loop.
        if (guard)
            _writing.reset();
        throw;
    }
    if (guard)
        _writing.reset();
}

QCoro::Task<> ChannelsLocalDataSource::_replaceNow(ScopedList list)
{
    const Scope scope { list.scopeId, list.serverId, list.accountId };
    CustomerChannelListResponseModel response = std::move(list.response);
    // Read once, so all rows written from one list carry the same time.
    const qint64 nowMs = _clock.nowUtc().toMSecsSinceEpoch();
    auto db = co_await _store->database();
    // The bound work owns its scope and response, so it does not depend on members of this object
    // while the transaction runs.
    SqlWork<void> work = std::bind_front(&replaceSyncedChannels, scope, nowMs, std::move(response));
    std::function<QCoro::Task<>()> action = std::bind_front(&LocalDatabase::transaction<void>, db, std::move(work));
    const QString label = QStringLiteral("replacing the channel list");
    co_await LocalStore::timed<void>(label, std::move(action));
}

} // namespace zelmor
