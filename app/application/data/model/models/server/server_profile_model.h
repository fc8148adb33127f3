#pragma once

#include "application/domain/entities/server_profile_entity.h"

#include <QJsonObject>

namespace zelmor {

struct AppEndpointConfig;

// The storage form of a server profile (preference "server_profiles").
struct ServerProfileModel : ServerProfileEntity
{
    ServerProfileModel() = default;
    explicit ServerProfileModel(ServerProfileEntity entity)
        : ServerProfileEntity(std::move(entity))
    { }

    // A `createdAt` that does not parse is a FormatError.
    static ServerProfileModel fromJson(const QJsonObject &json);
    // The eight keys always; "allowedDomains" when there are any.
    [[nodiscard]] QJsonObject toJson() const;
    // The built-in profile of an endpoint profile: trusted until 2099.
    static ServerProfileModel builtIn(const AppEndpointConfig &endpoint);
};

} // namespace zelmor
