#pragma once

#include "core/async/async.h"
#include "core/database/local_database.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

// Owns the client's one local database and hands every user the same open. The open starts at
// the first request (or warmUp) and is remembered for the life of the process, failure included:
// there is no retry. This desktop build keeps the database in memory, so it starts empty at
// every launch.
class LocalStore
{
public:
    using Opener = std::function<QCoro::Task<std::shared_ptr<LocalDatabase>>()>;

    LocalStore();
    // Opens through `opener` instead of the in-memory store (tests).
    explicit LocalStore(Opener opener);

    // The open database; every caller shares one pending or finished open.
    QCoro::Task<std::shared_ptr<LocalDatabase>> database();
    // Starts the open in the background; its failure is left for the next real user to meet.
    void warmUp();
    [[nodiscard]] bool isOpenStarted() const { return _opening.has_value(); }

    // Runs `action`; when it took more than slowMs (by the process clock), traces
    // "<label> took <ms>ms" under the tag "ZelmorStore", whether it answered or failed.
    // Value and error pass through unchanged.
    template <typename T> static QCoro::Task<T> timed(QString label, std::function<QCoro::Task<T>()> action);
    static constexpr qint64 slowMs = 2000;

private:
    Shared<std::shared_ptr<LocalDatabase>> opening();
    // `startedOn` is only compared with the process clock of now, never called: it may be gone.
    static void traceIfSlow(const QString &label, qint64 startedUs, const Clock *startedOn) noexcept;

    Opener _opener;
    std::optional<Shared<std::shared_ptr<LocalDatabase>>> _opening;
};

// The in-memory database with the schema's open steps.
QCoro::Task<std::shared_ptr<LocalDatabase>> openDesktopStore();

template <typename T> QCoro::Task<T> LocalStore::timed(QString label, std::function<QCoro::Task<T>()> action)
{
    // No reference to the clock is kept across the wait: the open outlives a test's clock.
    const Clock *startedOn = &Clock::instance();
    const qint64 startedUs = startedOn->monotonicUs();
    try {
        auto task = action();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            traceIfSlow(label, startedUs, startedOn);
        } else {
            T value = co_await std::move(task);
            traceIfSlow(label, startedUs, startedOn);
            co_return value;
        }
    } catch (...) {
        traceIfSlow(label, startedUs, startedOn);
        throw;
    }
}

} // namespace zelmor
