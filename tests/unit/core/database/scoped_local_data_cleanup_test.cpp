/*
 * Tests what logging out or deleting one account does to the rows stored for it. The seeded data
 * holds two accounts on one server and repeats one account id under a second server, so a cleanup
 * that matches on the account id alone touches rows it must leave. Most tests dump the rows as
 * text before and after a call and compare the two lists, which also shows changes in tables
 * nobody thought to check.
 */
#include "core/database/local_store.h"
#include "core/database/scoped_local_data_cleanup.h"

#include "coro_test.h"
#include "database_test_support.h"

#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Has to stay equal to the revoked_at value seeded for session x2, which the logout test expects
// to find again.
constexpr qint64 earlier = 1000;

// Two accounts on one server; the account id a1 is also stored under a second server.
std::shared_ptr<LocalDatabase> seededDatabase()
{
    auto db = runUntilDone(openDesktopStore());
    onWorker<void>(db, [](SqliteConnection &c) {
        // Foreign keys are enforced while seeding, so servers, accounts and channels come before
        // the rows that refer to them. Session x1 is open and x2 already revoked; o1 is pending
        // and o2 already sent, which gives logout one row to change and one to leave in each
        // table. Channel 2 belongs to a1 under s2 and has no quick message or permission, so the
        // counts after a delete come from channel 3 alone.
        const QStringList seed = {
            "INSERT INTO customer_servers (id, display_name, api_base_url, rtc_signaling_url, created_at, updated_at) "
            "VALUES ('s1', 'East', 'https://a', 'wss://a', 1, 1), ('s2', 'West', 'https://b', 'wss://b', 1, 1)",
            "INSERT INTO accounts (id, customer_server_id, display_name, auth_mode, approval_status, created_at, updated_at) "
            "VALUES ('a1', 's1', 'Ann', 'password', 'approved', 1, 1), ('a2', 's1', 'Bob', 'guest', 'approved', 1, 1)",
            "INSERT INTO offline_outbox (id, customer_server_id, account_id, active_account_id_at_enqueue, kind, endpoint_path, "
            "payload_json, idempotency_key, expires_at, status, created_at) VALUES "
            "('o4', 's2', 'a1', 'a1', 'report', '/r', '{}', 'k4', 9, 'pending', 1)",
            "INSERT INTO asset_cache (id, customer_server_id, account_id, asset_kind, local_uri, sha256, created_at, updated_at) "
            "VALUES ('f3', 's2', 'a1', 'logo', 'file:///3', 'ab', 1, 1)",
            "INSERT INTO account_sessions (id, account_id, revoked_at, created_at) "
            "VALUES ('x1', 'a1', NULL, 1), ('x2', 'a1', 1000, 1), ('x3', 'a2', NULL, 1)",
            "INSERT INTO offline_outbox (id, customer_server_id, account_id, active_account_id_at_enqueue, kind, endpoint_path, "
            "payload_json, idempotency_key, expires_at, status, created_at) VALUES "
            "('o1', 's1', 'a1', 'a1', 'report', '/r', '{}', 'k1', 9, 'pending', 1), "
            "('o2', 's1', 'a1', 'a1', 'report', '/r', '{}', 'k2', 9, 'sent', 1), "
            "('o3', 's1', 'a2', 'a2', 'report', '/r', '{}', 'k3', 9, 'pending', 1)",
            "INSERT INTO customer_branding (id, customer_server_id, account_id, updated_at) VALUES ('b1', 's1', 'a1', 1), ('b2', 's1', "
            "'a2', 1)",
            "INSERT INTO asset_cache (id, customer_server_id, account_id, asset_kind, local_uri, sha256, created_at, updated_at) "
            "VALUES ('f1', 's1', 'a1', 'logo', 'file:///1', 'ab', 1, 1), ('f2', 's1', 'a2', 'logo', 'file:///2', 'ab', 1, 1)",
            "INSERT INTO notices (customer_server_id, account_id, account_scope_id, uniqueId, title, description, received_at) "
            "VALUES ('s1', 'a1', 's1::a1', 'n1', 't', 'd', 1), ('s2', 'a1', 's2::a1', 'n1', 't', 'd', 1), "
            "('s1', 'a2', 's1::a2', 'n1', 't', 'd', 1)",
            "INSERT INTO user_preferences (account_id, preference_key, value_json, updated_at) VALUES ('a1', 'k', '1', 1), ('a2', 'k', "
            "'1', 1)",
            "INSERT INTO user_profile (account_id, display_name, updated_at) VALUES ('a1', 'Ann', 1), ('a2', 'Bob', 1)",
            "INSERT INTO sync_state (account_id, resource) VALUES ('a1', 'channels'), ('a2', 'channels')",
            "INSERT INTO paired_accessories (id, account_id, accessory_kind, paired_at) VALUES ('p1', 'a1', 'button', 1), "
            "('p2', 'a2', 'button', 1)",
            "INSERT INTO channels (id, account_scope_id, customer_server_id, account_id, name, created_at, updated_at) VALUES "
            "(1, 's1::a1', 's1', 'a1', 'Alpha', 1, 1), (2, 's2::a1', 's2', 'a1', 'Alpha', 1, 1), (3, 's1::a2', 's1', 'a2', 'Alpha', 1, 1)",
            "INSERT INTO quick_messages (channel_id, text, created_at, updated_at) VALUES (1, 'q', 1, 1), (3, 'q', 1, 1)",
            "INSERT INTO channel_permissions (account_id, channel_id, updated_at) VALUES ('a1', 1, 1), ('a2', 3, 1)",
        };
        // Runs the statements one by one because a single call accepts only one statement.
        for (const QString &statement : seed)
            c.execute(statement);
    });
    return db;
}

