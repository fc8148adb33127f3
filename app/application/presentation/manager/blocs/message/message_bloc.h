#pragma once

#include "application/data/model/models/channel_messages.h"
#include "core/state/state_holder.h"

#include <QList>
#include <QMetaObject>

#include <memory>
#include <variant>

namespace zelmor {

class SocketRepository;

struct SendMessage
{
    QString room;
    QString name;
    QString socketId;
    QString text;
};
struct SendPrivateMessage
{
    QString room;
    QString name;
    QString socketId;
    QString receiver;
    QString text;
};
struct EmptyEvent
{
};
namespace message_bloc_internal {
struct HandMessageReceived
{
    PttMessage message;
};
struct PrivateMessageReceived
{
    PrivatePttMessage message;
};
} // namespace message_bloc_internal
using MessageEvent = std::variant<SendMessage, SendPrivateMessage, EmptyEvent, message_bloc_internal::HandMessageReceived,
    message_bloc_internal::PrivateMessageReceived>;

struct MessageInitial
{
};
struct MessageEmptyState
{
};
struct SocketMessageSent
{
};
struct SocketPrivateMessageSent
{
};
struct SocketMessagesUpdated
{
    QList<PttMessage> messages;
    PttMessage received;
};
struct SocketPrivateMessagesUpdated
{
    QList<PrivatePttMessage> messages;
};
// Without equality: every state reaches the listeners, also a second "sent".
struct MessageState
{
    std::variant<MessageInitial, MessageEmptyState, SocketMessageSent, SocketPrivateMessageSent, SocketMessagesUpdated,
        SocketPrivateMessagesUpdated>
        value;
    template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&value); }
};

using MessageHolder = StateHolder<MessageState, MessageEvent>;

// The joined channel's own text chat over the channel socket: keeps the messages of the running
// session, sends through the socket repository, drops repeats (the server echoes the user's own
// message) and plays the message cues.
class MessageBloc : public MessageHolder
{
public:
    explicit MessageBloc(std::shared_ptr<SocketRepository> repository, QObject *parent = nullptr);
    ~MessageBloc() override;

    [[nodiscard]] QList<PttMessage> messages() const { return _messages; }
    [[nodiscard]] QList<PrivatePttMessage> privateMessages() const { return _privateMessages; }
    // Ends both subscriptions, then closes.
    void close() override;

protected:
    QCoro::Task<> onEvent(MessageEvent event) override;

private:
    std::shared_ptr<SocketRepository> _repository;
    QList<PttMessage> _messages;
    QList<PrivatePttMessage> _privateMessages;
    QList<QMetaObject::Connection> _subscriptions;
};

} // namespace zelmor
