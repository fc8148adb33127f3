/*
 * Checks that the local SQLite schema ends up the same whether it is created from nothing or
 * migrated from an older layout. Old files are written by hand through a raw connection, opened
 * once through LocalDatabase with the schema's own options so that the migration runs, let go, and
 * then read back through a second raw connection. What createAll builds in memory serves as the
 * yardstick for the migrated result. Other tests cover cascading deletes, the defaults seen by
 * kept rows, the rollback of a failing migration and a reopen that must change nothing.
 */
#include "core/database/local_database_schema.h"
#include "core/database/local_store.h"

#include "coro_test.h"
#include "database_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Builds a database file by hand, as an older client left it.
void writeOldDatabase(const QString &path, const QStringList &statements, int version)
{
    // The raw connection is given no schema options, so the file holds just what the statements
    // put there. It goes out of scope on return, before a test opens the same path through
    // LocalDatabase.
    SqliteConnection db(path);
    for (const QString &statement : statements)
        db.execute(statement);
    // SQLite reports version 0 for a file where none was set, so the number has to be written for
    // the next open to find an existing database of a known age.
    db.setUserVersion(version);
}

// This open is the step that migrates an old file, because the options bring the schema's hooks
// with them. An exception from a hook comes out of runUntilDone, which the failure test relies on.
std::shared_ptr<LocalDatabase> openWithSchema(const QString &path)
{
    return runUntilDone(LocalDatabase::open(path, LocalDatabaseSchema::openOptions()));
}

// Builds the expected schema with createAll in a private in-memory database, so the tests need no
// second list of columns. A column added to createAll changes this result at once, and the
// migration tests then fail until migrated files gain it too.
QStringList freshSchema()
{
    SqliteConnection db(QStringLiteral(":memory:"));
    LocalDatabaseSchema::createAll(db);
    return describeSchema(db);
}

// Takes a plain C string so that loops over literal table names can call it directly.
qint64 rowsOf(SqliteConnection &db, const char *table)
{
    return count(db, QString::fromLatin1(table));
}

// No table here has an account scope column, and a channel name is unique across the whole table.
// The order of the entries matters: a migration case below picks entry 3, the notices table, and
// entry 6, its row, by position.
const QStringList unscopedLayout = {
    QStringLiteral("CREATE TABLE channels (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, "
                   "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE quick_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, channel_id INTEGER NOT NULL, "
                   "text TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
                   "FOREIGN KEY (channel_id) REFERENCES channels(id) ON DELETE CASCADE)"),
    QStringLiteral("CREATE INDEX idx_cqm_channel_id ON quick_messages (channel_id)"),
    QStringLiteral("CREATE TABLE notices (uniqueId TEXT PRIMARY KEY, title TEXT NOT NULL, description TEXT NOT NULL, "
                   "customLink TEXT, read INTEGER NOT NULL DEFAULT 0)"),
    QStringLiteral("INSERT INTO channels (name, created_at, updated_at) VALUES ('Alpha', 1, 1), ('Bravo', 2, 2)"),
    QStringLiteral("INSERT INTO quick_messages (channel_id, text, created_at, updated_at) VALUES (1, 'On my way', 1, 1)"),
    QStringLiteral("INSERT INTO notices (uniqueId, title, description) VALUES ('n1', 'Hello', 'World')"),
};

