/*
 * Runs SQL text with bound values on one SQLite handle and turns rows and errors into Qt values
 * and exceptions. Both execute and query go through run, which prepares, checks, binds and steps
 * the statement and finalizes it on return or throw; execute drops the rows, query collects them.
 * The version accessors build on these two, while the rollback calls the C API directly so that it
 * cannot throw over the error already under way.
 */
#include "core/database/sqlite_connection.h"

#include <sqlite3.h>

#include <limits>
#include <memory>

namespace zelmor {

namespace {

struct StatementDeleter
{
    // Finalizing also frees a statement whose step failed; its return code only repeats that
    // earlier error, so it is dropped.
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

bool onlyBlanks(const char *tail)
{
    // sqlite3_prepare stops after the first statement; what follows must be nothing but blanks
    // and semicolons, or a second statement would silently be ignored.
    for (const char *p = tail; p && *p; ++p) {
        // SQL comments count as text here: after "SELECT 1;" a tail of " ;" passes, while " --
        // note" is refused.
        if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t' && *p != ';')
            return false;
    }
    return true;
}

} // namespace

DatabaseException::DatabaseException(QString message, int code)
    : ZelmorException(std::move(message))
    , _code(code)
{
    // Called in this body because a virtual call made during the base constructor would not yet
    // reach this class's toString().
    refreshText();
}

SqliteConnection::SqliteConnection(const QString &path)
{
    const QByteArray file = path.toUtf8();
    const int code = sqlite3_open_v2(file.constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the message; it is null when
        // SQLite could not allocate one. The text is copied before the close, and the close is
        // done here because the destructor does not run for a constructor that throws.
        const QString message = _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close_v2(_db);
        _db = nullptr;
        throw DatabaseException(message, code);
    }
    // Later failures then carry the detailed code, for example 2067 for a broken UNIQUE constraint
    // instead of the general 19.
    sqlite3_extended_result_codes(_db, 1);
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(_db);
}

// SQLite keeps only the message of the latest call on the connection, so call this straight after
// the failing one, before anything else uses the handle.
void SqliteConnection::fail(int code) const
{
    throw DatabaseException(QString::fromUtf8(sqlite3_errmsg(_db)), code);
}

template <typename OnRow> void SqliteConnection::run(const QString &sql, const QVariantList &args, OnRow &&onRow)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    int code = sqlite3_prepare_v2(_db, text.constData(), int(text.size()), &raw, &tail);
    // Ownership is taken before the first check, so each throw below finalizes the statement.
    Statement statement(raw);
    if (code != SQLITE_OK)
        fail(code);
    // Blank text or a lone comment prepares with SQLITE_OK but gives a null statement.
    if (!statement)
        throw ArgumentError(QStringLiteral("the statement text holds no statement"), sql, QStringLiteral("sql"));
    if (!onlyBlanks(tail))
        throw ArgumentError(QStringLiteral("one statement at a time"), sql, QStringLiteral("sql"));
    // SQLite would treat an unbound parameter as NULL without complaint, so a wrong count has to
    // stop here.
    if (sqlite3_bind_parameter_count(raw) != args.size())
        throw ArgumentError(QStringLiteral("the statement has %1 parameters but %2 values were given")
                                .arg(sqlite3_bind_parameter_count(raw))
                                .arg(args.size()),
            {}, QStringLiteral("args"));

    for (int i = 0; i < args.size(); ++i) {
        const QVariant &value = args[i];
        // SQLite numbers parameters from 1, the list from 0.
        const int index = i + 1;
        if (!value.isValid() || value.isNull()) {
            code = sqlite3_bind_null(raw, index);
            // isNull() of a QString is false in Qt 6, so an empty QString stays ''.
        } else {
            switch (value.metaType().id()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                code = sqlite3_bind_int64(raw, index, value.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                // SQLite integers are signed 64-bit: 9223372036854775807 still fits, one more
                // would wrap to a negative number and is refused.
                bool fits = value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
                if (!fits)
                    throw ArgumentError(QStringLiteral("integer too large for SQLite"), value, QStringLiteral("args"));
                code = sqlite3_bind_int64(raw, index, value.toLongLong());
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float:
                code = sqlite3_bind_double(raw, index, value.toDouble());
                break;
            case QMetaType::QString: {
                const QByteArray utf8 = value.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes now; the local buffer is gone
                // before the statement is stepped. The blob case relies on the same.
                code = sqlite3_bind_text64(raw, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                code = sqlite3_bind_blob64(raw, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default:
                throw ArgumentError(
                    QStringLiteral("no SQLite type for %1").arg(QString::fromLatin1(value.typeName())), {}, QStringLiteral("args"));
            }
        }
        if (code != SQLITE_OK)
            fail(code);
    }

    // Stepping goes on to the end even when rows are ignored, since a statement is complete only
    // at SQLITE_DONE.
    while ((code = sqlite3_step(raw)) == SQLITE_ROW)
        onRow(raw);
    if (code != SQLITE_DONE)
        fail(code);
}

int SqliteConnection::execute(const QString &sql, const QVariantList &args)
{
    run(sql, args, [](sqlite3_stmt *) {});
    // SQLite counts only rows changed directly by the latest INSERT, UPDATE or DELETE; rows
    // removed by foreign key actions are not included, and other statements do not update the
    // count.
    return sqlite3_changes(_db);
}

QList<SqlRow> SqliteConnection::query(const QString &sql, const QVariantList &args)
{
    QList<SqlRow> rows;
    run(sql, args, [&rows](sqlite3_stmt *statement) {
        SqlRow row;
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            // The column name is the key, so two result columns of the same name leave only the
            // later value; joins need aliases.
            const QString name = QString::fromUtf8(sqlite3_column_name(statement, c));
            // The type is asked for each value, not each column, as SQLite may store different
            // types in one column.
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                row.insert(name, qint64(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_FLOAT:
                row.insert(name, sqlite3_column_double(statement, c));
                break;
            case SQLITE_TEXT: {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
                // The text is fetched before its size because the fetch may convert the value; the
                // explicit size keeps embedded NUL characters.
                row.insert(name, QString::fromUtf8(text, sqlite3_column_bytes(statement, c)));
                break;
            }
            case SQLITE_BLOB: {
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, c));
                row.insert(name, QByteArray(bytes, sqlite3_column_bytes(statement, c)));
                break;
            }
            default:
                // NULL still gets its key, so a row lists all its column names.
                row.insert(name, QVariant());
            }
        }
        rows.append(std::move(row));
    });
    return rows;
}

qint64 SqliteConnection::lastInsertRowId() const
{
    // Stays 0 until this connection has inserted a row.
    return sqlite3_last_insert_rowid(_db);
}

int SqliteConnection::userVersion()
{
    const auto rows = query(QStringLiteral("PRAGMA user_version"));
    // A new database answers 0.
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("user_version")).toInt();
}

void SqliteConnection::setUserVersion(int version)
{
    // A pragma takes no parameters; the number is formatted from an int, never from text.
    execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void SqliteConnection::rollbackQuietly() noexcept
{
    // After some errors SQLite has already rolled back; ROLLBACK would then fail, harmlessly.
    if (!sqlite3_get_autocommit(_db))
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace zelmor
