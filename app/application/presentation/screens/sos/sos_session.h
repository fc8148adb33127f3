#pragma once

#include <memory>

namespace zelmor {

class MapBloc;
class TalkChannelSession;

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

// The SOS events on the channel session's one SocketBloc, which the root view shares with every
// screen. The position goes through the app-wide map state holder.
class SocketBlocSosSession final : public SosSession
{
public:
    SocketBlocSosSession(std::shared_ptr<TalkChannelSession> channel, std::shared_ptr<MapBloc> map);
    void startSos() override;
    void endSos() override;
    void sendUserLocation(double latitude, double longitude) override;

private:
    std::shared_ptr<TalkChannelSession> _channel;
    std::shared_ptr<MapBloc> _map;
};

} // namespace zelmor
