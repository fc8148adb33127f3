/*
 * Reads and writes three small answers about the app: its version, its maintenance state and its
 * download sources. Each reader first passes through objectOf and then takes its fields by key,
 * and each writer uses the same keys, so a key has to be changed in both.
 */
#include "application/data/model/update_models/update_models.h"

#include "application/domain/entities/api_error_model.h"
#include "core/helper/errors/errors.h"

namespace zelmor {

namespace {

QJsonObject objectOf(const QJsonValue &json)
{
    // Without this check toObject would turn a wrong kind of value into an empty object, and the
    // actual cause would be hidden behind missing fields.
    if (!json.isObject())
        throw TypeError(QStringLiteral("The answer data is not an object"));
    return json.toObject();
}

} // namespace

VersionResultModel VersionResultModel::fromJson(const QJsonValue &json)
{
    const QJsonObject o = objectOf(json);
    // Braced values are evaluated from left to right, so the platform is read first and the flag
    // last.
    return { envelope::requiredText(o, QStringLiteral("platform")), envelope::requiredText(o, QStringLiteral("version")),
        envelope::requiredBool(o, QStringLiteral("force_update")) };
}

QJsonObject VersionResultModel::toJson() const
{
    return { { QStringLiteral("platform"), platform }, { QStringLiteral("version"), version },
        { QStringLiteral("force_update"), forceUpdate } };
}

MaintenanceModel MaintenanceModel::fromJson(const QJsonValue &json)
{
    const QJsonObject o = objectOf(json);
    return { envelope::requiredText(o, QStringLiteral("platform")), envelope::requiredBool(o, QStringLiteral("maintenance")) };
}

QJsonObject MaintenanceModel::toJson() const
{
    return { { QStringLiteral("platform"), platform }, { QStringLiteral("maintenance"), maintenance } };
}

AppSourcesModel AppSourcesModel::fromJson(const QJsonValue &json)
{
    const QJsonObject o = objectOf(json);
    // Values are matched by position, and all three are texts: swapping "official" and "direct"
    // would compile without complaint.
    return { envelope::requiredText(o, QStringLiteral("platform")), envelope::requiredText(o, QStringLiteral("official")),
        envelope::requiredText(o, QStringLiteral("direct")) };
}

QJsonObject AppSourcesModel::toJson() const
{
    return { { QStringLiteral("platform"), platform }, { QStringLiteral("official"), official }, { QStringLiteral("direct"), direct } };
}

} // namespace zelmor
