#pragma once

#include "core/helper/ordered_json.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace zelmor {

// A shared position. Coordinates are never absent: what cannot be read is 0.0.
struct UserGeoLocation
{
    double latitude = 0.0;
    double longitude = 0.0;
    QString source;

    static UserGeoLocation fromJson(const QVariantMap &json);
    [[nodiscard]] OrderedJson toJson() const; // "latitude", "longitude", "source"
    bool operator==(const UserGeoLocation &) const = default;
};

// A person's shared position ("user-location").
struct ReceiveUsersLocations
{
    QString room;
    QString name;
    QString socketId;
    UserGeoLocation location;

    // Throws TypeError when "location" is present but not an object.
    static ReceiveUsersLocations fromJson(const QVariantMap &json);
    [[nodiscard]] OrderedJson toJson() const; // "room", "name", "socket_id", "location"
    bool operator==(const ReceiveUsersLocations &) const = default;
};

} // namespace zelmor