// Scoped tables from before the later columns; notices spells its scope column in capitals.
const QStringList scopedLayout = {
    QStringLiteral("CREATE TABLE channels (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "account_scope_id TEXT NOT NULL DEFAULT 'legacy_single_account', name TEXT NOT NULL, "
                   "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)"),
    QStringLiteral("CREATE UNIQUE INDEX idx_channels_scope_name ON channels (account_scope_id, name)"),
    QStringLiteral("CREATE TABLE quick_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, channel_id INTEGER NOT NULL, "
                   "text TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
                   "FOREIGN KEY (channel_id) REFERENCES channels(id) ON DELETE CASCADE)"),
    QStringLiteral("CREATE TABLE notices (ACCOUNT_SCOPE_ID TEXT NOT NULL DEFAULT 'legacy_single_account', uniqueId TEXT NOT NULL, "
                   "title TEXT NOT NULL, description TEXT NOT NULL, customLink TEXT, read INTEGER NOT NULL DEFAULT 0, "
                   "PRIMARY KEY (ACCOUNT_SCOPE_ID, uniqueId))"),
    QStringLiteral("INSERT INTO channels (account_scope_id, name, created_at, updated_at) VALUES ('s::1', 'Alpha', 1, 1)"),
    QStringLiteral("INSERT INTO quick_messages (channel_id, text, created_at, updated_at) VALUES (1, 'On my way', 1, 1)"),
    QStringLiteral("INSERT INTO notices (ACCOUNT_SCOPE_ID, uniqueId, title, description) VALUES ('s::1', 'n1', 'Hello', 'World')"),
};

} // namespace

// The connection is used on the database's worker, so the checks are handed over through onWorker
// instead of touching it from the test thread.
TEST(LocalDatabaseSchema, ANewDatabaseGetsEveryTableInOrderWithForeignKeysOnAndVersion3)
{
    auto db = runUntilDone(openDesktopStore());
    onWorker<void>(db, [](SqliteConnection &c) {
        QStringList tables;
        // Rows of sqlite_master are numbered as objects are created, so sorting by rowid gives the
        // creation order. The name filter leaves out SQLite's internal tables, such as
        // sqlite_sequence, which comes with AUTOINCREMENT.
        for (const SqlRow &row : c.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                        "AND name NOT LIKE 'sqlite_%' ORDER BY rowid")))
            tables << row.value(QStringLiteral("name")).toString();
        EXPECT_EQ(tables,
            QStringList({ "customer_servers", "accounts", "account_sessions", "customer_branding", "asset_cache", "user_profile",
                "user_preferences", "channels", "channel_permissions", "quick_messages", "notices", "offline_outbox", "sync_state",
                "paired_accessories" }));
        QStringList indexes;
        // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE constraints have a null sql
        // column, so this keeps just those made by a CREATE INDEX statement.
        for (const SqlRow &row : c.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                                        "ORDER BY name")))
            indexes << row.value(QStringLiteral("name")).toString();
        EXPECT_EQ(indexes,
            QStringList({ "idx_accounts_scope", "idx_asset_cache_scope", "idx_channels_remote", "idx_channels_scope_name",
                "idx_cqm_channel_id", "idx_cqm_channel_sort", "idx_notices_scope_read", "idx_offline_outbox_scope" }));
        // SQLite keeps this setting per connection and not in the file, so it has to be switched
        // on at every open. Without it the cascades in the schema would do nothing.
        EXPECT_EQ(c.query(QStringLiteral("PRAGMA foreign_keys")).first().value(QStringLiteral("foreign_keys")).toInt(), 1);
        EXPECT_EQ(c.userVersion(), 3);
        EXPECT_EQ(describeSchema(c), freshSchema()) << "creating twice in a row is a no-op";
    });
}

