/*
 * Covers LocalDatabase, which runs SQLite work on a worker thread and hands results and errors
 * back to the awaiting coroutine. Most tests use a small in-memory database made by openScratch
 * and drive its tasks to their end with runUntilDone, or start several with begin to observe their
 * order. They look at how values change on the way through SQLite, at which thread runs what, and
 * at what remains after an error.
 */
#include "core/database/local_database.h"

#include "coro_test.h"
#include "database_test_support.h"

#include <QThread>
#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Column v has no declared type, so SQLite stores a value in the form it was bound and converts
// nothing. The round-trip test depends on that: a TEXT column, for example, would turn 42 into a
// string.
std::shared_ptr<LocalDatabase> openScratch()
{
    LocalDatabaseOptions options;
    options.onCreate = [](SqliteConnection &db) { db.execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)")); };
    return runUntilDone(LocalDatabase::open(QStringLiteral(":memory:"), options));
}

} // namespace

TEST(LocalDatabase, BoundValuesRoundTripAndNeverBecomeSql)
{
    auto db = openScratch();
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
    const QVariantList values
        = { QVariant(), true, 42, qint64(1) << 40, 2.5, QString(), QStringLiteral("Zürich ✓"), hostile, QByteArray("\x00\x01", 2) };
    for (const QVariant &value : values)
        runUntilDone(db->execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), { value }));

    const auto rows = runUntilDone(db->query(QStringLiteral("SELECT v FROM t ORDER BY id")));
    ASSERT_EQ(rows.size(), values.size());
    // Differs from the input where SQLite has fewer types than Qt: true and 42 both come back as
    // 64-bit integers. A null QString is stored as empty text, and only an invalid variant becomes
    // NULL.
    const QVariantList expected = { QVariant(), qint64(1), qint64(42), qint64(1) << 40, 2.5, QString(""), QStringLiteral("Zürich ✓"),
        hostile, QByteArray("\x00\x01", 2) };
    for (int i = 0; i < rows.size(); ++i) {
        const QVariant got = rows[i].value(QStringLiteral("v"));
        // The type is compared as well, because QVariant compares numbers across types: an int 42
        // would equal a qint64 42 and hide a change.
        EXPECT_EQ(got.metaType(), expected[i].metaType()) << i;
        EXPECT_EQ(got, expected[i]) << i;
    }

    const auto matched = runUntilDone(db->query(QStringLiteral("SELECT COUNT(*) AS n FROM t WHERE v = ?"), { hostile }));
    EXPECT_EQ(matched.first().value(QStringLiteral("n")).toInt(), 1) << "the table is still there";
}

// Starts all the requests before waiting for one, so they queue up together and their order can be
// seen.
TEST(LocalDatabase, RequestsRunInOrderOnOneWorkerAndResumeOnTheCallersThread)
{
    auto db = openScratch();
    std::vector<Shared<int>> writes;
    for (int i = 1; i <= 20; ++i)
        writes.push_back(begin(db->execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), { i })));
    QThread *const caller = QThread::currentThread();
    // The database and the thread are passed as parameters because a coroutine keeps its
    // parameters in its own frame. Captures would live in the temporary lambda, which is gone
    // after this statement while the coroutine is still suspended.
    auto seenFrom = begin([](std::shared_ptr<LocalDatabase> d, QThread *callerThread) -> QCoro::Task<QThread *> {
        std::function<QThread *(SqliteConnection &)> where = [](SqliteConnection &) { return QThread::currentThread(); };
        QThread *worker = co_await d->run<QThread *>(std::move(where));
        EXPECT_EQ(QThread::currentThread(), callerThread) << "resumed on the awaiting thread";
        co_return worker;
    }(db, caller));
    auto last = begin(db->query(QStringLiteral("SELECT v FROM t ORDER BY id")));

    // Only the last request is awaited. The 20 inserts queued before it must then be finished too,
    // and the rows must read 1 to 20 in that order.
    const auto rows = runUntilDone(last);
    EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](const Shared<int> &w) { return w.isDone(); }));
    ASSERT_EQ(rows.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(rows[i].value(QStringLiteral("v")).toInt(), i + 1);
    QThread *worker = runUntilDone(seenFrom);
    EXPECT_NE(worker, caller);
    // A later request reports the same thread as before, so the worker stays the same between
    // calls.
    EXPECT_EQ(runUntilDone(db->run<QThread *>([](SqliteConnection &) { return QThread::currentThread(); })), worker);
}

