#pragma once

// What the notices and the live event notifier read from the chat. The program registers
// CustomerChatNeighbours, whose reads go to the chat API; tests give a fake.
#include "core/chat/chat_message.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

class ChatNeighbours
{
public:
    virtual ~ChatNeighbours();
    // POST "/chat/history" for the scope; with `peek` nothing is marked read. Empty on most
    // failures; a closed chat menu throws.
    virtual QCoro::Task<QList<ChatMessage>> history(ChatScope scope, bool peek) = 0;
    // The private conversation list; concurrent calls share one request.
    virtual QCoro::Task<QList<PrivateConversation>> conversations() = 0;
    // The text shown for a message body ("Asked for help" for an SOS body, emoji markers replaced).
    virtual QString messagePreview(const QString &body) = 0;
    // An upload notice's stop button ("send-stop:" + id) stops that upload: true.
    virtual bool takePress(const QString &actionId) = 0;
    // The chat tab opens this private chat, or this scope.
    virtual void openPrivateChat(qint64 peerId, const QString &name) = 0;
    virtual void openScope(ChatScope scope) = 0;
};

// The chat API's reads, the uploads' notice presses and the chat tab's pending targets.
class CustomerChatNeighbours final : public ChatNeighbours
{
public:
    explicit CustomerChatNeighbours(std::shared_ptr<SharedPrefsStorageService> prefs);
    QCoro::Task<QList<ChatMessage>> history(ChatScope scope, bool peek) override;
    QCoro::Task<QList<PrivateConversation>> conversations() override;
    QString messagePreview(const QString &body) override;
    bool takePress(const QString &actionId) override;
    void openPrivateChat(qint64 peerId, const QString &name) override;
    void openScope(ChatScope scope) override;

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
};

} // namespace zelmor
