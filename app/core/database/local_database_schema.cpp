/*
 * Holds the SQL of the local SQLite store and brings stores of an older shape up to it.
 * openOptions() hands the steps to LocalDatabase: foreign keys go on first, then a new store
 * passes through createAll() or an older one through migrate(), and ensureCompatible() finishes
 * each open. These steps walk the shared lists tables() and columnUpgrades, so a schema change
 * starts there. A column added to an existing table needs an entry in both, because CREATE TABLE
 * IF NOT EXISTS leaves a table that is already there untouched.
 */
#include "core/database/local_database_schema.h"

#include <array>

namespace zelmor {

namespace {

// An index is looked up by `name` but created by `sql`, so the name must be spelled the same in
// both. If they differ, the lookup finds nothing, and a changed definition or a name held by
// another table goes unnoticed.
struct Index
{
    const char *name;
    const char *sql;
};

// The pointers refer to string literals, so nothing here owns or frees text. `name` must equal the
// name inside `sql`, since it is compared with the table that SQLite reports as holding an index.
struct Table
{
    const char *name;
    const char *sql;
    std::vector<Index> indexes;
};

// Built on the first call and shared by every later one. Parents stand before the tables that
// reference them, as in customer_servers, accounts, account_sessions, and tableNames() passes this
// order on. Changing a CREATE TABLE text affects only stores that do not have the table yet; a
// changed index text also reaches existing stores, through createIndexes(). Timestamps such as
// created_at are NOT NULL without a default, so each insert has to supply them.
const std::vector<Table> &tables()
{
    static const std::vector<Table> all = {
        { "customer_servers",
            "CREATE TABLE IF NOT EXISTS customer_servers ("
            "id TEXT PRIMARY KEY, "
            "display_name TEXT NOT NULL, "
            "api_base_url TEXT NOT NULL, "
            "rtc_signaling_url TEXT NOT NULL, "
            "customer_id TEXT, "
            "server_fingerprint_hash TEXT, "
            "policy_revision INTEGER NOT NULL DEFAULT 0, "
            "status TEXT NOT NULL DEFAULT 'active', "
            "last_verified_bootstrap_at INTEGER, "
            "created_at INTEGER NOT NULL, "
            "updated_at INTEGER NOT NULL)",
            {} },
        { "accounts",
            "CREATE TABLE IF NOT EXISTS accounts ("
            "id TEXT PRIMARY KEY, "
            "customer_server_id TEXT NOT NULL, "
            "customer_id TEXT, "
            "user_id TEXT, "
            "device_id_hash TEXT, "
            "display_name TEXT NOT NULL, "
            "auth_mode TEXT NOT NULL, "
            "approval_status TEXT NOT NULL, "
            "reason_code TEXT, "
            "profile_revision INTEGER NOT NULL DEFAULT 0, "
            "created_at INTEGER NOT NULL, "
            "updated_at INTEGER NOT NULL, "
            "revoked_at INTEGER, "
            "deleted_at INTEGER, "
            "FOREIGN KEY (customer_server_id) REFERENCES customer_servers(id) ON DELETE CASCADE)",
            { { "idx_accounts_scope",
                "CREATE INDEX IF NOT EXISTS idx_accounts_scope ON accounts (customer_server_id, customer_id, user_id)" } } },
        { "account_sessions",
            "CREATE TABLE IF NOT EXISTS account_sessions ("
            "id TEXT PRIMARY KEY, "
            "account_id TEXT NOT NULL, "
            "access_token_ref TEXT, "
            "refresh_token_ref TEXT, "
            "rtc_admission_token_ref TEXT, "
            "session_expires_at INTEGER, "
            "last_refreshed_at INTEGER, "
            "revoked_at INTEGER, "
            "created_at INTEGER NOT NULL, "
            "FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE)",
            {} },
        { "customer_branding",
            "CREATE TABLE IF NOT EXISTS customer_branding ("
            "id TEXT PRIMARY KEY, "
            "customer_server_id TEXT NOT NULL, "
            "account_id TEXT, "
            "policy_revision INTEGER NOT NULL DEFAULT 0, "
            "display_name TEXT, "
            "primary_color TEXT, "
            "logo_asset_id TEXT, "
            "terms_url TEXT, "
            "integrity_sha256 TEXT, "
            "updated_at INTEGER NOT NULL, "
            "FOREIGN KEY (customer_server_id) REFERENCES customer_servers(id) ON DELETE CASCADE)",
            {} },
        { "asset_cache",
            "CREATE TABLE IF NOT EXISTS asset_cache ("
            "id TEXT PRIMARY KEY, "
            "customer_server_id TEXT NOT NULL, "
            "account_id TEXT, "
            "asset_kind TEXT NOT NULL, "
            "local_uri TEXT NOT NULL, "
            "source_uri_hash TEXT, "
            "sha256 TEXT NOT NULL, "
            "size_bytes INTEGER NOT NULL DEFAULT 0, "
            "expires_at INTEGER, "
            "status TEXT NOT NULL DEFAULT 'valid', "
            "created_at INTEGER NOT NULL, "
            "updated_at INTEGER NOT NULL, "
            "FOREIGN KEY (customer_server_id) REFERENCES customer_servers(id) ON DELETE CASCADE)",
            { { "idx_asset_cache_scope",
                "CREATE INDEX IF NOT EXISTS idx_asset_cache_scope ON asset_cache (customer_server_id, account_id, asset_kind)" } } },
        { "user_profile",
            "CREATE TABLE IF NOT EXISTS user_profile ("
            "account_id TEXT PRIMARY KEY, "
            "display_name TEXT NOT NULL, "
            "branch_id TEXT, "
            "department_id TEXT, "
            "locale TEXT, "
            "timezone TEXT, "
            "profile_revision INTEGER NOT NULL DEFAULT 0, "
            "updated_at INTEGER NOT NULL, "
            "FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE)",
            {} },
        { "user_preferences",
            "CREATE TABLE IF NOT EXISTS user_preferences ("
            "account_id TEXT NOT NULL, "
            "preference_key TEXT NOT NULL, "
            "value_json TEXT NOT NULL, "
            "locked_by_policy INTEGER NOT NULL DEFAULT 0, "
            "policy_revision INTEGER NOT NULL DEFAULT 0, "
            "synced_at INTEGER, "
            "updated_at INTEGER NOT NULL, "
            "PRIMARY KEY (account_id, preference_key), "
            "FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE)",
            {} },
        { "channels",
            "CREATE TABLE IF NOT EXISTS channels ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "account_scope_id TEXT NOT NULL DEFAULT 'legacy_single_account', "
            "customer_server_id TEXT NOT NULL DEFAULT 'legacy_single_account', "
            "account_id TEXT NOT NULL DEFAULT 'legacy_single_account', "
            "remote_channel_id TEXT, "
            "name TEXT NOT NULL, "
            "policy_revision INTEGER NOT NULL DEFAULT 0, "
            "can_listen INTEGER NOT NULL DEFAULT 0, "
            "can_speak INTEGER NOT NULL DEFAULT 0, "
            "can_send_sos INTEGER NOT NULL DEFAULT 0, "
            "can_view_map INTEGER NOT NULL DEFAULT 0, "
            "can_whisper INTEGER NOT NULL DEFAULT 0, "
            "recording_allowed INTEGER NOT NULL DEFAULT 0, "
            "icon TEXT NOT NULL DEFAULT '', "
            "colour TEXT NOT NULL DEFAULT '', "
            "created_at INTEGER NOT NULL, "
            "updated_at INTEGER NOT NULL, "
            "deleted_at INTEGER)",
            // One local channel of a name per scope; server channels are told apart by their id,
            // and two of them may share a name.
            { { "idx_channels_scope_name",
                  "CREATE UNIQUE INDEX IF NOT EXISTS idx_channels_scope_name ON channels (account_scope_id, name) "
                  "WHERE remote_channel_id IS NULL" },
                { "idx_channels_remote",
                    "CREATE INDEX IF NOT EXISTS idx_channels_remote ON channels (customer_server_id, account_id, remote_channel_id)" } } },
        { "channel_permissions",
            "CREATE TABLE IF NOT EXISTS channel_permissions ("
            "account_id TEXT NOT NULL, "
            "channel_id INTEGER NOT NULL, "
            "can_listen INTEGER NOT NULL DEFAULT 0, "
            "can_speak INTEGER NOT NULL DEFAULT 0, "
            "can_send_sos INTEGER NOT NULL DEFAULT 0, "
            "can_view_map INTEGER NOT NULL DEFAULT 0, "
            "can_whisper INTEGER NOT NULL DEFAULT 0, "
            "recording_allowed INTEGER NOT NULL DEFAULT 0, "
            "policy_revision INTEGER NOT NULL DEFAULT 0, "
            "updated_at INTEGER NOT NULL, "
            "PRIMARY KEY (account_id, channel_id), "
            "FOREIGN KEY (channel_id) REFERENCES channels(id) ON DELETE CASCADE)",
            {} },
        { "quick_messages",
            "CREATE TABLE IF NOT EXISTS quick_messages ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "channel_id INTEGER NOT NULL, "
            "text TEXT NOT NULL, "
            "sort_order INTEGER NOT NULL DEFAULT 0, "
            "schema_scope_version INTEGER NOT NULL DEFAULT 2, "
            "created_at INTEGER NOT NULL, "
            "updated_at INTEGER NOT NULL, "
            "FOREIGN KEY (channel_id) REFERENCES channels(id) ON DELETE CASCADE)",
            { { "idx_cqm_channel_id", "CREATE INDEX IF NOT EXISTS idx_cqm_channel_id ON quick_messages (channel_id)" },
                { "idx_cqm_channel_sort",
                    "CREATE INDEX IF NOT EXISTS idx_cqm_channel_sort ON quick_messages (channel_id, sort_order)" } } },
        { "notices",
            "CREATE TABLE IF NOT EXISTS notices ("
            "customer_server_id TEXT NOT NULL DEFAULT 'legacy_single_account', "
            "account_id TEXT NOT NULL DEFAULT 'legacy_single_account', "
            "account_scope_id TEXT NOT NULL DEFAULT 'legacy_single_account', "
            "uniqueId TEXT NOT NULL, "
            "title TEXT NOT NULL, "
            "description TEXT NOT NULL, "
            "customLink TEXT, "
            "read INTEGER NOT NULL DEFAULT 0, "
            "show_style TEXT NOT NULL DEFAULT 'once', "
            "show_times INTEGER NOT NULL DEFAULT 1, "
            "shown_count INTEGER NOT NULL DEFAULT 0, "
            "origin TEXT NOT NULL DEFAULT 'owner', "
            "severity TEXT NOT NULL DEFAULT 'info', "
            "integrity_sha256 TEXT, "
            "policy_revision INTEGER NOT NULL DEFAULT 0, "
            "received_at INTEGER NOT NULL, "
            "starts_at INTEGER, "
            "expires_at INTEGER, "
            "PRIMARY KEY (account_scope_id, uniqueId))",
            { { "idx_notices_scope_read",
                "CREATE INDEX IF NOT EXISTS idx_notices_scope_read ON notices (customer_server_id, account_id, read)" } } },
        { "offline_outbox",
            "CREATE TABLE IF NOT EXISTS offline_outbox ("
            "id TEXT PRIMARY KEY, "
            "customer_server_id TEXT NOT NULL, "
            "account_id TEXT NOT NULL, "
            "active_account_id_at_enqueue TEXT NOT NULL, "
            "kind TEXT NOT NULL, "
            "endpoint_path TEXT NOT NULL, "
            "payload_json TEXT NOT NULL, "
            "idempotency_key TEXT NOT NULL UNIQUE, "
            "expires_at INTEGER NOT NULL, "
            "retry_count INTEGER NOT NULL DEFAULT 0, "
            "status TEXT NOT NULL DEFAULT 'pending', "
            "created_at INTEGER NOT NULL, "
            "last_attempted_at INTEGER)",
            { { "idx_offline_outbox_scope",
                "CREATE INDEX IF NOT EXISTS idx_offline_outbox_scope ON offline_outbox (customer_server_id, account_id, status, "
                "expires_at)" } } },
        { "sync_state",
            "CREATE TABLE IF NOT EXISTS sync_state ("
            "account_id TEXT NOT NULL, "
            "resource TEXT NOT NULL, "
            "cursor TEXT, "
            "policy_revision INTEGER NOT NULL DEFAULT 0, "
            "last_synced_at INTEGER, "
            "PRIMARY KEY (account_id, resource), "
            "FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE)",
            {} },
        { "paired_accessories",
            "CREATE TABLE IF NOT EXISTS paired_accessories ("
            "id TEXT PRIMARY KEY, "
            "account_id TEXT NOT NULL, "
            "accessory_kind TEXT NOT NULL, "
            "display_name TEXT, "
            "public_key_ref TEXT, "
            "state_json TEXT, "
            "paired_at INTEGER NOT NULL, "
            "revoked_at INTEGER, "
            "FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE)",
            {} },
    };
    return all;
}

// One column that an older table may lack. The definition should agree with the one in tables(),
// or new and upgraded stores will differ. The array below states its size: a further entry needs a
// higher number to compile, while a number too high would leave an entry of null pointers.
// account_scope_id has no entry, because migrate() moves channels and notices tables without it
// aside instead of extending them.
struct ColumnUpgrade
{
    const char *table;
    const char *column;
    const char *definition;
};

// An added NOT NULL column needs a default, hence notices.received_at DEFAULT 0 here while the
// created column has none.
constexpr std::array<ColumnUpgrade, 26> columnUpgrades = { {
    { "channels", "customer_server_id", "TEXT NOT NULL DEFAULT 'legacy_single_account'" },
    { "channels", "account_id", "TEXT NOT NULL DEFAULT 'legacy_single_account'" },
    { "channels", "remote_channel_id", "TEXT" },
    { "channels", "icon", "TEXT NOT NULL DEFAULT ''" },
    { "channels", "colour", "TEXT NOT NULL DEFAULT ''" },
    { "channels", "policy_revision", "INTEGER NOT NULL DEFAULT 0" },
    { "channels", "can_listen", "INTEGER NOT NULL DEFAULT 0" },
    { "channels", "can_speak", "INTEGER NOT NULL DEFAULT 0" },
    { "channels", "can_send_sos", "INTEGER NOT NULL DEFAULT 0" },
    { "channels", "can_view_map", "INTEGER NOT NULL DEFAULT 0" },
    { "channels", "can_whisper", "INTEGER NOT NULL DEFAULT 0" },
    { "channels", "recording_allowed", "INTEGER NOT NULL DEFAULT 0" },
    { "channels", "deleted_at", "INTEGER" },
    { "quick_messages", "schema_scope_version", "INTEGER NOT NULL DEFAULT 2" },
    { "notices", "customer_server_id", "TEXT NOT NULL DEFAULT 'legacy_single_account'" },
    { "notices", "account_id", "TEXT NOT NULL DEFAULT 'legacy_single_account'" },
    { "notices", "integrity_sha256", "TEXT" },
    { "notices", "policy_revision", "INTEGER NOT NULL DEFAULT 0" },
    { "notices", "received_at", "INTEGER NOT NULL DEFAULT 0" },
    { "notices", "expires_at", "INTEGER" },
    { "notices", "starts_at", "INTEGER" },
    { "notices", "show_style", "TEXT NOT NULL DEFAULT 'once'" },
    { "notices", "show_times", "INTEGER NOT NULL DEFAULT 1" },
    { "notices", "shown_count", "INTEGER NOT NULL DEFAULT 0" },
    { "notices", "origin", "TEXT NOT NULL DEFAULT 'owner'" },
    { "notices", "severity", "TEXT NOT NULL DEFAULT 'info'" },
} };

// Maps each byte to one character, so the SQL constants have to stay within ASCII; a letter stored
// as two UTF-8 bytes would come out as two characters.
QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

// Table names below come only from the constants of this file; identifiers cannot be bound.
void createTables(SqliteConnection &db)
{
    // Tables that exist are skipped whatever their columns are, which is why upgradeColumns() has
    // to follow. Tables that migrate() has just renamed are created again here, empty.
    for (const Table &table : tables())
        db.execute(latin1(table.sql));
}

void createIndexes(SqliteConnection &db)
{
    for (const Table &table : tables()) {
        for (const Index &index : table.indexes) {
            // An index kept from an older store under another definition is built again.
            const auto rows
                = db.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"), { latin1(index.name) });
            // SQLite stores the statement without the IF NOT EXISTS words, so they are removed
            // before comparing; otherwise each index would look changed and be rebuilt at every
            // open.
            QString wanted = latin1(index.sql);
            wanted.replace(QStringLiteral(" IF NOT EXISTS"), QString());
            // simplified() evens out white space so that only a real difference counts. For
            // example, a stored idx_channels_scope_name without the WHERE part differs from the
            // wanted text and is dropped, and the next statement creates it with that part. An
            // index that matches stays, and the create does nothing.
            if (!rows.isEmpty() && rows.first().value(QStringLiteral("sql")).toString().simplified() != wanted.simplified())
                db.execute(QStringLiteral("DROP INDEX ") + latin1(index.name));
            // Building a unique index fails if existing rows break it: two local channels of one
            // name in the same scope would make this throw and end the open.
            db.execute(latin1(index.sql));
        }
    }
}

void upgradeColumns(SqliteConnection &db)
{
    // For a channels table without icon this runs "ALTER TABLE channels ADD COLUMN icon TEXT NOT
    // NULL DEFAULT ''", and existing rows then read as the default. ADD COLUMN cannot add a
    // primary key or a unique column, so a change of that kind needs a step in migrate().
    for (const ColumnUpgrade &upgrade : columnUpgrades) {
        const QString table = latin1(upgrade.table);
        const QString column = latin1(upgrade.column);
        // SQLite refuses to add a column twice, so the column check is what allows this loop to
        // run on every open.
        if (LocalDatabaseSchema::tableExists(db, table) && !LocalDatabaseSchema::columnExists(db, table, column))
            db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, latin1(upgrade.definition)));
    }
}

