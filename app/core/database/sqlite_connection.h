#pragma once

#include "core/helper/errors/errors.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <type_traits>

struct sqlite3;

namespace zelmor {

// A statement or an open that SQLite refused. `code` is SQLite's extended result code.
class DatabaseException : public ZelmorException
{
public:
    DatabaseException(QString message, int code);
    [[nodiscard]] int code() const { return _code; }
    QString toString() const override { return QStringLiteral("DatabaseException: ") + message(); }

private:
    int _code;
};

// One result row: column name to value (integer as qint64, real as double, text as QString,
// blob as QByteArray, NULL as an invalid QVariant).
using SqlRow = QVariantMap;

// One SQLite connection through the C API. Not thread-safe: it belongs to the thread that uses
// it (the database worker). Values always travel as bound parameters; a statement text holds
// exactly one statement, so a value can never turn into SQL.
class SqliteConnection
{
public:
    // Opens (creating when missing) the database at `path`; ":memory:" is a private in-memory one.
    explicit SqliteConnection(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Runs one statement with `args` bound to its "?" parameters in order; answers the number of
    // rows it changed. Arguments: invalid QVariant (NULL), bool, integers, double, QString, QByteArray.
    int execute(const QString &sql, const QVariantList &args = {});
    QList<SqlRow> query(const QString &sql, const QVariantList &args = {});
    [[nodiscard]] qint64 lastInsertRowId() const;

    [[nodiscard]] int userVersion();
    void setUserVersion(int version);

    // Runs `work` between BEGIN and COMMIT; anything it throws rolls back and passes on.
    template <typename Work> auto transaction(Work &&work) -> decltype(work())
    {
        execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                execute(QStringLiteral("COMMIT"));
            } else {
                auto result = work();
                execute(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

private:
    template <typename OnRow> void run(const QString &sql, const QVariantList &args, OnRow &&onRow);
    [[noreturn]] void fail(int code) const;
    void rollbackQuietly() noexcept;

    sqlite3 *_db = nullptr;
};

} // namespace zelmor