// Puts a row into each child table first, so that a count of 0 after deleting a parent proves a
// cascade and not merely an empty table.
TEST(LocalDatabaseSchema, ForeignKeysCascadeFromChannelsAndFromServersThroughAccounts)
{
    auto db = runUntilDone(openDesktopStore());
    onWorker<void>(db, [](SqliteConnection &c) {
        // Parents come before their children because foreign keys are already enforced while
        // seeding. The channel is the first row of its table and gets id 1, which the quick
        // message and the permission then refer to.
        const QStringList seed = {
            "INSERT INTO customer_servers (id, display_name, api_base_url, rtc_signaling_url, created_at, updated_at) "
            "VALUES ('s1', 'East', 'https://a', 'wss://a', 1, 1)",
            "INSERT INTO accounts (id, customer_server_id, display_name, auth_mode, approval_status, created_at, updated_at) "
            "VALUES ('a1', 's1', 'Ann', 'password', 'approved', 1, 1)",
            "INSERT INTO account_sessions (id, account_id, created_at) VALUES ('x1', 'a1', 1)",
            "INSERT INTO customer_branding (id, customer_server_id, updated_at) VALUES ('b1', 's1', 1)",
            "INSERT INTO asset_cache (id, customer_server_id, asset_kind, local_uri, sha256, created_at, updated_at) "
            "VALUES ('f1', 's1', 'logo', 'file:///x', 'ab', 1, 1)",
            "INSERT INTO user_profile (account_id, display_name, updated_at) VALUES ('a1', 'Ann', 1)",
            "INSERT INTO user_preferences (account_id, preference_key, value_json, updated_at) VALUES ('a1', 'k', '1', 1)",
            "INSERT INTO sync_state (account_id, resource) VALUES ('a1', 'channels')",
            "INSERT INTO paired_accessories (id, account_id, accessory_kind, paired_at) VALUES ('p1', 'a1', 'button', 1)",
            "INSERT INTO channels (name, created_at, updated_at) VALUES ('Alpha', 1, 1)",
            "INSERT INTO quick_messages (channel_id, text, created_at, updated_at) VALUES (1, 'On my way', 1, 1)",
            "INSERT INTO channel_permissions (account_id, channel_id, updated_at) VALUES ('a1', 1, 1)",
        };
        for (const QString &statement : seed)
            c.execute(statement);

        // There is no channel 99. If enforcement were off, this insert would succeed and the
        // deletes below would leave orphans behind.
        EXPECT_THROW(c.execute(QStringLiteral("INSERT INTO quick_messages (channel_id, text, created_at, updated_at) "
                                              "VALUES (99, 'x', 1, 1)")),
            DatabaseException)
            << "foreign keys are enforced";

        // Account a1 still exists at this point, so its permission row can go only through the key
        // to the channel. Deleting the server first would hide a missing cascade here.
        c.execute(QStringLiteral("DELETE FROM channels WHERE id = 1"));
        EXPECT_EQ(rowsOf(c, "quick_messages"), 0);
        EXPECT_EQ(rowsOf(c, "channel_permissions"), 0);

        // Just the server row is deleted by hand. Tables such as account_sessions hold an account
        // id but no server id, so they empty in two steps: s1 takes a1 with it, and a1 takes x1.
        c.execute(QStringLiteral("DELETE FROM customer_servers WHERE id = 's1'"));
        for (const char *table : { "accounts", "account_sessions", "customer_branding", "asset_cache", "user_profile", "user_preferences",
                 "sync_state", "paired_accessories" })
            EXPECT_EQ(rowsOf(c, table), 0) << table;
    });
}

