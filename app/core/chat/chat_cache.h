#pragma once

// The last messages of recently opened conversations, kept in memory so that a thread shows them
// at once while it fetches the history again.
#include "core/chat/chat_message.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

class Clock;
class SharedPrefsStorageService;

// A conversation as the chat's memories name it: scope word + ":" + id. The id is the group id,
// the other person's id, the joined channel's id for the channel, and 0 for team and branch.
struct ChatConversation
{
    ChatScope scope = ChatScope::branch;
    QString id = QStringLiteral("0");

    // The channel conversation is that of the joined channel (its stored id; "0" when none), so
    // each channel keeps its own messages, draft and divider.
    static ChatConversation of(const SharedPrefsStorageService &prefs, ChatScope scope, std::optional<qint64> id = {});
    [[nodiscard]] QString key() const;
    bool operator==(const ChatConversation &) const = default;
};

class ChatCache
{
public:
    static constexpr int maxMessages = 80;
    static constexpr int maxConversations = 48;
    // Exactly this old is still fresh.
    static constexpr qint64 freshForSeconds = 21600;

    explicit ChatCache(Clock &clock);
    static ChatCache &instance();

    // The cached messages, or none when there are none or they are older than 6 hours (an
    // expired entry is left in place).
    [[nodiscard]] std::optional<QList<ChatMessage>> read(const ChatConversation &conversation) const;
    // Keeps the newest 80 with the time now, replacing the conversation's entry, then drops the
    // conversations written longest ago down to 48.
    void write(const ChatConversation &conversation, const QList<ChatMessage> &messages);
    void clear();

    [[nodiscard]] int size() const { return int(_entries.size()); }

private:
    struct Entry
    {
        QList<ChatMessage> messages;
        QDateTime writtenAt;
        quint64 order = 0; // breaks ties between writes of the same instant
    };
    Clock &_clock;
    QHash<QString, Entry> _entries;
    quint64 _writes = 0;
};

} // namespace zelmor
