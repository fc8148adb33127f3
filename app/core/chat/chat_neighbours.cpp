#include "core/chat/chat_neighbours.h"

#include "core/async/async.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/message_bodies.h"
#include "core/chat/sends_in_flight.h"
#include "core/chat/waiting_to_send.h"
#include "core/helper/errors/errors.h"

namespace zelmor {

ChatNeighbours::~ChatNeighbours() = default;

CustomerChatNeighbours::CustomerChatNeighbours(std::shared_ptr<SharedPrefsStorageService> prefs)
    : _prefs(std::move(prefs))
{
    if (!_prefs)
        throw ArgumentError(QStringLiteral("The chat needs the preferences."));
}

QCoro::Task<QList<ChatMessage>> CustomerChatNeighbours::history(ChatScope scope, bool peek)
{
    CustomerChatService chat(_prefs);
    auto messages = co_await chat.history(scope, std::nullopt, peek);
    // The server answered: the sends held while it did not may go now.
    if (!chat.historyWasOffline())
        startDetached(WaitingToSend::instance().flush(), QStringLiteral("chat held sends"));
    co_return messages;
}

QCoro::Task<QList<PrivateConversation>> CustomerChatNeighbours::conversations()
{
    CustomerChatService chat(_prefs);
    co_return co_await chat.conversations();
}

QString CustomerChatNeighbours::messagePreview(const QString &body)
{
    return chatMessagePreview(body);
}

bool CustomerChatNeighbours::takePress(const QString &actionId)
{
    return SendsInFlight::takePress(actionId);
}

void CustomerChatNeighbours::openPrivateChat(qint64 peerId, const QString &name)
{
    ChatPendingTargets::instance().setChatPeer(ChatPeer { peerId, name });
}

void CustomerChatNeighbours::openScope(ChatScope scope)
{
    ChatPendingTargets::instance().setChatScope(scope);
}

} // namespace zelmor
