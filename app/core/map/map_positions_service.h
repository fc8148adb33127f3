#pragma once

#include "core/helper/errors/errors.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;
class HttpClient;

// One person on the members map, as the server lists them.
struct MapPoint
{
    qint64 userId = 0;
    QString name = QStringLiteral("Member");
    double lat = 0.0;
    double lng = 0.0;
    bool mine = false;
    bool hasAvatar = false;
    bool statusVisible = true;
    bool online = false;
    bool ptt = false; // talking on the channel right now
    bool sos = false;
    bool inCall = false;
    std::optional<QString> callKind;
    QString place;
    std::optional<QString> ago; // the server's own "last seen" phrase

    [[nodiscard]] bool groupCall() const { return inCall && callKind == QStringLiteral("group"); }
    bool operator==(const MapPoint &) const = default;
};

// One answer: which of the three lists the account may see, and the three lists.
struct MapPositions
{
    bool channel = false;
    bool team = false;
    bool branch = false;
    QList<MapPoint> channelPoints;
    QList<MapPoint> teamPoints;
    QList<MapPoint> branchPoints;

    // No list allowed, no people: the value before the first answer.
    static const MapPositions &empty();
    bool operator==(const MapPositions &) const = default;
};

// The operator switched the map menu off for this account.
class MapMenuClosed : public ZelmorException
{
public:
    MapMenuClosed();
};

// The server is overloaded (busy) or failed or could not be reached (not busy).
class MapServerProblem : public ZelmorException
{
public:
    explicit MapServerProblem(bool busy);
    [[nodiscard]] bool busy() const { return _busy; }

private:
    bool _busy;
};

// Any other failed refresh: a refusal (400, 401, 404, a 403 that is not the closed menu), a
// cancelled request or an answer that cannot be read. Callers keep what they show.
class MapPositionsUnusable : public ZelmorException
{
public:
    explicit MapPositionsUnusable(QString reason);
};

// Reads the body of a "/map/positions" answer. Throws MapPositionsUnusable when "data" is not an
// object or a value has the wrong type ("lat" as text, "scopes" as a list).
MapPositions readMapPositions(const QVariant &body);
// One person object; throws MapPositionsUnusable on a wrong "user_id", "lat" or "lng" type.
MapPoint readMapPoint(const QVariantMap &json);

// Where the people are that the signed-in account may see on the members map. No cache, no
// timer: each call is one request.
class CustomerMapService
{
public:
    // Without a client the shared customer API client of the stored base is used.
    explicit CustomerMapService(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<HttpClient> client = nullptr);
    virtual ~CustomerMapService();

    // The empty answer without a session token (no request). Fails with MapMenuClosed,
    // MapServerProblem or MapPositionsUnusable.
    virtual QCoro::Task<MapPositions> positions();

private:
    [[nodiscard]] std::optional<QString> activeChannel() const;

    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::shared_ptr<HttpClient> _client;
};

using MapPositionsService = CustomerMapService;

} // namespace zelmor
