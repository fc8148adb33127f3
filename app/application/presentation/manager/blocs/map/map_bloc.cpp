/*
 * Runs two mostly separate flows for the map. Socket positions and the own position pass through
 * onEvent() and become states, while the people on the members map come from the positions service
 * and are published through getters and signals, not states. A ticker repeats refreshPositions()
 * while a map watches, and the _refreshing flag spans the whole request. An answer may also
 * correct the scope and clear the server banner.
 */
#include "application/presentation/manager/blocs/map/map_bloc.h"

#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/socket_repository.h"

namespace zelmor {

MapBloc::MapBloc(
    std::shared_ptr<SocketRepository> socket, std::shared_ptr<CustomerMapService> positionsService, Clock &clock, QObject *parent)
    : StateHolder(MapInitial {}, parent)
    , _socket(std::move(socket))
    , _service(std::move(positionsService))
    , _clock(clock)
{
    if (!_socket || !_service)
        throw StateError(QStringLiteral("MapBloc needs the channel session and the positions service."));
    _subscription = connect(&_socket->socketService(), &SocketService::userLocation, this,
        [this](const QList<ReceiveUsersLocations> &locations) { add(GetLocationInternally { locations }); });
}

MapBloc::~MapBloc() = default;

void MapBloc::close()
{
    // Both sources of new work stop before the base class closes; a request already running is not
    // cancelled, and refreshAsync() looks at _closed when it returns.
    disconnect(_subscription);
    _ticker.reset();
    StateHolder::close();
}

QCoro::Task<> MapBloc::onEvent(MapEvent event)
{
    if (const auto *send = std::get_if<SendUserLocation>(&event)) {
        _socket->sendLocation(send->latitude, send->longitude);
        emitState(SendLoCationDone {});
    } else if (auto *got = std::get_if<GetLocationInternally>(&event)) {
        emitState(GetUserLocation { std::move(got->locations) });
    }
    co_return;
}

void MapBloc::startWatching(bool inChannel)
{
    if (_closed)
        return;
    setScope(inChannel ? QStringLiteral("channel") : QStringLiteral("branch"));
    refreshPositions();
    // A repeated call replaces the ticker, so the interval starts over. With 15 s between ticks
    // and an answer that takes 20 s, the tick at 15 s is skipped and the one at 30 s asks again.
    _ticker = std::make_unique<Ticker>(_clock, refreshIntervalMs, this, [this] { refreshPositions(); });
}

void MapBloc::stopWatching()
{
    _ticker.reset();
}

bool MapBloc::isWatching() const
{
    return _ticker && _ticker->isActive();
}

void MapBloc::tabSelected(bool inChannel)
{
    // With inChannel false the scope stays as it was, and only the refresh runs.
    if (inChannel && _scope != QLatin1String("channel"))
        setScope(QStringLiteral("channel"));
    refreshPositions();
}

void MapBloc::selectScope(const QString &scope)
{
    setScope(scope);
}

void MapBloc::refreshPositions()
{
    // One request at a time: a slow answer must never land after a newer one.
    if (_refreshing || _closed)
        return;
    startDetached(refreshAsync(), QStringLiteral("map_positions"));
}

QCoro::Task<> MapBloc::refreshAsync()
{
    QPointer<MapBloc> self(this);
    // Runs before the first suspension, so a second refreshPositions() call already finds the flag
    // set.
    _refreshing = true;
    // This copy keeps the service alive if the holder is deleted while the request is out.
    const auto service = _service;
    std::optional<MapPositions> answer;
    std::optional<QString> problem;
    try {
        answer = co_await service->positions();
    } catch (const MapServerProblem &error) {
        problem = error.busy() ? busyText : unreachableText;
    } catch (const MapMenuClosed &) {
    } catch (const MapPositionsUnusable &) {
    } catch (...) {
        // Unexpected: reported, and the next tick still runs.
        GuardedZone::report(std::current_exception(), QStringLiteral("map_positions"));
    }
    if (!self)
        co_return;
    _refreshing = false;
    if (_closed) {
        Q_EMIT refreshFinished();
        co_return;
    }
    if (answer) {
        _positions = std::move(*answer);
        setServerProblem(std::nullopt);
        // The scope is kept only while the answer offers it. Otherwise the first of branch, team
        // and channel that is offered wins: "channel" with only team offered becomes "team", and
        // with nothing offered it becomes "branch".
        const bool allowed = (_scope == QLatin1String("channel") && _positions.channel)
            || (_scope == QLatin1String("team") && _positions.team) || (_scope == QLatin1String("branch") && _positions.branch);
        if (!allowed)
            setScope(_positions.branch   ? QStringLiteral("branch")
                    : _positions.team    ? QStringLiteral("team")
                    : _positions.channel ? QStringLiteral("channel")
                                         : QStringLiteral("branch"));
        // Emitted after the scope correction, so listeners see positions and scope that agree.
        Q_EMIT positionsChanged();
    } else if (problem) {
        setServerProblem(problem);
    }
    // Other failures keep the people, the scope and the banner as they are.
    Q_EMIT refreshFinished();
}

void MapBloc::setScope(const QString &scope)
{
    if (scope == _scope)
        return;
    _scope = scope;
    Q_EMIT scopeChanged();
}

void MapBloc::setServerProblem(std::optional<QString> text)
{
    if (text == _serverProblem)
        return;
    _serverProblem = std::move(text);
    Q_EMIT serverProblemChanged();
}

} // namespace zelmor
