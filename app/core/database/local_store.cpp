#include "core/database/local_store.h"

#include "core/database/local_database_schema.h"

#include <QLoggingCategory>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcStore, "ZelmorStore")
}

LocalStore::LocalStore()
    : _opener(&openDesktopStore)
{ }

LocalStore::LocalStore(Opener opener)
    : _opener(std::move(opener))
{ }

Shared<std::shared_ptr<LocalDatabase>> LocalStore::opening()
{
    if (!_opening) {
        std::function<QCoro::Task<std::shared_ptr<LocalDatabase>>()> open = _opener;
        _opening = Shared<std::shared_ptr<LocalDatabase>>::start(timed(QStringLiteral("opening the store"), std::move(open)));
    }
    return *_opening;
}

QCoro::Task<std::shared_ptr<LocalDatabase>> LocalStore::database()
{
    auto open = opening();
    co_return co_await open;
}

void LocalStore::warmUp()
{
    // The shared result keeps the error; nothing escapes, and database() meets it later.
    opening();
}

void LocalStore::traceIfSlow(const QString &label, qint64 startedUs, const Clock *startedOn) noexcept
{
    // Another process clock now: the start time belongs to a clock that may be gone.
    const Clock &clock = Clock::instance();
    if (&clock != startedOn)
        return;
    const qint64 tookMs = (clock.monotonicUs() - startedUs) / 1000;
    if (tookMs > slowMs)
        qCInfo(lcStore).noquote() << label + QStringLiteral(" took ") + QString::number(tookMs) + QStringLiteral("ms");
}

QCoro::Task<std::shared_ptr<LocalDatabase>> openDesktopStore()
{
    co_return co_await LocalDatabase::open(QStringLiteral(":memory:"), LocalDatabaseSchema::openOptions());
}

} // namespace zelmor
