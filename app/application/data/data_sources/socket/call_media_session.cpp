/*
 * Connects a call voice session to the production services. One class presents a SocketService as
 * a CallSocket, passing calls down and signals up. The other supplies what a session needs around
 * that socket: an admission, new sockets, and control over the process-wide audio route and
 * voice-session flag.
 */
#include "application/data/data_sources/socket/call_media_session.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/live_state_feed.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/audio_route_controller.h"

namespace zelmor {

SocketServiceCallSocket::SocketServiceCallSocket(std::unique_ptr<SocketService> service)
    : _service(std::move(service))
{
    // Signals are chained to signals, so listeners attach to the CallSocket and never see the
    // service. QObject:: is spelled out because this class's own connect() hides that function.
    QObject::connect(_service.get(), &SocketService::joinedRoom, this, &CallSocket::joinedRoom);
    QObject::connect(_service.get(), &SocketService::disconnected, this, &CallSocket::disconnected);
}

// Defined here, where SocketService is a complete type, as unique_ptr needs to delete it.
SocketServiceCallSocket::~SocketServiceCallSocket() = default;

void SocketServiceCallSocket::useCallAdmission(const QString &token, const QString &signalingUrl)
{
    _service->useCallAdmission(token, signalingUrl);
}

void SocketServiceCallSocket::clearCallAdmission()
{
    _service->clearCallAdmission();
}

QCoro::Task<> SocketServiceCallSocket::connect()
{
    // Hands back the service's own task, so its result and exceptions reach the caller unwrapped.
    return _service->connect();
}

QCoro::Task<> SocketServiceCallSocket::joinRoom(QString room, QString name)
{
    return _service->joinRoom(std::move(room), std::move(name));
}

void SocketServiceCallSocket::startRecord()
{
    _service->startRecord();
}

void SocketServiceCallSocket::stopRecord()
{
    _service->stopRecord();
}

void SocketServiceCallSocket::holdPlayback(bool held)
{
    _service->holdCallPlayback(held);
}

QCoro::Task<LinkReading> SocketServiceCallSocket::readLink()
{
    return _service->readLink();
}

CallQualityMetricsSnapshot SocketServiceCallSocket::callQualityMetricsSnapshot()
{
    return _service->callQualityMetricsSnapshot();
}

void SocketServiceCallSocket::disconnect()
{
    _service->disconnect();
}

void SocketServiceCallSocket::dispose()
{
    _service->dispose();
}

ProductionCallVoiceNeighbours::ProductionCallVoiceNeighbours(SharedPrefsStorageService &prefs,
    std::shared_ptr<CustomerAuthRemoteDataSource> remote, std::shared_ptr<LiveStateFeed> liveState,
    std::shared_ptr<ChannelSocketNeighbours> socketNeighbours, Clock &clock)
    : _prefs(prefs)
    , _remote(std::move(remote))
    , _liveState(std::move(liveState))
    , _socketNeighbours(std::move(socketNeighbours))
    , _clock(clock)
{
    // Checked once here, so the methods below use the three pointers without testing them.
    if (!_remote || !_liveState || !_socketNeighbours)
        throw StateError(QStringLiteral("The call voice session's neighbours are incomplete."));
}

QCoro::Task<RtcAdmissionResponseModel> ProductionCallVoiceNeighbours::admission(QString room)
{
    // This copy lives in the coroutine frame and keeps the data source alive until the request
    // ends, even if this object is destroyed meanwhile. The call uses the one-argument overload,
    // hence the default operation.
    std::shared_ptr<CustomerAuthRemoteDataSource> remote = _remote;
    co_return co_await remote->requestRtcAdmission(std::move(room));
}

// Each call builds a separate service for the caller to own, while live state and neighbours are
// shared between them.
std::unique_ptr<CallSocket> ProductionCallVoiceNeighbours::newSocket()
{
    return std::make_unique<SocketServiceCallSocket>(std::make_unique<SocketService>(_prefs, _liveState, _socketNeighbours, _clock));
}

QCoro::Task<> ProductionCallVoiceNeighbours::takeCallAudio()
{
    // The route is reset before the player is told of the voice session. If the reset throws, the
    // flag stays unchanged.
    co_await AudioRouteController::instance().resetToCallDefault();
    co_await AudioPlayerHelper::setInVoiceSession(true);
}

QCoro::Task<> ProductionCallVoiceNeighbours::reapplyRoute()
{
    co_await AudioRouteController::instance().reapply();
}

QCoro::Task<> ProductionCallVoiceNeighbours::releaseCallAudio()
{
    // Undoes takeCallAudio on the same process-wide objects. The flag is cleared only after the
    // route has been released, so an exception in the first step leaves it set.
    co_await AudioRouteController::instance().endVoiceCommunication();
    co_await AudioPlayerHelper::setInVoiceSession(false);
}

} // namespace zelmor
