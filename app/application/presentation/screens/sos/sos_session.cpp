#include "application/presentation/screens/sos/sos_session.h"

#include "application/domain/repositories/socket_repository.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"

namespace zelmor {

SocketBlocSosSession::SocketBlocSosSession(std::shared_ptr<TalkChannelSession> channel, std::shared_ptr<SocketRepository> repository)
    : _channel(std::move(channel))
    , _repository(std::move(repository))
{ }

void SocketBlocSosSession::startSos()
{
    _channel->send(UserSOSStart {});
}

void SocketBlocSosSession::endSos()
{
    _channel->send(UserSOSEnd {});
}

void SocketBlocSosSession::sendUserLocation(double latitude, double longitude)
{
    _repository->sendLocation(latitude, longitude);
}

} // namespace zelmor
