/*
 * Holds recent message lists in a hash keyed by ChatConversation::key(), each with the time it was
 * written. ChatConversation::of() settles which id a scope gets, read() gives back only entries
 * that are still fresh, and write() limits both the length of a list and the number of
 * conversations. Nothing here is stored on disk.
 */
#include "core/chat/chat_cache.h"

#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace zelmor {

ChatConversation ChatConversation::of(const SharedPrefsStorageService &prefs, ChatScope scope, std::optional<qint64> id)
{
    ChatConversation conversation;
    conversation.scope = scope;
    // Team and branch match neither case and keep the default "0"; a group or private chat without
    // an id gets "0" too.
    if (scope == ChatScope::channel) {
        const QString channel = prefs.getStringValue(PttSessionKeys::activeChannelId).value_or(QString()).trimmed();
        conversation.id = channel.isEmpty() ? QStringLiteral("0") : channel;
    } else if (scope == ChatScope::group || scope == ChatScope::private_) {
        conversation.id = QString::number(id.value_or(0));
    }
    return conversation;
}

QString ChatConversation::key() const
{
    return chatScopeWord(scope) + QLatin1Char(':') + id;
}

ChatCache::ChatCache(Clock &clock)
    : _clock(clock)
{ }

ChatCache &ChatCache::instance()
{
    static ChatCache cache(Clock::instance());
    return cache;
}

std::optional<QList<ChatMessage>> ChatCache::read(const ChatConversation &conversation) const
{
    const auto it = _entries.constFind(conversation.key());
    if (it == _entries.constEnd())
        return std::nullopt;
    if (it->writtenAt.secsTo(_clock.now()) > freshForSeconds)
        return std::nullopt;
    return it->messages;
}

void ChatCache::write(const ChatConversation &conversation, const QList<ChatMessage> &messages)
{
    Entry entry;
    // The list must run from oldest to newest, because the front is cut off: of 95 messages,
    // mid(15) keeps the last 80.
    entry.messages = messages.size() > maxMessages ? messages.mid(messages.size() - maxMessages) : messages;
    entry.writtenAt = _clock.now();
    entry.order = ++_writes;
    _entries.insert(conversation.key(), std::move(entry));
    if (_entries.size() <= maxConversations)
        return;
    // The sort reads entries through pointers into the hash, so the hash must not change until the
    // keys to drop have been gathered.
    std::vector<std::pair<QString, const Entry *>> byAge;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it)
        byAge.emplace_back(it.key(), &it.value());
    std::sort(byAge.begin(), byAge.end(), [](const auto &a, const auto &b) {
        return a.second->writtenAt != b.second->writtenAt ? a.second->writtenAt < b.second->writtenAt : a.second->order < b.second->order;
    });
    const auto surplus = byAge.size() - maxConversations;
    QStringList gone;
    for (std::size_t i = 0; i < surplus; ++i)
        gone << byAge[i].first;
    for (const QString &key : gone)
        _entries.remove(key);
}

void ChatCache::clear()
{
    _entries.clear();
}

} // namespace zelmor