// Each case writes an old file, opens it once and then checks the version, the row counts and the
// complete schema, so a migration that saves the rows but forgets an index or a column still
// fails.
TEST(LocalDatabaseSchema, OldDatabasesAreMigratedToTheFreshSchema)
{
    struct Case
    {
        const char *name;
        QStringList layout;
        // The version stored in the file before the open. Unscoped tables occur below under both 1
        // and 2, so the number alone does not tell which layout a file has.
        int version;
        // Row counts afterwards; -1: the table must not exist.
        std::map<QString, qint64> rows;
        // Lines of the fresh schema that legitimately read otherwise after the migration.
        std::map<QString, QString> expectedDifferences;
    };
    // SQLite can add a NOT NULL column to an existing table only with a non-null default, so a
    // migrated notices table shows default 0 where a freshly created one shows none.
    const QString addedReceivedAt = QStringLiteral("notices.received_at INTEGER notnull=1 default=0 pk=0");
    const QString createdReceivedAt = QStringLiteral("notices.received_at INTEGER notnull=1 default=none pk=0");
    // In the first case 2 channels, 1 quick message and 1 notice end up in the legacy tables while
    // the live ones start at 0. The third case joins scoped channels and quick messages with
    // unscoped notices, so the decision to move a table aside must not sweep up its scoped
    // neighbours. In the last case the scope column of notices is in capitals and its row must
    // still be kept, so the column lookup has to ignore case as SQLite does.
    const std::vector<Case> cases = {
        { "unscoped tables are moved aside with their rows", unscopedLayout, 1,
            { { "legacy_channels_v1", 2 }, { "legacy_quick_messages_v1", 1 }, { "legacy_notices_v1", 1 }, { "channels", 0 },
                { "quick_messages", 0 }, { "notices", 0 } },
            {} },
        // Dropping the later channels deletes its quick messages through the foreign key before
        // quick_messages is moved aside: those rows belonged to the copy that is given up.
        { "a first legacy copy is kept and a later unscoped table dropped",
            QStringList { QStringLiteral("CREATE TABLE legacy_channels_v1 (id INTEGER, name TEXT)"),
                QStringLiteral("INSERT INTO legacy_channels_v1 VALUES (7, 'first copy')") }
                + unscopedLayout,
            2, { { "legacy_channels_v1", 1 }, { "legacy_quick_messages_v1", 0 }, { "legacy_notices_v1", 1 }, { "channels", 0 } }, {} },
        { "unscoped notices alone: channels and quick messages stay",
            QStringList { scopedLayout.mid(0, 3) } + QStringList { unscopedLayout[3], scopedLayout[4], scopedLayout[5], unscopedLayout[6] },
            2,
            { { "legacy_channels_v1", -1 }, { "legacy_quick_messages_v1", -1 }, { "legacy_notices_v1", 1 }, { "channels", 1 },
                { "quick_messages", 1 }, { "notices", 0 } },
            {} },
        { "scoped tables keep their rows and gain the missing columns", scopedLayout, 2,
            { { "legacy_channels_v1", -1 }, { "legacy_quick_messages_v1", -1 }, { "legacy_notices_v1", -1 }, { "channels", 1 },
                { "quick_messages", 1 }, { "notices", 1 } },
            { { createdReceivedAt, addedReceivedAt } } },
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps one case's file from being opened by the next; it is
        // removed at the end of the round.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.db"));
        writeOldDatabase(path, c.layout, c.version);

        // The returned pointer is dropped at once, so the raw connection below reads what the
        // migration left on disk and does not share the file with a store still held here.
        openWithSchema(path).reset();

        SqliteConnection after(path);
        EXPECT_EQ(after.userVersion(), 3);
        for (const auto &[table, expected] : c.rows) {
            // Absence is asked for separately, because a missing table and an empty one are
            // different results: 0 means the table exists without rows.
            if (expected < 0)
                EXPECT_FALSE(LocalDatabaseSchema::tableExists(after, table)) << table.toStdString();
            else
                EXPECT_EQ(count(after, table), expected) << table.toStdString();
        }
        // Starts from the fresh schema and swaps in the differences the case allows. In the last
        // case the received_at line with default=none becomes the one with default=0; the other
        // cases have an empty map and must match exactly.
        QStringList expectedSchema = freshSchema();
        for (auto &line : expectedSchema) {
            auto it = c.expectedDifferences.find(line);
            if (it != c.expectedDifferences.end())
                line = it->second;
        }
        // Added columns go to the end of a table and migrated tables may be created in another
        // order, so both lists are sorted and only their content is compared.
        expectedSchema.sort();
        QStringList migrated = describeSchema(after);
        migrated.sort();
        EXPECT_EQ(migrated, expectedSchema);
    }
}

