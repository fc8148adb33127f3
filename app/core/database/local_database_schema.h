#pragma once

#include "core/database/local_database.h"

#include <QString>
#include <QStringList>

namespace zelmor {

// The client's one local database: fourteen tables, their creation, the move-aside of tables
// written by versions before 3 that did not know account scopes, and the columns older layouts
// lack. Every step is idempotent, so the compatibility pass can run on every open.
class LocalDatabaseSchema
{
public:
    static constexpr int version = 3;
    // Scope value of rows written while no account was active.
    static constexpr const char *legacyScope = "legacy_single_account";

    // Creates every table in order, each followed by its indexes.
    static void createAll(SqliteConnection &db);
    // Moves unscoped tables of a version below 3 aside, then runs ensureCompatible.
    static void migrate(SqliteConnection &db, int oldVersion);
    // Creates what is missing and adds the columns older layouts lack.
    static void ensureCompatible(SqliteConnection &db);
    // Exact table name.
    static bool tableExists(SqliteConnection &db, const QString &table);
    // Column names compare ignoring case; false when the table does not exist.
    static bool columnExists(SqliteConnection &db, const QString &table, const QString &column);

    // Foreign keys on; create, upgrade from any older version, compatibility pass on every open.
    static LocalDatabaseOptions openOptions();

    // The fourteen tables in the order of creation.
    static QStringList tableNames();
};

} // namespace zelmor
