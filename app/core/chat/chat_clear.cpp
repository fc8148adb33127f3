/*
 * Keeps a list of named clearing jobs and runs them on request; a job's turn is fixed by the first
 * add() of its name, even if the job is replaced later.
 */
#include "core/chat/chat_clear.h"

#include "core/async/async.h"

namespace zelmor {

ChatClear &ChatClear::instance()
{
    static ChatClear clear;
    return clear;
}

void ChatClear::add(const QString &name, Part part)
{
    for (Entry &entry : _parts) {
        if (entry.name == name) {
            entry.part = std::move(part);
            return;
        }
    }
    _parts.append(Entry { name, std::move(part) });
}

QStringList ChatClear::parts() const
{
    QStringList names;
    for (const Entry &entry : _parts)
        names << entry.name;
    return names;
}

QCoro::Task<> ChatClear::clear()
{
    // A copy: a part may add or replace parts while the clear runs.
    const QList<Entry> parts = _parts;
    for (const Entry &entry : parts) {
        try {
            // Awaited inside the loop, so a part starts only when the one before it has finished
            // or failed.
            co_await entry.part();
        } catch (...) {
            GuardedZone::report(std::current_exception(), QStringLiteral("chat clear: ") + entry.name);
        }
    }
}

} // namespace zelmor
