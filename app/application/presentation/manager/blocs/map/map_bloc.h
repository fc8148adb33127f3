#pragma once

#include "application/data/model/models/user_geo_location.h"
#include "core/map/map_positions_service.h"
#include "core/state/state_holder.h"
#include "core/time/clock.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

class SocketRepository;

// --- events ---
// The own position, handed to the channel session as it is (the sender checked the policy).
struct SendUserLocation
{
    double latitude = 0.0;
    double longitude = 0.0;
};
// Made by the holder itself from the session's stream of shared positions.
struct GetLocationInternally
{
    QList<ReceiveUsersLocations> locations;
};
using MapEvent = std::variant<SendUserLocation, GetLocationInternally>;

// --- states ---
struct MapInitial
{
};
// The last own position was handed to the channel session.
struct SendLoCationDone
{
};
// The latest positions shared by channel members.
struct GetUserLocation
{
    QList<ReceiveUsersLocations> locations;
};
using MapState = std::variant<MapInitial, SendLoCationDone, GetUserLocation>;

// The app-wide map state holder: forwards the own position to the channel session, republishes
// the positions members share over the channel socket, and keeps the members map's people fresh
// (one request at a time, every 15 s while a map watches).
class MapBloc : public StateHolder<MapState, MapEvent>
{
    Q_OBJECT
public:
    static constexpr qint64 refreshIntervalMs = 15'000;
    static inline const QString busyText = QStringLiteral("Your server is busy right now. Retrying...");
    static inline const QString unreachableText
        = QStringLiteral("Can't reach your account's server. The problem is on the server side, not your phone. Retrying...");

    MapBloc(std::shared_ptr<SocketRepository> socket, std::shared_ptr<CustomerMapService> positionsService,
        Clock &clock = Clock::instance(), QObject *parent = nullptr);
    ~MapBloc() override;

    // Cancels the session subscription and the refresh, then closes.
    void close() override;

    // --- the members map's people ---
    // A map opened: scope by the start rule ("channel" on a channel, else "branch"), one
    // refresh now and one every 15 s until stopWatching().
    void startWatching(bool inChannel);
    void stopWatching();
    [[nodiscard]] bool isWatching() const;
    // The Map tab became selected: "channel" when on a channel, then one refresh.
    void tabSelected(bool inChannel);
    // A chip tap: nothing is fetched.
    void selectScope(const QString &scope);
    // One refresh unless one is running (a tick while one runs is skipped).
    void refreshPositions();

    [[nodiscard]] const MapPositions &positions() const { return _positions; }
    [[nodiscard]] const QString &scope() const { return _scope; }
    // The banner after a MapServerProblem, until the next successful refresh.
    [[nodiscard]] const std::optional<QString> &serverProblem() const { return _serverProblem; }
    [[nodiscard]] bool isRefreshing() const { return _refreshing; }

Q_SIGNALS:
    // A successful refresh replaced the positions (the scope may have moved with it).
    void positionsChanged();
    void scopeChanged();
    void serverProblemChanged();
    // One refresh ended, whatever its outcome.
    void refreshFinished();

protected:
    QCoro::Task<> onEvent(MapEvent event) override;

private:
    QCoro::Task<> refreshAsync();
    void setScope(const QString &scope);
    void setServerProblem(std::optional<QString> text);

    std::shared_ptr<SocketRepository> _socket;
    std::shared_ptr<CustomerMapService> _service;
    Clock &_clock;
    QMetaObject::Connection _subscription;
    std::unique_ptr<Ticker> _ticker;
    MapPositions _positions;
    QString _scope = QStringLiteral("branch");
    std::optional<QString> _serverProblem;
    bool _refreshing = false;
};

} // namespace zelmor
