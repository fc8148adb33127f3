/*
 * Reads and writes server profiles as JSON and creates the built-in profile of an endpoint.
 * Reading demands only a valid creation time; other missing or mistyped fields become empty, false
 * or no value. Times pass through the two helpers, which map a missing time to JSON null and null
 * back to a missing time.
 */
#include "application/data/model/models/server/server_profile_model.h"

#include "core/config/app_endpoint_registry.h"
#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"

#include <QJsonArray>
#include <QJsonValue>

namespace zelmor {

namespace {

QJsonValue timeValue(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(toIsoUtc(*time)) : QJsonValue(QJsonValue::Null);
}

// Text that is not a time and values that are not text are handled without an error, since both
// times are optional.
std::optional<QDateTime> lenientTime(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return parseIsoDateTime(value.toString());
}

} // namespace

ServerProfileModel ServerProfileModel::fromJson(const QJsonObject &json)
{
    ServerProfileModel p;
    // QJsonValue's toString does not convert: a numeric id such as 5 reads as empty text, and no
    // error is raised for it.
    p.id = json.value(QStringLiteral("id")).toString();
    p.name = json.value(QStringLiteral("name")).toString();
    p.baseUrl = json.value(QStringLiteral("baseUrl")).toString();
    p.socketUrl = json.value(QStringLiteral("socketUrl")).toString();
    const QJsonValue created = json.value(QStringLiteral("createdAt"));
    const auto createdAt = created.isString() ? parseIsoDateTime(created.toString()) : std::nullopt;
    if (!createdAt)
        throw FormatError(QStringLiteral("Server profile has no readable createdAt."));
    p.createdAt = *createdAt;
    // Only the JSON value true grants this flag. The text "true", the number 1 and a missing key
    // all give false.
    p.trustedBootstrap = json.value(QStringLiteral("trustedBootstrap")) == QJsonValue(true);
    p.trustExpiresAt = lenientTime(json.value(QStringLiteral("trustExpiresAt")));
    p.lastUsedAt = lenientTime(json.value(QStringLiteral("lastUsedAt")));
    // A missing key or a value that is no array yields an empty array, so the loop simply does not
    // run. Entries that are blank or not text are skipped.
    for (const auto &entry : json.value(QStringLiteral("allowedDomains")).toArray()) {
        if (entry.isString() && !entry.toString().trimmed().isEmpty())
            p.allowedDomains << entry.toString().trimmed();
    }
    return p;
}

QJsonObject ServerProfileModel::toJson() const
{
    QJsonObject json {
        { QStringLiteral("id"), id },
        { QStringLiteral("name"), name },
        { QStringLiteral("baseUrl"), baseUrl },
        { QStringLiteral("socketUrl"), socketUrl },
        { QStringLiteral("createdAt"), toIsoUtc(createdAt) },
        { QStringLiteral("trustedBootstrap"), trustedBootstrap },
        { QStringLiteral("trustExpiresAt"), timeValue(trustExpiresAt) },
        { QStringLiteral("lastUsedAt"), timeValue(lastUsedAt) },
    };
    // Leaving the key out loses nothing, because reading a profile without it gives an empty list
    // again.
    if (!allowedDomains.isEmpty())
        json.insert(QStringLiteral("allowedDomains"), QJsonArray::fromStringList(allowedDomains));
    return json;
}

ServerProfileModel ServerProfileModel::builtIn(const AppEndpointConfig &endpoint)
{
    // A fixed date instead of the current time makes the result depend on the endpoint alone, so
    // repeated calls give equal profiles.
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    ServerProfileModel p;
    // The id is derived from the endpoint's name, so renaming an endpoint changes the id of its
    // profile: "demo" gives "endpoint-profile-demo".
    p.id = QStringLiteral("endpoint-profile-") + endpoint.name;
    p.name = endpoint.displayName;
    p.baseUrl = endpoint.apiBaseUrl;
    p.socketUrl = endpoint.rtcSignalingUrl;
    p.createdAt = start;
    p.lastUsedAt = start;
    p.trustedBootstrap = true;
    p.trustExpiresAt = QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
    return p;
}

} // namespace zelmor
