#pragma once

#include "core/database/sqlite_connection.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace zelmor {

// Work for the database's worker thread, handed the open connection.
template <typename T> using SqlWork = std::function<T(SqliteConnection &)>;

// What happens when a database is opened, in this order: configure; then, in one transaction,
// create (stored version 0) or upgrade (an older stored version) and record `version`; then open.
// A newer stored version is left as it is.
struct LocalDatabaseOptions
{
    int version = 1;
    std::function<void(SqliteConnection &)> onConfigure;
    std::function<void(SqliteConnection &)> onCreate;
    std::function<void(SqliteConnection &, int oldVersion, int newVersion)> onUpgrade;
    std::function<void(SqliteConnection &)> onOpen;
};

// An open SQLite database whose connection lives on a worker thread of its own. Every request is
// a task: it runs on the worker, one after another in the order asked, and the awaiting
// coroutine resumes on the thread that opened the database (the UI thread). Closing happens when
// the last owner lets go.
class LocalDatabase
{
public:
    // Opens `path` on a new worker and runs the option steps there. Errors of the open or of a
    // step close the connection and reach the caller unchanged.
    static QCoro::Task<std::shared_ptr<LocalDatabase>> open(QString path, LocalDatabaseOptions options);
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase &) = delete;
    LocalDatabase &operator=(const LocalDatabase &) = delete;

    [[nodiscard]] const QString &path() const { return _path; }

    // Coroutines of every database still waiting for their job to end and resume them: an orderly
    // end lets them finish, since one left suspended keeps its whole chain of callers.
    static int suspendedOnJobs();

    // One statement with bound values; answers the number of changed rows.
    QCoro::Task<int> execute(QString sql, QVariantList args = {});
    QCoro::Task<QList<SqlRow>> query(QString sql, QVariantList args = {});

    // Runs `work` on the worker with the connection. It must only use what it captured by value:
    // it runs on another thread, and the connection must not escape it.
    template <typename T> QCoro::Task<T> run(SqlWork<T> work);
    // As run(), between BEGIN and COMMIT; a throw rolls back.
    template <typename T> QCoro::Task<T> transaction(SqlWork<T> work);

private:
    struct Worker;
    explicit LocalDatabase(QString path);
    QCoro::Task<> post(SqlWork<void> job);

    // The jobs the coroutines above hand on, made outside them: what a coroutine's own lambdas
    // take by reference reads to clang-tidy as the coroutine's parameters.
    static std::function<void()> openingJob(Worker *worker, QString path, LocalDatabaseOptions options);
    static std::function<void()> connectedJob(Worker *worker, SqlWork<void> job);
    template <typename T> static SqlWork<void> storingResult(std::shared_ptr<std::optional<T>> result, SqlWork<T> work)
    {
        return [result = std::move(result), work = std::move(work)](SqliteConnection &db) { result->emplace(work(db)); };
    }
    template <typename T> static SqlWork<T> inTransaction(SqlWork<T> work)
    {
        return [work = std::move(work)](SqliteConnection &db) -> T { return db.transaction([&work, &db] { return work(db); }); };
    }

    QString _path;
    std::unique_ptr<Worker> _worker;
};

template <typename T> QCoro::Task<T> LocalDatabase::run(SqlWork<T> work)
{
    if constexpr (std::is_void_v<T>) {
        co_await post(std::move(work));
    } else {
        auto result = std::make_shared<std::optional<T>>();
        SqlWork<void> job = storingResult(result, std::move(work));
        co_await post(std::move(job));
        co_return std::move(**result);
    }
}

template <typename T> QCoro::Task<T> LocalDatabase::transaction(SqlWork<T> work)
{
    SqlWork<T> job = inTransaction(std::move(work));
    if constexpr (std::is_void_v<T>)
        co_await run<T>(std::move(job));
    else
        co_return co_await run<T>(std::move(job));
}

} // namespace zelmor
