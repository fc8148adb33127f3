#pragma once

#include <memory>

namespace zelmor {

class SocketBloc;
class SocketRepository;

// What the SOS screens ask of the channel session: the SOS events of the app-wide session state
// holder, and the user's position handed to the channel.
class SosSession
{
public:
    virtual ~SosSession() = default;
    // UserSOSStart on the app-wide SocketBloc.
    virtual void startSos() = 0;
    // UserSOSEnd on the app-wide SocketBloc.
    virtual void endSos() = 0;
    // The map state holder's SendUserLocation: the position to the channel.
    virtual void sendUserLocation(double latitude, double longitude) = 0;
};

// The SOS events on the one SocketBloc that the root view shares with every screen. The position
// goes the way the map state holder forwards it: to the socket repository.
class SocketBlocSosSession final : public SosSession
{
public:
    SocketBlocSosSession(std::shared_ptr<SocketBloc> bloc, std::shared_ptr<SocketRepository> repository);
    void startSos() override;
    void endSos() override;
    void sendUserLocation(double latitude, double longitude) override;

private:
    std::shared_ptr<SocketBloc> _bloc;
    std::shared_ptr<SocketRepository> _repository;
};

} // namespace zelmor
