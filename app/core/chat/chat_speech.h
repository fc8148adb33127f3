#pragma once

#include <QString>

#include <optional>
#include <set>

namespace zelmor {

// The chat scopes, in this order.
enum class ChatScope { channel, private_, team, branch, group };
constexpr ChatScope allChatScopes[] = { ChatScope::channel, ChatScope::private_, ChatScope::team, ChatScope::branch, ChatScope::group };
// The wire word of a scope ("channel", "private", "team", "branch", "group").
QString chatScopeWord(ChatScope scope);
// The scope a wire word names; none for any other word.
std::optional<ChatScope> chatScopeOfWord(const QString &word);

// Which chat messages are read aloud; stored by the value's name.
enum class ChatSpeechFilter { everyMessage, botsOnly };
QString chatSpeechFilterName(ChatSpeechFilter filter);
// The value named by the word; everyMessage for anything else, none included.
ChatSpeechFilter chatSpeechFilterFromStorage(const std::optional<QString> &word);

struct ChatSpeechSettings
{
    std::set<ChatScope> scopes;
    bool sayNames = true;
    ChatSpeechFilter filter = ChatSpeechFilter::everyMessage;
    [[nodiscard]] bool speaks(ChatScope scope) const { return scopes.count(scope) > 0; }
};

// What the reader gets for one message.
struct ChatSpeechMessage
{
    ChatScope scope = ChatScope::channel;
    QString sender;
    QString body;
    bool mine = false;
    bool deleted = false;
    bool carriesMoreThanWords = false; // a picture or an attachment
};

// Whether and with which words one arriving message is read aloud. Pure.
class ChatSpeech
{
public:
    static std::optional<QString> whatToSay(const ChatSpeechMessage &message, const ChatSpeechSettings &settings);
    static bool isBot(const QString &name);
};

} // namespace zelmor
