/*
 * Keeps the set of blocked user ids in step with the server's answers. refresh() reads the whole
 * list through fetch(), while block() and unblock() go through send() and change one id once the
 * server agrees. Each change ends in replace(), which signals only a real difference.
 */
#include "core/chat/blocked_users.h"

#include "core/chat/customer_chat_service.h"
#include "core/di/service_locator.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

BlockedUsers::BlockedUsers(QObject *parent)
    : QObject(parent)
{ }

BlockedUsers &BlockedUsers::instance()
{
    static auto *blocked = new BlockedUsers(nullptr);
    return *blocked;
}

QCoro::Task<> BlockedUsers::refresh()
{
    // Remembered before the wait so that a clear() in between shows: a read begun at generation 0
    // comes back to find 1, and its list is dropped.
    const quint64 generation = _generation;
    const QPointer<BlockedUsers> self(this);
    const auto people = co_await fetch(sl().get<SharedPrefsStorageService>());
    if (!self || !people || generation != _generation)
        co_return;
    QSet<qint64> ids;
    for (const PeerCard &person : *people)
        ids.insert(person.userId);
    replace(std::move(ids));
}

QCoro::Task<BlockOutcome> BlockedUsers::block(qint64 userId)
{
    const QPointer<BlockedUsers> self(this);
    const BlockOutcome outcome = co_await send(sl().get<SharedPrefsStorageService>(), userId, true);
    if (self && outcome.ok && !_ids.contains(userId)) {
        // The change is made on a copy because replace() compares with _ids; editing _ids in place
        // would look like no change and send no signal.
        auto ids = _ids;
        ids.insert(userId);
        replace(std::move(ids));
    }
    co_return outcome;
}

QCoro::Task<BlockOutcome> BlockedUsers::unblock(qint64 userId)
{
    const QPointer<BlockedUsers> self(this);
    const BlockOutcome outcome = co_await send(sl().get<SharedPrefsStorageService>(), userId, false);
    if (self && outcome.ok && _ids.contains(userId)) {
        auto ids = _ids;
        ids.remove(userId);
        replace(std::move(ids));
    }
    co_return outcome;
}

void BlockedUsers::clear()
{
    // Raised even when the set is already empty, because a refresh may still be waiting for its
    // answer.
    ++_generation;
    replace({});
}

QCoro::Task<std::optional<QList<PeerCard>>> BlockedUsers::fetch(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    CustomerChatService chat(prefs);
    co_return co_await chat.blockedUsers();
}

QCoro::Task<BlockOutcome> BlockedUsers::send(std::shared_ptr<SharedPrefsStorageService> prefs, qint64 userId, bool block)
{
    CustomerChatService chat(prefs);
    if (block)
        co_return co_await chat.block(userId);
    co_return co_await chat.unblock(userId);
}

void BlockedUsers::replace(QSet<qint64> ids)
{
    if (ids == _ids)
        return;
    _ids = std::move(ids);
    Q_EMIT changed();
}

} // namespace zelmor
