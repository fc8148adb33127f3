/*
 * Reads and writes shared positions, alone or wrapped with the person who sent them. Unreadable
 * coordinates become 0.0, but a location of the wrong kind is an error. Because of the default, a
 * stored 0.0 cannot be told apart from a real zero coordinate.
 */
#include "application/data/model/models/user_geo_location.h"

#include "core/helper/variant_kinds.h"

#include "core/helper/errors/errors.h"
#include "core/helper/wire_reading.h"

#include <cmath>

namespace zelmor {

namespace {

double coordinate(const QVariant &value)
{
    if (isNumber(value))
        return value.toDouble();
    bool ok = false;
    const double parsed = wire::textOrEmpty(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0.0;
}

} // namespace

UserGeoLocation UserGeoLocation::fromJson(const QVariantMap &json)
{
    // The values are matched by position, and both coordinates are doubles, so swapping them would
    // still compile.
    return { coordinate(json.value(QStringLiteral("latitude"))), coordinate(json.value(QStringLiteral("longitude"))),
        wire::textOrEmpty(json.value(QStringLiteral("source"))) };
}

OrderedJson UserGeoLocation::toJson() const
{
    return { { QStringLiteral("latitude"), latitude }, { QStringLiteral("longitude"), longitude }, { QStringLiteral("source"), source } };
}

ReceiveUsersLocations ReceiveUsersLocations::fromJson(const QVariantMap &json)
{
    ReceiveUsersLocations out;
    out.room = wire::textOrEmpty(json.value(QStringLiteral("room")));
    out.name = wire::textOrEmpty(json.value(QStringLiteral("name")));
    out.socketId = wire::textOrEmpty(wire::firstOf(json, QStringLiteral("socket_id"), QStringLiteral("socketId")));
    const QVariant location = json.value(QStringLiteral("location"));
    // A missing or null location keeps the default position of 0.0 and 0.0 with an empty source,
    // and toJson then writes that default out.
    if (location.isValid() && !location.isNull()) {
        if (!wire::isMap(location))
            throw TypeError(QStringLiteral("A shared position's location must be an object."));
        out.location = UserGeoLocation::fromJson(wire::asMap(location));
    }
    return out;
}

OrderedJson ReceiveUsersLocations::toJson() const
{
    return { { QStringLiteral("room"), room }, { QStringLiteral("name"), name }, { QStringLiteral("socket_id"), socketId },
        { QStringLiteral("location"), QVariant::fromValue(location.toJson()) } };
}

} // namespace zelmor