// Recognises the older layout by its missing account_scope_id column. An absent table answers
// false: there is nothing to move, and createTables() will make it in the present layout.
bool isUnscoped(SqliteConnection &db, const QString &table)
{
    return LocalDatabaseSchema::tableExists(db, table) && !LocalDatabaseSchema::columnExists(db, table, QStringLiteral("account_scope_id"));
}

// Keeps the first legacy copy; later unscoped copies are dropped. Answers whether the table
// was there to move.
bool moveAside(SqliteConnection &db, const QString &table)
{
    if (!LocalDatabaseSchema::tableExists(db, table))
        return false;
    // For channels this gives "legacy_channels_v1".
    const QString legacy = QStringLiteral("legacy_") + table + QStringLiteral("_v1");
    // Renaming onto a name in use would fail. With a legacy copy already present, the current
    // table is dropped with its rows and the older copy stays as it was.
    if (LocalDatabaseSchema::tableExists(db, legacy))
        db.execute(QStringLiteral("DROP TABLE ") + table);
    else
        db.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table, legacy));
    return true;
}

// A renamed table keeps its indexes under their old names, so "CREATE INDEX IF NOT EXISTS"
// would then leave the new table without them. The legacy copies are never read: drop those.
void releaseIndexNamesHeldElsewhere(SqliteConnection &db)
{
    // Index names are unique across the whole SQLite schema, not per table. After quick_messages
    // is renamed, idx_cqm_channel_id still exists but reports legacy_quick_messages_v1 as its
    // table; that differs from quick_messages, so the index is dropped and the name is free for
    // the new table.
    for (const Table &table : tables()) {
        for (const Index &index : table.indexes) {
            const auto rows
                = db.query(QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?"), { latin1(index.name) });
            if (!rows.isEmpty() && rows.first().value(QStringLiteral("tbl_name")).toString() != latin1(table.name))
                db.execute(QStringLiteral("DROP INDEX ") + latin1(index.name));
        }
    }
}

} // namespace

