#pragma once

#include "core/database/local_database.h"
#include "core/database/local_database_schema.h"

#include "coro_test.h"

#include <QStringList>

namespace zelmor::testing {

// Runs `work` on the database's worker and waits for it (tests look inside with plain SQL).
template <typename T> T onWorker(const std::shared_ptr<LocalDatabase> &db, std::function<T(SqliteConnection &)> work)
{
    return runUntilDone(db->run<T>(std::move(work)));
}

inline qint64 count(SqliteConnection &db, const QString &table)
{
    // Test-only: table names come from the test's own constants.
    return db.query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).first().value(QStringLiteral("n")).toLongLong();
}

// Every row of the fourteen tables, one line each, for before/after comparisons.
inline QStringList dumpRows(SqliteConnection &db)
{
    QStringList lines;
    for (const QString &table : LocalDatabaseSchema::tableNames()) {
        for (const SqlRow &row : db.query(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY rowid"))) {
            QStringList fields;
            for (auto it = row.begin(); it != row.end(); ++it)
                fields << it.key() + QLatin1Char('=') + (it.value().isValid() ? it.value().toString() : QStringLiteral("NULL"));
            lines << table + QLatin1Char(' ') + fields.join(QLatin1Char(','));
        }
    }
    return lines;
}

// The schema as SQLite understands it (columns, keys, indexes), independent of how it came to
// be: an added column sits at the end of its table and its CREATE text differs, but it compares
// equal here. Legacy copies are left out.
inline QStringList describeSchema(SqliteConnection &db)
{
    QStringList lines;
    const auto tables = db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                                "AND name NOT LIKE 'legacy_%' ORDER BY name"));
    for (const SqlRow &t : tables) {
        const QString table = t.value(QStringLiteral("name")).toString();
        QStringList columns;
        for (const SqlRow &c : db.query(QStringLiteral("SELECT * FROM pragma_table_info(?)"), { table })) {
            columns << QStringLiteral("%1.%2 %3 notnull=%4 default=%5 pk=%6")
                           .arg(table, c.value(QStringLiteral("name")).toString().toLower(), c.value(QStringLiteral("type")).toString())
                           .arg(c.value(QStringLiteral("notnull")).toInt())
                           .arg(c.value(QStringLiteral("dflt_value")).isValid() ? c.value(QStringLiteral("dflt_value")).toString()
                                                                                : QStringLiteral("none"))
                           .arg(c.value(QStringLiteral("pk")).toInt());
        }
        columns.sort();
        lines << columns;
        for (const SqlRow &f : db.query(QStringLiteral("SELECT * FROM pragma_foreign_key_list(?)"), { table })) {
            lines << QStringLiteral("%1 fk %2 -> %3.%4 on delete %5")
                         .arg(table, f.value(QStringLiteral("from")).toString(), f.value(QStringLiteral("table")).toString(),
                             f.value(QStringLiteral("to")).toString(), f.value(QStringLiteral("on_delete")).toString());
        }
        QStringList indexes;
        for (const SqlRow &i : db.query(QStringLiteral("SELECT * FROM pragma_index_list(?)"), { table })) {
            const QString name = i.value(QStringLiteral("name")).toString();
            QStringList indexColumns;
            for (const SqlRow &ic : db.query(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"), { name }))
                indexColumns << ic.value(QStringLiteral("name")).toString().toLower();
            const QString origin = i.value(QStringLiteral("origin")).toString();
            indexes << QStringLiteral("%1 index %2 %3 unique=%4 (%5)")
                           .arg(table, origin == QStringLiteral("c") ? name : QStringLiteral("implicit"), origin)
                           .arg(i.value(QStringLiteral("unique")).toInt())
                           .arg(indexColumns.join(QLatin1Char(',')));
        }
        indexes.sort();
        lines << indexes;
    }
    return lines;
}

} // namespace zelmor::testing
