#include "application/presentation/manager/blocs/message/message_bloc.h"

#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/socket_repository.h"
#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/services/audio/audio_player_helper.h"

#include <algorithm>

namespace zelmor {

namespace {
// A message heard again (a resent event) is the same text from the same sender.
bool isKnown(const QList<PttMessage> &kept, const PttMessage &m)
{
    return std::any_of(kept.begin(), kept.end(),
        [&](const PttMessage &k) { return k.message == m.message && k.socketId == m.socketId && k.name == m.name; });
}

bool isKnown(const QList<PrivatePttMessage> &kept, const PrivatePttMessage &m)
{
    return std::any_of(kept.begin(), kept.end(), [&](const PrivatePttMessage &k) {
        return k.message == m.message && k.socketId == m.socketId && k.receiver == m.receiver && k.name == m.name;
    });
}
} // namespace

MessageBloc::MessageBloc(std::shared_ptr<SocketRepository> repository, QObject *parent)
    : MessageHolder(MessageState { MessageInitial {} }, parent)
    , _repository(std::move(repository))
{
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
    for (const auto &connection : std::as_const(_subscriptions))
        QObject::disconnect(connection);
}

void MessageBloc::close()
{
    for (const auto &connection : std::as_const(_subscriptions))
        QObject::disconnect(connection);
    _subscriptions.clear();
    MessageHolder::close();
}

QCoro::Task<> MessageBloc::onEvent(MessageEvent event)
{
    if (const auto *send = std::get_if<SendMessage>(&event)) {
        AudioPlayerHelper::playSent();
        _messages << PttMessage { send->room, send->name, send->socketId, send->text };
        startDetached(_repository->message(send->room, send->name, send->socketId, send->text), QStringLiteral("MessageBloc.send"));
        emitState(MessageState { SocketMessageSent {} });
    } else if (const auto *send = std::get_if<SendPrivateMessage>(&event)) {
        AudioPlayerHelper::playSent();
        _privateMessages << PrivatePttMessage { send->room, send->name, send->socketId, send->text, send->receiver };
        startDetached(_repository->privateMessage(send->text, send->receiver), QStringLiteral("MessageBloc.sendPrivate"));
        emitState(MessageState { SocketPrivateMessageSent {} });
    } else if (std::holds_alternative<EmptyEvent>(event)) {
        emitState(MessageState { MessageEmptyState {} });
    } else if (const auto *received = std::get_if<message_bloc_internal::HandMessageReceived>(&event)) {
        const PttMessage &m = received->message;
        const bool known = isKnown(_messages, m);
        if (!known) {
            AudioPlayerHelper::playChannelMessage();
            _messages << m;
            emitState(MessageState { SocketMessagesUpdated { _messages, m } });
        }
    } else if (const auto *received = std::get_if<message_bloc_internal::PrivateMessageReceived>(&event)) {
        const PrivatePttMessage &m = received->message;
        const bool known = isKnown(_privateMessages, m);
        if (!known) {
            AudioPlayerHelper::playPrivateMessage();
            _privateMessages << m;
            emitState(MessageState { SocketPrivateMessagesUpdated { _privateMessages } });
        }
    }
    co_return;
}

} // namespace zelmor