// Meant for a new store, where each table is created with its full set of columns. Its indexes can
// therefore follow at once, without the column upgrade that ensureCompatible() has to put in
// between.
void LocalDatabaseSchema::createAll(SqliteConnection &db)
{
    for (const Table &table : tables()) {
        db.execute(latin1(table.sql));
        for (const Index &index : table.indexes)
            db.execute(latin1(index.sql));
    }
}

// LocalDatabase runs this in the same transaction that records the new version. If a step throws,
// the renames and the version roll back together, and the next open begins again from the old
// state. Rows moved aside are not copied into the new tables.
void LocalDatabaseSchema::migrate(SqliteConnection &db, int oldVersion)
{
    // Only stores below version 3 have tables moved aside. Later ones go straight to
    // ensureCompatible(), which adds what is lacking and keeps their rows.
    if (oldVersion < 3) {
        const QString channels = QStringLiteral("channels");
        // quick_messages follows channels because its rows refer to channels by id. Left in place,
        // they would point into the old table, or match unrelated channels once the new table
        // hands out the same numbers. If channels is already scoped, both tables stay.
        if (isUnscoped(db, channels) && moveAside(db, channels))
            moveAside(db, QStringLiteral("quick_messages"));
        const QString notices = QStringLiteral("notices");
        if (isUnscoped(db, notices))
            moveAside(db, notices);
        // Has to come after the renames, which cause the clash, and before ensureCompatible(),
        // which creates the indexes under these names.
        releaseIndexNamesHeldElsewhere(db);
    }
    ensureCompatible(db);
}

