/*
 * Fetches the people for the members map with one POST and turns the answer into three lists of
 * points. positions() builds the body from the stored token and channel, sorts a failed request
 * into one of three exceptions and passes a good answer to readMapPositions(), which reads each
 * person through readMapPoint(). A wrongly typed number in one person throws out of the whole
 * read, so the caller gets an exception instead of a half-read answer.
 */
#include "core/map/map_positions_service.h"

#include "core/helper/variant_kinds.h"
#include "core/helper/wire_reading.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <cmath>

namespace zelmor {

namespace {

const QString positionsPath = QStringLiteral("/map/positions");

// A number as double; 0 when absent or null; anything else spoils the whole answer.
double numberOrZero(const QVariantMap &json, const QString &key)
{
    const QVariant value = json.value(key);
    if (!value.isValid() || value.isNull())
        return 0.0;
    if (!isNumber(value))
        throw MapPositionsUnusable(QStringLiteral("\"%1\" is not a number").arg(key));
    return value.toDouble();
}

// Turns an empty text into none, so callKind and ago hold either a non-empty text or nothing.
std::optional<QString> nonEmptyText(const QVariant &value)
{
    const auto text = wire::text(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QList<MapPoint> readList(const QVariantMap &data, const QString &key)
{
    const QVariant value = data.value(key);
    QList<MapPoint> points;
    // An absent or null list means nobody, unlike a value of another type, which throws below.
    if (!value.isValid() || value.isNull())
        return points;
    if (!isList(value))
        throw MapPositionsUnusable(QStringLiteral("\"%1\" is not a list").arg(key));
    for (const QVariant &element : value.toList()) {
        // An element that is not an object is skipped, but an object with a bad number throws and
        // loses the list: [5, {"lat": 1}] gives one point, [{"lat": "1"}] gives none and an
        // exception.
        if (isMap(element))
            points.append(readMapPoint(asMap(element)));
    }
    return points;
}

// The status code of a failed request, when an answer came.
std::optional<int> statusOf(const HttpRequestError &error)
{
    if (!error.response())
        return std::nullopt;
    return error.response()->statusCode;
}

bool menuOff(const HttpRequestError &error)
{
    const auto &answer = error.response();
    // The status alone is not enough: a 403 without a readable error code is treated as an
    // ordinary refusal. The code only has to contain "menu_off", so a longer code around it
    // matches too.
    if (!answer || answer->statusCode != 403 || !isMap(answer->data))
        return false;
    const QVariant code = asMap(asMap(answer->data).value(QStringLiteral("error"))).value(QStringLiteral("code"));
    return wire::textOrEmpty(code).contains(QLatin1String("menu_off"));
}

} // namespace

const MapPositions &MapPositions::empty()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const MapPositions none;
    return none;
}

MapMenuClosed::MapMenuClosed()
    : ZelmorException(QStringLiteral("MapMenuClosed"))
{ }

MapServerProblem::MapServerProblem(bool busy)
    : ZelmorException(busy ? QStringLiteral("MapServerProblem(busy)") : QStringLiteral("MapServerProblem"))
    , _busy(busy)
{ }

MapPositionsUnusable::MapPositionsUnusable(QString reason)
    : ZelmorException(QStringLiteral("MapPositionsUnusable: %1").arg(reason))
{ }

MapPoint readMapPoint(const QVariantMap &json)
{
    MapPoint point;
    // Cuts the fraction off instead of rounding: 12.9 becomes 12, and an absent id becomes 0.
    point.userId = qint64(std::trunc(numberOrZero(json, QStringLiteral("user_id"))));
    const QVariant name = json.value(QStringLiteral("name"));
    // The default stands in only for an absent or null name; a present value of any kind does not
    // get it.
    point.name = (!name.isValid() || name.isNull()) ? QStringLiteral("Member") : wire::textOrEmpty(name);
    point.lat = numberOrZero(json, QStringLiteral("lat"));
    point.lng = numberOrZero(json, QStringLiteral("lng"));
    point.mine = isTrue(json.value(QStringLiteral("mine")));
    point.hasAvatar = isTrue(json.value(QStringLiteral("has_avatar")));
    const QVariant visible = json.value(QStringLiteral("status_visible"));
    // Only an explicit false hides the status. Absent, null or the number 0 leaves it visible, so
    // this flag defaults the other way from its neighbours.
    point.statusVisible = !(visible.typeId() == QMetaType::Bool && !visible.toBool());
    point.online = isTrue(json.value(QStringLiteral("online")));
    point.ptt = isTrue(json.value(QStringLiteral("ptt")));
    point.sos = isTrue(json.value(QStringLiteral("sos")));
    point.inCall = isTrue(json.value(QStringLiteral("in_call")));
    point.callKind = nonEmptyText(json.value(QStringLiteral("call_kind")));
    point.place = wire::textOrEmpty(json.value(QStringLiteral("place")));
    point.ago = nonEmptyText(json.value(QStringLiteral("ago")));
    return point;
}

MapPositions readMapPositions(const QVariant &body)
{
    // An answer without its "data" object is no answer at all: the people shown must stay.
    if (!isMap(body) || !isMap(asMap(body).value(QStringLiteral("data"))))
        throw MapPositionsUnusable(QStringLiteral("no \"data\" object"));
    const QVariantMap data = asMap(asMap(body).value(QStringLiteral("data")));
    const QVariant scopesValue = data.value(QStringLiteral("scopes"));
    // Absent or null scopes pass this check; any other value that is not an object rejects the
    // answer.
    if (scopesValue.isValid() && !scopesValue.isNull() && !isMap(scopesValue))
        throw MapPositionsUnusable(QStringLiteral("\"scopes\" is not an object"));
    const QVariantMap scopes = asMap(scopesValue);
    MapPositions positions;
    positions.channel = isTrue(scopes.value(QStringLiteral("channel")));
    positions.team = isTrue(scopes.value(QStringLiteral("team")));
    positions.branch = isTrue(scopes.value(QStringLiteral("branch")));
    // The lists are read whatever the scope flags say, so a list may hold people while its flag is
    // false. Code that honours the scopes has to test the flags itself.
    positions.channelPoints = readList(data, QStringLiteral("channel"));
    positions.teamPoints = readList(data, QStringLiteral("team"));
    positions.branchPoints = readList(data, QStringLiteral("branch"));
    return positions;
}

CustomerMapService::CustomerMapService(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<HttpClient> client)
    : _prefs(std::move(prefs))
    , _client(std::move(client))
{ }

CustomerMapService::~CustomerMapService() = default;

std::optional<QString> CustomerMapService::activeChannel() const
{
    // A stored channel id counts only while a room name is stored with it; a name of nothing but
    // spaces counts as none.
    if (_prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed().isEmpty())
        return std::nullopt;
    const QString channel = _prefs->getStringValue(PttSessionKeys::activeChannelId).value_or(QString()).trimmed();
    if (channel.isEmpty())
        return std::nullopt;
    return channel;
}

QCoro::Task<MapPositions> CustomerMapService::positions()
{
    const auto stored = co_await CustomerApiClient::instance().token(*_prefs);
    // Trimmed before the test, so a token of only spaces also ends here without a request.
    const QString token = stored.value_or(QString()).trimmed();
    if (token.isEmpty())
        co_return MapPositions::empty();
    QVariantMap body { { QStringLiteral("session_token"), token } };
    // Without an active channel the key is left out of the body, not sent empty.
    if (const auto channel = activeChannel())
        body.insert(QStringLiteral("active_channel_id"), *channel);
    // The local copy keeps the client alive while the coroutine is suspended in the request.
    const auto client = _client ? _client : CustomerApiClient::instance().clientFor(*_prefs);
    HttpResponse answer;
    try {
        answer = co_await client->post(positionsPath, body);
    } catch (const HttpRequestError &error) {
        // Tested before the status codes, since a 403 matches none of them and would end as
        // MapPositionsUnusable.
        if (menuOff(error))
            throw MapMenuClosed();
        const auto status = statusOf(error);
        // Must come before the range test below, because 503 falls in both: 503 reports busy, 502
        // does not. A missing status equals neither number.
        if (status == 429 || status == 503)
            throw MapServerProblem(true);
        if (status && *status > 499)
            throw MapServerProblem(false);
        // These kinds mean an unreachable server only when no status came. With one, say 404, the
        // switch is left and the failure ends as MapPositionsUnusable("status 404").
        switch (error.kind()) {
        case HttpErrorKind::connectionTimeout:
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::receiveTimeout:
        case HttpErrorKind::connectionError:
            if (!status)
                throw MapServerProblem(false);
            break;
        default:
            break;
        }
        // A refusal, a cancelled request or a broken transport: a failed refresh, not "nobody".
        throw MapPositionsUnusable(status ? QStringLiteral("status %1").arg(*status) : httpErrorKindName(error.kind()));
    }
    // Outside the try block, so an exception from reading the body reaches the caller unchanged.
    co_return readMapPositions(answer.data);
}

} // namespace zelmor
