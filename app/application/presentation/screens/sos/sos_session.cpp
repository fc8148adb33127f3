/*
 * Passes the SOS screens' requests on as events: start and end go to the channel session, the
 * user's position to the map state holder. These methods return nothing, so a caller gets no
 * outcome from them.
 */
#include "application/presentation/screens/sos/sos_session.h"

#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"

namespace zelmor {

SocketBlocSosSession::SocketBlocSosSession(std::shared_ptr<TalkChannelSession> channel, std::shared_ptr<MapBloc> map)
    : _channel(std::move(channel))
    , _map(std::move(map))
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
    _map->add(SendUserLocation { latitude, longitude });
}

} // namespace zelmor
