/*
 * Reads the setting afresh on each call; a blank or space-only override in a development build
 * counts as none, leaving the build-time address.
 */
#include "core/config/admin_origin.h"

#include "build_settings.h"
#include "trust/trust.h"

namespace zelmor {

QString makerAdminOrigin()
{
    if (trust::developmentTrustEnabled()) {
        const QString fromEnvironment = qEnvironmentVariable("ZELMOR_ADMIN_ORIGIN").trimmed();
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
    }
    return QString::fromUtf8(build::adminOrigin);
}

} // namespace zelmor
