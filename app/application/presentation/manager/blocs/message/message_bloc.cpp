/*
 * Turns the user's sends and the socket's incoming messages into two lists and the states that
 * report on them. A send is appended to its list, noted as an echo due and handed to the
 * repository in a detached task, whose failure comes back later as a NotSent event. Received
 * messages arrive through the service's signals and pass through the same onEvent, where one that
 * matches a due echo is dropped. The index and epoch given to the task tie a late failure to its
 * message, which holds because the lists only grow until clear() empties them and raises the
 * epoch.
 */
#include "application/presentation/manager/blocs/message/message_bloc.h"

#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/socket_repository.h"
#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/services/audio/audio_player_helper.h"

#include <QPointer>

namespace zelmor {

namespace {
// The echo of a send: the same text from the same connection and name.
bool sameMessage(const PttMessage &a, const PttMessage &b)
{
    // The room is not compared, so it plays no part in recognising an echo.
    return a.message == b.message && a.socketId == b.socketId && a.name == b.name;
}

bool sameMessage(const PrivatePttMessage &a, const PrivatePttMessage &b)
{
    // The receiver counts too: the same text sent to two people leaves two separate echoes due.
    return a.message == b.message && a.socketId == b.socketId && a.receiver == b.receiver && a.name == b.name;
}

// Takes one due echo that `m` answers; false when `m` is nobody's echo.
template <typename M> bool takeEcho(QList<M> &due, const M &m)
{
    for (qsizetype i = 0; i < due.size(); ++i) {
        if (sameMessage(due[i], m)) {
            // Removes the first match only. After "ok" was sent twice, two echoes are taken and a
            // third "ok" is shown as a new message.
            due.removeAt(i);
            return true;
        }
    }
    return false;
}

// Waits for the socket's word on a send and hands a failure back to the holder as an event.
QCoro::Task<> watchSend(QPointer<MessageBloc> bloc, QCoro::Task<bool> send, bool isPrivate, int index, quint64 epoch)
{
    // The holder may be destroyed during this wait, so it is held by QPointer and tested
    // afterwards.
    const bool wentOut = co_await std::move(send);
    if (bloc && !wentOut)
        bloc->add(message_bloc_internal::NotSent { isPrivate, index, epoch });
}
} // namespace

MessageBloc::MessageBloc(std::shared_ptr<SocketRepository> repository, QObject *parent)
    : MessageHolder(MessageState { MessageInitial {} }, parent)
    , _repository(std::move(repository))
{
    // Tests the member, because the parameter has already been moved from, and does so before the
    // service is fetched through it.
    if (!_repository)
        throw StateError(QStringLiteral("MessageBloc needs the socket repository."));
    SocketService &service = _repository->socketService();
    _subscriptions << connect(&service, &SocketService::messageReceived, this,
        [this](const PttMessage &message) { add(message_bloc_internal::HandMessageReceived { message }); });
    _subscriptions << connect(&service, &SocketService::privateMessageReceived, this,
        [this](const PrivatePttMessage &message) { add(message_bloc_internal::PrivateMessageReceived { message }); });
}

MessageBloc::~MessageBloc()
{
    // The QObject base would cut these connections only after this class's members are gone.
    for (const auto &connection : std::as_const(_subscriptions))
        QObject::disconnect(connection);
}

void MessageBloc::close()
{
    for (const auto &connection : std::as_const(_subscriptions))
        QObject::disconnect(connection);
    // Leaves the destructor nothing to disconnect after an explicit close.
    _subscriptions.clear();
    MessageHolder::close();
}

void MessageBloc::clear()
{
    // Without the new epoch, a failure from an old send with index 2 would mark whichever message
    // stands at index 2 of the refilled list.
    ++_epoch;
    _messages.clear();
    _privateMessages.clear();
    _echoesDue.clear();
    _privateEchoesDue.clear();
    _notSent.clear();
    _privateNotSent.clear();
    emitState(MessageState { SocketPrivateMessagesUpdated {} });
    emitState(MessageState { MessageEmptyState {} });
}

QCoro::Task<> MessageBloc::onEvent(MessageEvent event)
{
    if (const auto *send = std::get_if<SendMessage>(&event)) {
        AudioPlayerHelper::playSent();
        const PttMessage m { send->room, send->name, send->socketId, send->text };
        _messages << m;
        // Noted before the send starts, so an echo cannot arrive before it is expected.
        _echoesDue << m;
        // The index is that of the message just appended: with two messages already there it is 2.
        // The task is not awaited, so the "sent" state below does not wait for the outcome.
        startDetached(watchSend(QPointer<MessageBloc>(this), _repository->message(send->room, send->name, send->socketId, send->text),
                          false, int(_messages.size() - 1), _epoch),
            QStringLiteral("MessageBloc.send"));
        emitState(MessageState { SocketMessageSent {} });
    } else if (const auto *send = std::get_if<SendPrivateMessage>(&event)) {
        AudioPlayerHelper::playSent();
        const PrivatePttMessage m { send->room, send->name, send->socketId, send->text, send->receiver };
        _privateMessages << m;
        _privateEchoesDue << m;
        startDetached(watchSend(QPointer<MessageBloc>(this), _repository->privateMessage(send->text, send->receiver), true,
                          int(_privateMessages.size() - 1), _epoch),
            QStringLiteral("MessageBloc.sendPrivate"));
        emitState(MessageState { SocketPrivateMessageSent {} });
    } else if (std::holds_alternative<EmptyEvent>(event)) {
        emitState(MessageState { MessageEmptyState {} });
    } else if (const auto *received = std::get_if<message_bloc_internal::HandMessageReceived>(&event)) {
        const PttMessage &m = received->message;
        // An echo gives no sound, no list entry and no state, since the message was listed when it
        // was sent.
        if (!takeEcho(_echoesDue, m)) {
            AudioPlayerHelper::playChannelMessage();
            _messages << m;
            emitState(MessageState { SocketMessagesUpdated { _messages, m } });
        }
    } else if (const auto *received = std::get_if<message_bloc_internal::PrivateMessageReceived>(&event)) {
        const PrivatePttMessage &m = received->message;
        if (!takeEcho(_privateEchoesDue, m)) {
            AudioPlayerHelper::playPrivateMessage();
            _privateMessages << m;
            emitState(MessageState { SocketPrivateMessagesUpdated { _privateMessages } });
        }
    } else if (const auto *failed = std::get_if<message_bloc_internal::NotSent>(&event)) {
        if (failed->epoch == _epoch) {
            // Nothing went out, so no echo will come: a colleague's same words must not be taken for it.
            if (failed->isPrivate) {
                _privateNotSent.insert(failed->index);
                // Looks up the text by index to withdraw its due echo; the message itself stays in
                // the list, marked as not sent.
                takeEcho(_privateEchoesDue, _privateMessages.value(failed->index));
            } else {
                _notSent.insert(failed->index);
                takeEcho(_echoesDue, _messages.value(failed->index));
            }
            emitState(MessageState { SocketMessageNotSent { failed->isPrivate, failed->index } });
        }
    }
    co_return;
}

} // namespace zelmor
