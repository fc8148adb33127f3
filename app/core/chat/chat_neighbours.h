#pragma once

// What the notices and the live event notifier read from the chat service. The chat service is
// not in this build: the program registers UnbuiltChatNeighbours, whose every call fails with a
// StateError; tests give a fake; the chat service registers the real one in its place.
#include "core/chat/chat_speech.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

struct ChatAttachment
{
    QString kind; // "image" matters
};

struct ChatMessage
{
    qint64 id = 0;
    qint64 senderId = 0;
    QString senderName;
    QString body;
    bool mine = false;
    bool deleted = false;
    bool hasPicture = false;
    std::optional<ChatAttachment> attachment;
};

struct PrivateConversation
{
    qint64 peerUserId = 0;
    QString displayName;
    QString lastMessageText;
    std::optional<QDateTime> lastMessageAt;
    bool lastMessageIsMine = false;
    bool lastMessageIsPicture = false;
    int unreadCount = 0;
};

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

class UnbuiltChatNeighbours final : public ChatNeighbours
{
public:
    QCoro::Task<QList<ChatMessage>> history(ChatScope scope, bool peek) override;
    QCoro::Task<QList<PrivateConversation>> conversations() override;
    QString messagePreview(const QString &body) override;
    bool takePress(const QString &actionId) override;
    void openPrivateChat(qint64 peerId, const QString &name) override;
    void openScope(ChatScope scope) override;
};

} // namespace zelmor