// Hands the dump to the worker and returns plain text lines, which stay usable after the
// connection has moved on to other work.
QStringList dump(const std::shared_ptr<LocalDatabase> &db)
{
    return onWorker<QStringList>(db, [](SqliteConnection &c) { return dumpRows(c); });
}

QList<SqlRow> rows(const std::shared_ptr<LocalDatabase> &db, const QString &sql)
{
    return runUntilDone(db->query(sql));
}

} // namespace

// Logout keeps the account's data and only closes what is still open. Each row that must not
// change differs from a changed one in a single respect: already closed, another account or
// another server.
TEST(ScopedLocalDataCleanup, LogoutRevokesOpenSessionsAndDisablesPendingOutboxRowsOfThatAccountOnly)
{
    // A virtual clock stands still unless it is advanced, so the time read here is exactly the one
    // the cleanup writes.
    VirtualClock clock;
    const qint64 now = clock.nowUtc().toMSecsSinceEpoch();
    auto db = seededDatabase();
    runUntilDone(ScopedLocalDataCleanup(db, clock).logoutAccount(QStringLiteral("s1"), QStringLiteral("a1")));

    // Keyed by session id, so the checks do not depend on the order in which the rows are
    // returned.
    QMap<QString, QVariant> revoked;
    for (const SqlRow &row : rows(db, QStringLiteral("SELECT id, revoked_at FROM account_sessions")))
        revoked.insert(row.value("id").toString(), row.value("revoked_at"));
    EXPECT_EQ(revoked.value("x1").toLongLong(), now);
    EXPECT_EQ(revoked.value("x2").toLongLong(), earlier) << "an earlier revocation keeps its time";
    EXPECT_FALSE(revoked.value("x3").isValid()) << "another account's session stays open";

    QStringList outbox;
    // Puts id, status and last attempt in one line, with a dash for NULL. A disabled row thus
    // shows its new status and its time together, and an untouched one reads like "o2 sent -".
    for (const SqlRow &row : rows(db, QStringLiteral("SELECT id, status, last_attempted_at FROM offline_outbox ORDER BY id")))
        outbox << QStringLiteral("%1 %2 %3")
                      .arg(row.value("id").toString(), row.value("status").toString(),
                          row.value("last_attempted_at").isValid() ? row.value("last_attempted_at").toString() : QStringLiteral("-"));
    EXPECT_EQ(outbox, QStringList({ QStringLiteral("o1 disabled %1").arg(now), "o2 sent -", "o3 pending -", "o4 pending -" }))
        << "the same account id under another server keeps its pending rows";

    // An account id stored under another server only: nothing of s1's a1 changes.
    const QStringList before = dump(db);
    // Account a2 exists, but on s1. Matching on the account id without the server would revoke x3
    // and disable o3.
    runUntilDone(ScopedLocalDataCleanup(db, clock).logoutAccount(QStringLiteral("s2"), QStringLiteral("a2")));
    EXPECT_EQ(dump(db), before);
}

