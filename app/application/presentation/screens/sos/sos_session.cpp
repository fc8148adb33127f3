#include "application/presentation/screens/sos/sos_session.h"

#include "application/domain/repositories/socket_repository.h"
#include "application/presentation/manager/blocs/socket/socket_bloc.h"

namespace zelmor {

SocketBlocSosSession::SocketBlocSosSession(std::shared_ptr<SocketBloc> bloc, std::shared_ptr<SocketRepository> repository)
    : _bloc(std::move(bloc))
    , _repository(std::move(repository))
{
}

void SocketBlocSosSession::startSos()
{
    _bloc->add(UserSOSStart {});
}

void SocketBlocSosSession::endSos()
{
    _bloc->add(UserSOSEnd {});
}

void SocketBlocSosSession::sendUserLocation(double latitude, double longitude)
{
    _repository->sendLocation(latitude, longitude);
}

} // namespace zelmor
