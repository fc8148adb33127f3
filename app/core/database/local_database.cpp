#include "core/database/local_database.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <coroutine>
#include <exception>

namespace zelmor {

struct LocalDatabase::Worker
{
    QThread thread;
    // Receives the jobs; lives on `thread`.
    QObject *inbox = nullptr;
    // Where finished jobs resume their coroutine; lives on the opening thread.
    QObject home;
    // Touched only on `thread`.
    std::unique_ptr<SqliteConnection> connection;

    Worker()
    {
        inbox = new QObject;
        inbox->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, inbox, &QObject::deleteLater);
        thread.setObjectName(QStringLiteral("zelmor-database"));
        thread.start();
    }

    ~Worker()
    {
        // A job already running finishes first; jobs still queued are dropped, and their
        // awaiters could not resume anyway once `home` is gone. Quitting directly, rather than
        // through a queued job, also works after the application object is gone (at exit).
        thread.quit();
        thread.wait();
        connection.reset();
    }
};

namespace {

std::atomic<int> awaitingJobs { 0 };

// Suspends the awaiting coroutine, runs `job` on the worker and resumes the coroutine on the
// home thread; an error of the job is rethrown there.
class JobAwaiter
{
public:
    JobAwaiter(QObject *inbox, QObject *home, std::function<void()> job)
        : _inbox(inbox)
        , _home(home)
        , _job(std::move(job))
    { }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        QPointer<QObject> home = _home;
        ++awaitingJobs;
        QMetaObject::invokeMethod(
            _inbox,
            [this, handle, home] {
                try {
                    _job();
                } catch (...) {
                    _error = std::current_exception();
                }
                // The job's captures die here, on the worker, not later on the home thread.
                _job = nullptr;
                if (home) {
                    QMetaObject::invokeMethod(
                        home,
                        [handle] {
                            --awaitingJobs;
                            handle.resume();
                        },
                        Qt::QueuedConnection);
                } else {
                    --awaitingJobs;
                }
            },
            Qt::QueuedConnection);
    }

    void await_resume() const
    {
        if (_error)
            std::rethrow_exception(_error);
    }

private:
    QObject *_inbox;
    QObject *_home;
    std::function<void()> _job;
    std::exception_ptr _error;
};

SqlWork<int> executing(QString sql, QVariantList args)
{
    return [sql = std::move(sql), args = std::move(args)](SqliteConnection &db) { return db.execute(sql, args); };
}

SqlWork<QList<SqlRow>> querying(QString sql, QVariantList args)
{
    return [sql = std::move(sql), args = std::move(args)](SqliteConnection &db) { return db.query(sql, args); };
}

} // namespace

LocalDatabase::LocalDatabase(QString path)
    : _path(std::move(path))
    , _worker(std::make_unique<Worker>())
{ }

LocalDatabase::~LocalDatabase() = default;

int LocalDatabase::suspendedOnJobs()
{
    return awaitingJobs.load();
}

std::function<void()> LocalDatabase::openingJob(Worker *worker, QString path, LocalDatabaseOptions options)
{
    return [worker, path = std::move(path), options = std::move(options)] {
        auto connection = std::make_unique<SqliteConnection>(path);
        if (options.onConfigure)
            options.onConfigure(*connection);
        const int stored = connection->userVersion();
        if (stored < options.version) {
            connection->transaction([&] {
                if (stored == 0) {
                    if (options.onCreate)
                        options.onCreate(*connection);
                } else if (options.onUpgrade) {
                    options.onUpgrade(*connection, stored, options.version);
                }
                connection->setUserVersion(options.version);
            });
        }
        if (options.onOpen)
            options.onOpen(*connection);
        worker->connection = std::move(connection);
    };
}

std::function<void()> LocalDatabase::connectedJob(Worker *worker, SqlWork<void> job)
{
    return [worker, job = std::move(job)] {
        if (!worker->connection)
            throw StateError(QStringLiteral("the database is not open"));
        job(*worker->connection);
    };
}

QCoro::Task<std::shared_ptr<LocalDatabase>> LocalDatabase::open(QString path, LocalDatabaseOptions options)
{
    std::shared_ptr<LocalDatabase> database(new LocalDatabase(path));
    Worker *worker = database->_worker.get();
    std::function<void()> job = openingJob(worker, path, std::move(options));
    JobAwaiter opening(worker->inbox, &worker->home, std::move(job));
    co_await opening;
    co_return database;
}

QCoro::Task<> LocalDatabase::post(SqlWork<void> job)
{
    Worker *worker = _worker.get();
    std::function<void()> withConnection = connectedJob(worker, std::move(job));
    JobAwaiter awaiter(worker->inbox, &worker->home, std::move(withConnection));
    co_await awaiter;
}

QCoro::Task<int> LocalDatabase::execute(QString sql, QVariantList args)
{
    SqlWork<int> work = executing(std::move(sql), std::move(args));
    co_return co_await run<int>(std::move(work));
}

QCoro::Task<QList<SqlRow>> LocalDatabase::query(QString sql, QVariantList args)
{
    SqlWork<QList<SqlRow>> work = querying(std::move(sql), std::move(args));
    co_return co_await run<QList<SqlRow>>(std::move(work));
}

} // namespace zelmor