TEST(LocalDatabase, ErrorsReachTheAwaitingCallerAndATransactionRollsBack)
{
    auto db = openScratch();
    runUntilDone(db->execute(QStringLiteral("INSERT INTO t (id, v) VALUES (1, 'kept')")));

    struct Case
    {
        const char *name;
        QString sql;
        QVariantList args;
        int code; // 0: an ArgumentError, not SQLite's
    };
    // Row 1 already exists, which makes the second case a primary key conflict. The last three are
    // refused with an ArgumentError; the DELETE hidden behind the first statement must not run, or
    // the row checked at the end would be missing.
    const std::vector<Case> cases = {
        { "syntax", QStringLiteral("SELEC v FROM t"), {}, SQLITE_ERROR },
        { "constraint", QStringLiteral("INSERT INTO t (id, v) VALUES (1, 'again')"), {}, SQLITE_CONSTRAINT_PRIMARYKEY },
        { "second statement", QStringLiteral("SELECT 1; DELETE FROM t"), {}, 0 },
        { "too few values", QStringLiteral("SELECT ? + ?"), { 1 }, 0 },
        { "value without an SQLite type", QStringLiteral("SELECT ?"), { QVariant(QStringList { QStringLiteral("a") }) }, 0 },
    };
    // A wrong kind of error also fails: an ArgumentError is accepted only where the code is 0, and
    // a failure reported by SQLite has a nonzero code.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            runUntilDone(db->query(c.sql, c.args));
            ADD_FAILURE() << "no error";
        } catch (const DatabaseException &error) {
            EXPECT_EQ(error.code(), c.code);
        } catch (const ArgumentError &) {
            EXPECT_EQ(c.code, 0);
        }
    }

    // Throws something other than a database error after two statements have succeeded, so the
    // rollback cannot depend on SQLite having failed.
    std::function<void(SqliteConnection &)> halfDone = [](SqliteConnection &c) {
        c.execute(QStringLiteral("DELETE FROM t"));
        c.execute(QStringLiteral("INSERT INTO t (id, v) VALUES (2, 'new')"));
        throw StateError(QStringLiteral("stop here"));
    };
    EXPECT_THROW(runUntilDone(db->transaction<void>(std::move(halfDone))), StateError);
    // The single row 'kept' shows both halves undone: the deleted row is back and the row with id
    // 2 is gone.
    const auto rows = runUntilDone(db->query(QStringLiteral("SELECT v FROM t")));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("v")).toString(), QStringLiteral("kept"));
    // The connection is usable again after the rollback.
    EXPECT_EQ(runUntilDone(db->transaction<int>([](SqliteConnection &c) { return c.execute(QStringLiteral("DELETE FROM t")); })), 1);
}

TEST(LocalDatabase, AFailedOpenReachesTheCaller)
{
    LocalDatabaseOptions options;
    options.onConfigure = [](SqliteConnection &db) { db.execute(QStringLiteral("PRAGMA no_such_thing = ")); };
    EXPECT_THROW(runUntilDone(LocalDatabase::open(QStringLiteral(":memory:"), options)), DatabaseException);
    // SQLite creates a missing file but not a missing folder, so this fails in the open itself and
    // not in a hook.
    EXPECT_THROW(runUntilDone(LocalDatabase::open(QStringLiteral("/nonexistent-folder/x/y.db"), {})), DatabaseException);
}