// Can be repeated: on a store already in the present shape its statements change nothing. As it
// runs on every open, a new table, column or index in the lists reaches existing stores even when
// the version number is not raised.
void LocalDatabaseSchema::ensureCompatible(SqliteConnection &db)
{
    // Indexes come after the column upgrade: an older table may lack a column an index names
    // (channels.customer_server_id in idx_channels_remote), and creating the index first would
    // fail the open.
    createTables(db);
    // Follows createTables(), so a table that was missing a moment ago already has its columns and
    // is passed over here.
    upgradeColumns(db);
    createIndexes(db);
}

bool LocalDatabaseSchema::tableExists(SqliteConnection &db, const QString &table)
{
    // The type test keeps an index or view of the same name from counting as a table. This
    // comparison is case-sensitive, so the name must be spelled as it was when the table was
    // created.
    return !db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"), { table }).isEmpty();
}

// A missing table also answers false, so a caller that means to add the column must check
// tableExists() as well, as upgradeColumns() does.
bool LocalDatabaseSchema::columnExists(SqliteConnection &db, const QString &table, const QString &column)
{
    if (!tableExists(db, table))
        return false;
    // The table-valued form of PRAGMA table_info takes the table name as a bound value.
    const auto rows = db.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), { table });
    for (const SqlRow &row : rows) {
        // SQLite treats column names without regard to case. An exact comparison would report
        // "uniqueid" as missing next to "uniqueId", and adding it would then fail as a duplicate.
        if (row.value(QStringLiteral("name")).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// LocalDatabase calls these functions on its worker thread, not on the thread that opens the
// database. They use only the connection they are handed and capture nothing from here, so they
// can outlive this call.
LocalDatabaseOptions LocalDatabaseSchema::openOptions()
{
    LocalDatabaseOptions options;
    options.version = version;
    // SQLite keeps this setting per connection and ignores a change to it inside a transaction. It
    // therefore belongs in the configure step, which runs on each open before the version
    // transaction begins; without it the ON DELETE CASCADE clauses have no effect.
    options.onConfigure = [](SqliteConnection &db) { db.execute(QStringLiteral("PRAGMA foreign_keys = ON;")); };
    options.onCreate = [](SqliteConnection &db) { createAll(db); };
    // The target version is ignored because migrate() leads to the present layout from any older
    // one, not step by step.
    options.onUpgrade = [](SqliteConnection &db, int oldVersion, int) { migrate(db, oldVersion); };
    // By now the version transaction has ended, so this step needs one of its own; a failure part
    // of the way through then leaves no half-upgraded tables. After a create or upgrade it mostly
    // finds its work done.
    options.onOpen = [](SqliteConnection &db) { db.transaction([&db] { ensureCompatible(db); }); };
    return options;
}

// Lists the tables of the present layout in creation order. Copies that moveAside() has left, such
// as legacy_notices_v1, are not included, so code that goes through these names will not touch
// them.
QStringList LocalDatabaseSchema::tableNames()
{
    QStringList names;
    for (const Table &table : tables())
        names.append(latin1(table.name));
    return names;
}

} // namespace zelmor
