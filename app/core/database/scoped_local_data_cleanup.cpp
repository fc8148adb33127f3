#include "core/database/scoped_local_data_cleanup.h"

namespace zelmor {

ScopedLocalDataCleanup::ScopedLocalDataCleanup(std::shared_ptr<LocalDatabase> database, Clock &clock)
    : _database(std::move(database))
    , _clock(clock)
{ }

QCoro::Task<> ScopedLocalDataCleanup::logoutAccount(QString accountId)
{
    auto database = _database;
    const qint64 now = _clock.nowUtc().toMSecsSinceEpoch();
    const QVariantList args = { now, accountId };
    const QString revokeSessions = QStringLiteral("UPDATE account_sessions SET revoked_at = ? WHERE account_id = ? AND revoked_at IS NULL");
    const QString disableOutbox = QStringLiteral(
        "UPDATE offline_outbox SET status = 'disabled', last_attempted_at = ? WHERE account_id = ? AND status = 'pending'");
    co_await database->execute(revokeSessions, args);
    co_await database->execute(disableOutbox, args);
}

QCoro::Task<> ScopedLocalDataCleanup::deleteAccount(QString accountId)
{
    auto database = _database;
    std::function<void(SqliteConnection &)> work = [accountId](SqliteConnection &db) {
        static const char *const statements[] = {
            "DELETE FROM offline_outbox WHERE account_id = ?",
            "DELETE FROM asset_cache WHERE account_id = ?",
            "DELETE FROM customer_branding WHERE account_id = ?",
            "DELETE FROM notices WHERE account_id = ?",
            "DELETE FROM user_preferences WHERE account_id = ?",
            "DELETE FROM user_profile WHERE account_id = ?",
            "DELETE FROM sync_state WHERE account_id = ?",
            "DELETE FROM paired_accessories WHERE account_id = ?",
            "DELETE FROM channels WHERE account_id = ?",
            "DELETE FROM accounts WHERE id = ?",
        };
        for (const char *statement : statements)
            db.execute(QString::fromLatin1(statement), { accountId });
    };
    co_await database->transaction<void>(std::move(work));
}

} // namespace zelmor