// Rows that stay in place are not inserted again, so what they show in a new column is the default
// given when the column was added. Code reading old rows depends on these values.
TEST(LocalDatabaseSchema, KeptRowsReadTheDefaultsOfTheAddedColumns)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    writeOldDatabase(path, scopedLayout, 2);
    openWithSchema(path).reset();

    SqliteConnection after(path);
    const SqlRow channel = after.query(QStringLiteral("SELECT * FROM channels")).first();
    EXPECT_EQ(channel.value(QStringLiteral("account_scope_id")).toString(), QStringLiteral("s::1"));
    // The old row names no server, so it reads the same placeholder that the old layout used as
    // its default scope, even though its own scope is s::1.
    EXPECT_EQ(channel.value(QStringLiteral("customer_server_id")).toString(), QStringLiteral("legacy_single_account"));
    // Qt treats a null and an empty string as equal, so this holds for NULL as well as for an
    // empty text.
    EXPECT_EQ(channel.value(QStringLiteral("icon")).toString(), QString());
    // An invalid variant stands for SQL NULL: an old channel has no remote id, and this must stay
    // distinguishable from a real value.
    EXPECT_FALSE(channel.value(QStringLiteral("remote_channel_id")).isValid());
    const SqlRow notice = after.query(QStringLiteral("SELECT * FROM notices")).first();
    EXPECT_EQ(notice.value(QStringLiteral("received_at")).toLongLong(), 0);
    EXPECT_EQ(notice.value(QStringLiteral("show_style")).toString(), QStringLiteral("once"));
    // This per-row number is separate from the file's user_version: it reads 2 although the
    // migrated file itself is at 3.
    EXPECT_EQ(after.query(QStringLiteral("SELECT schema_scope_version FROM quick_messages")).first().first().toInt(), 2);
}

TEST(LocalDatabaseSchema, AFailingStepFailsTheOpenAndLeavesTheFileAsItWas)
{
    // Two channels of one name in one scope cannot take the unique index.
    QStringList layout = scopedLayout;
    // Appended at the end, so the index statement is still entry 1 when it is removed next.
    layout << QStringLiteral("INSERT INTO channels (account_scope_id, name, created_at, updated_at) VALUES ('s::1', 'Alpha', 2, 2)");
    // With the unique index in place the second Alpha would already be refused while the old file
    // is being written, and the migration would never be reached.
    layout.removeAt(1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    writeOldDatabase(path, layout, 1);

    try {
        // Written out with try and catch because the error code matters as well as the type: the
        // open has to fail on the duplicate name and not on something unrelated.
        openWithSchema(path);
        ADD_FAILURE() << "the open should fail";
    } catch (const DatabaseException &error) {
        // This is SQLite's extended result code. The plain SQLITE_CONSTRAINT would not tell a
        // duplicate from, say, a missing NOT NULL value.
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_UNIQUE);
    }

    SqliteConnection after(path);
    // The version, an added column and a new table are checked together. A file with the old
    // version but some of the new tables, or the reverse, would confuse the next open, so all
    // steps have to roll back as one.
    EXPECT_EQ(after.userVersion(), 1);
    EXPECT_FALSE(LocalDatabaseSchema::columnExists(after, QStringLiteral("channels"), QStringLiteral("customer_server_id")));
    EXPECT_FALSE(LocalDatabaseSchema::tableExists(after, QStringLiteral("accounts")));
}

// Compares the stored schema text before and after a second open and keeps one row as a witness
// that no table was dropped and created again.
TEST(LocalDatabaseSchema, ReopeningACurrentDatabaseChangesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("current.db"));
    auto first = openWithSchema(path);
    runUntilDone(first->execute(
        QStringLiteral("INSERT INTO channels (name, created_at, updated_at) VALUES (?, ?, ?)"), { QStringLiteral("Alpha"), 1, 1 }));
    first.reset();

    // Includes the sql text, which SQLite rewrites when a table is altered, so an unneeded ALTER
    // shows up even if the tables and indexes keep their names.
    const QString masterSql = QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    // The temporary connection ends with this statement, before the store opens the file again.
    const auto before = SqliteConnection(path).query(masterSql);
    openWithSchema(path).reset();
    SqliteConnection after(path);
    EXPECT_EQ(after.query(masterSql), before);
    EXPECT_EQ(count(after, QStringLiteral("channels")), 1);
}