// Checks both directions: nothing of the account is left on its server, and nothing else has
// disappeared.
TEST(ScopedLocalDataCleanup, DeleteRemovesEveryRowOfTheAccountOnItsServerAndNothingElse)
{
    auto db = seededDatabase();
    const QStringList before = dump(db);
    runUntilDone(ScopedLocalDataCleanup(db).deleteAccount(QStringLiteral("s1"), QStringLiteral("a1")));
    const QStringList after = dump(db);

    // Sorts dumped lines by their text. A line with a1 and without s2 belongs to the deleted
    // account, so a1's profile counts while channel 2 does not. Quick messages carry no account id
    // and are recognised by channel 1. New seed rows must keep to this naming, or they land on the
    // wrong side.
    const auto ofS1A1 = [](const QString &line) {
        return (line.contains(QStringLiteral("a1")) && !line.contains(QStringLiteral("s2")))
            || line.startsWith(QStringLiteral("quick_messages channel_id=1"));
    };
    // Names each leftover line by itself, which is easier to read than a difference between two
    // long lists.
    for (const QString &line : after)
        EXPECT_FALSE(ofS1A1(line)) << line.toStdString();
    // Everything of a2, of a1 under the second server, and the servers is untouched.
    QStringList untouched;
    for (const QString &line : before)
        if (!ofS1A1(line))
            untouched << line;
    // Compares the complete lists, so a row deleted by mistake or altered in passing fails as
    // well.
    EXPECT_EQ(after, untouched);
    // Spells out the point most easily broken: channel 2 and outbox row o4 share the id a1 but
    // belong to s2.
    EXPECT_EQ(rows(db, QStringLiteral("SELECT id FROM channels WHERE customer_server_id = 's2'")).size(), 1);
    EXPECT_EQ(rows(db, QStringLiteral("SELECT id FROM offline_outbox WHERE customer_server_id = 's2'")).size(), 1);
    // Rows without an account id of their own went through the foreign keys.
    EXPECT_EQ(rows(db, QStringLiteral("SELECT channel_id FROM quick_messages")).size(), 1);
    // The one remaining permission is that of a2 for channel 3, just as the one quick message left
    // is the one in channel 3.
    EXPECT_EQ(rows(db, QStringLiteral("SELECT channel_id FROM channel_permissions")).size(), 1);
}

// An account without rows is a normal input for both calls and must not raise an error.
TEST(ScopedLocalDataCleanup, DeleteOfAnAccountWithoutRowsChangesNothing)
{
    auto db = seededDatabase();
    const QStringList before = dump(db);
    runUntilDone(ScopedLocalDataCleanup(db).deleteAccount(QStringLiteral("s1"), QStringLiteral("nobody")));
    runUntilDone(ScopedLocalDataCleanup(db).logoutAccount(QStringLiteral("s1"), QStringLiteral("nobody")));
    // Here the account is known but the server is wrong, so the pair matches nothing although each
    // id exists.
    runUntilDone(ScopedLocalDataCleanup(db).deleteAccount(QStringLiteral("s2"), QStringLiteral("a2")));
    EXPECT_EQ(dump(db), before);
}

TEST(ScopedLocalDataCleanup, AFailingDeleteRollsBackEveryTable)
{
    auto db = seededDatabase();
    // The trigger fires for each row about to be deleted, so it needs a channel of a1 on s1, which
    // is channel 1. ABORT undoes only the failing statement and leaves the transaction open, so
    // rows deleted by earlier statements return only if the cleanup rolls back the whole
    // transaction.
    runUntilDone(db->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON channels BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // Dumped after the trigger is created, so that adding it cannot count as a difference.
    const QStringList before = dump(db);
    EXPECT_THROW(runUntilDone(ScopedLocalDataCleanup(db).deleteAccount(QStringLiteral("s1"), QStringLiteral("a1"))), DatabaseException);
    EXPECT_EQ(dump(db), before) << "the outbox and the other rows deleted before channels are back";
}
