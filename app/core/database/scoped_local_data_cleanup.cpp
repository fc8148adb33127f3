/*
 * Ends an account's local presence in two ways: logging out marks rows and keeps them, deleting
 * removes them. Both pick rows by server id and account id together, directly where the statement
 * can name both columns, otherwise through a subselect on accounts.
 */
#include "core/database/scoped_local_data_cleanup.h"

#include <functional>

namespace zelmor {

ScopedLocalDataCleanup::ScopedLocalDataCleanup(std::shared_ptr<LocalDatabase> database, Clock &clock)
    : _database(std::move(database))
    , _clock(clock)
{ }

namespace {

// Rows keyed only by account id belong to the accounts row of that id, which names its server.
const QString ownAccount = QStringLiteral("account_id IN (SELECT id FROM accounts WHERE customer_server_id = ? AND id = ?)");

// Every row of one account, in every table that keeps one.
void deleteAccountRows(const QString &serverId, const QString &accountId, SqliteConnection &db)
{
    static const char *const byServer[] = { "offline_outbox", "asset_cache", "customer_branding", "notices" };
    static const char *const byAccountRow[] = { "user_preferences", "user_profile", "sync_state", "paired_accessories" };
    const QVariantList args = { serverId, accountId };
    for (const char *table : byServer)
        db.execute(QStringLiteral("DELETE FROM %1 WHERE customer_server_id = ? AND account_id = ?").arg(QLatin1String(table)), args);
    // The subselect reads the accounts row, so these deletes must run before accounts is emptied
    // below; afterwards they would match nothing.
    for (const char *table : byAccountRow)
        db.execute(QStringLiteral("DELETE FROM %1 WHERE ").arg(QLatin1String(table)) + ownAccount, args);
    db.execute(QStringLiteral("DELETE FROM channels WHERE customer_server_id = ? AND account_id = ?"), args);
    db.execute(QStringLiteral("DELETE FROM accounts WHERE customer_server_id = ? AND id = ?"), args);
}

} // namespace

QCoro::Task<> ScopedLocalDataCleanup::logoutAccount(QString serverId, QString accountId)
{
    // The coroutine holds its own share of the database, and the clock is read before the first
    // wait, so neither statement needs this object again.
    auto database = _database;
    const qint64 now = _clock.nowUtc().toMSecsSinceEpoch();
    // One list serves both statements because each has its placeholders in the order time, server,
    // account.
    const QVariantList args = { now, serverId, accountId };
    // The IS NULL test keeps the first revocation time: a session revoked at 1000 stays so after a
    // logout at 2000.
    const QString revokeSessions
        = QStringLiteral("UPDATE account_sessions SET revoked_at = ? WHERE ") + ownAccount + QStringLiteral(" AND revoked_at IS NULL");
    const QString disableOutbox = QStringLiteral("UPDATE offline_outbox SET status = 'disabled', last_attempted_at = ? "
                                                 "WHERE customer_server_id = ? AND account_id = ? AND status = 'pending'");
    co_await database->execute(revokeSessions, args);
    co_await database->execute(disableOutbox, args);
}

QCoro::Task<> ScopedLocalDataCleanup::deleteAccount(QString serverId, QString accountId)
{
    auto database = _database;
    // Both ids are copied into the work; the connection stays open as its one remaining argument.
    SqlWork<void> work = std::bind_front(&deleteAccountRows, serverId, accountId);
    co_await database->transaction<void>(std::move(work));
}

} // namespace zelmor
