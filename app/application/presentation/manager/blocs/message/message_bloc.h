#pragma once

#include "application/data/model/models/channel_messages.h"
#include "core/state/state_holder.h"

#include <QList>
#include <QMetaObject>
#include <QSet>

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
// A send that did not go out (the policy refused it, or there was no socket).
struct NotSent
{
    bool isPrivate = false;
    int index = 0;
    quint64 epoch = 0;
};
} // namespace message_bloc_internal
using MessageEvent = std::variant<SendMessage, SendPrivateMessage, EmptyEvent, message_bloc_internal::HandMessageReceived,
    message_bloc_internal::PrivateMessageReceived, message_bloc_internal::NotSent>;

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
// The message at `index` of its list did not go out.
struct SocketMessageNotSent
{
    bool isPrivate = false;
    int index = 0;
};
// Without equality: every state reaches the listeners, also a second "sent".
struct MessageState
{
    std::variant<MessageInitial, MessageEmptyState, SocketMessageSent, SocketPrivateMessageSent, SocketMessagesUpdated,
        SocketPrivateMessagesUpdated, SocketMessageNotSent>
        value;
    template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&value); }
};

using MessageHolder = StateHolder<MessageState, MessageEvent>;

// The joined channel's own text chat over the channel socket: keeps the messages of the running
// session, sends through the socket repository, marks a send that did not go out, drops the
// server's echo of the user's own message (once per send) and plays the message cues.
class MessageBloc : public MessageHolder
{
public:
    explicit MessageBloc(std::shared_ptr<SocketRepository> repository, QObject *parent = nullptr);
    ~MessageBloc() override;

    [[nodiscard]] QList<PttMessage> messages() const { return _messages; }
    [[nodiscard]] QList<PrivatePttMessage> privateMessages() const { return _privateMessages; }
    // Whether the user's message at `index` of its list did not go out.
    [[nodiscard]] bool notSent(int index, bool isPrivate = false) const { return (isPrivate ? _privateNotSent : _notSent).contains(index); }
    // Sign-out and account switch: the lists are emptied; a send still on its way is forgotten.
    void clear();
    // Ends both subscriptions, then closes.
    void close() override;

protected:
    QCoro::Task<> onEvent(MessageEvent event) override;

private:
    std::shared_ptr<SocketRepository> _repository;
    QList<PttMessage> _messages;
    QList<PrivatePttMessage> _privateMessages;
    // The user's own sends whose echo has not come back yet.
    QList<PttMessage> _echoesDue;
    QList<PrivatePttMessage> _privateEchoesDue;
    QSet<int> _notSent;
    QSet<int> _privateNotSent;
    // Raised by clear(): the outcome of a send made before belongs to lists that are gone.
    quint64 _epoch = 0;
    QList<QMetaObject::Connection> _subscriptions;
};

} // namespace zelmor
