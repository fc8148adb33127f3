/*
 * Converts the update service's results to JSON and to a one-line text, and maps platform names to
 * the enum and back. The three toJson methods share one envelope of success, message and a nested
 * result. The version and maintenance entities write their platform text as stored, while the
 * sources entity goes through appPlatformName.
 */
#include "application/domain/entities/update/update_entities.h"

namespace zelmor {

namespace {
// The multi-argument arg() used by the toString methods takes strings only, so a bool needs its
// text first.
QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

QString appPlatformName(AppPlatform platform)
{
    switch (platform) {
    case AppPlatform::android:
        return QStringLiteral("android");
    case AppPlatform::ios:
        return QStringLiteral("ios");
    case AppPlatform::unknown:
        break;
    }
    // Reached for unknown and for a value outside the enum.
    return QStringLiteral("unknown");
}

AppPlatform appPlatformFromWire(const QString &platform)
{
    // Only case is evened out: "iOS" gives ios, but " ios" with its space gives unknown.
    const QString lowered = platform.toLower();
    if (lowered == QLatin1String("android"))
        return AppPlatform::android;
    if (lowered == QLatin1String("ios"))
        return AppPlatform::ios;
    return AppPlatform::unknown;
}

QJsonObject VersionCheckEntity::toJson() const
{
    return { { QStringLiteral("success"), success }, { QStringLiteral("message"), message },
        { QStringLiteral("result"),
            QJsonObject { { QStringLiteral("platform"), platform }, { QStringLiteral("version"), version },
                { QStringLiteral("force_update"), forceUpdate } } } };
}

QString VersionCheckEntity::toString() const
{
    // One arg() call fills all places in a single pass, so a "%1" inside message is left as it is.
    return QStringLiteral("VersionCheckEntity(success: %1, platform: %2, version: %3, forceUpdate: %4, message: %5)")
        .arg(yesNo(success), platform, version, yesNo(forceUpdate), message);
}

QJsonObject MaintenanceCheckEntity::toJson() const
{
    return { { QStringLiteral("success"), success }, { QStringLiteral("message"), message },
        { QStringLiteral("result"),
            QJsonObject { { QStringLiteral("platform"), platform }, { QStringLiteral("maintenance"), maintenance } } } };
}

QString MaintenanceCheckEntity::toString() const
{
    return QStringLiteral("MaintenanceCheckEntity(success: %1, platform: %2, maintenance: %3, message: %4)")
        .arg(yesNo(success), platform, yesNo(maintenance), message);
}

QJsonObject AppSourcesEntity::toJson() const
{
    // direct is written whatever the platform, even where hasDirect() is false, as with a link
    // stored for ios.
    return { { QStringLiteral("success"), success }, { QStringLiteral("message"), message },
        { QStringLiteral("result"),
            QJsonObject { { QStringLiteral("platform"), appPlatformName(platform) }, { QStringLiteral("official"), official },
                { QStringLiteral("direct"), direct } } } };
}

QString AppSourcesEntity::toString() const
{
    return QStringLiteral("AppSourcesEntity(success: %1, platform: %2, official: %3, direct: %4, message: %5)")
        .arg(yesNo(success), appPlatformName(platform), official, direct, message);
}

} // namespace zelmor
