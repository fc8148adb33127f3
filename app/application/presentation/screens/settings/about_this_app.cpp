#include "application/presentation/screens/settings/about_this_app.h"

#include "build_settings.h"

namespace zelmor {

QString AboutThisAppState::shown(const QString &buildVersion)
{
    const QString version = buildVersion.trimmed();
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    if (plus < 0)
        return version;
    const QString name = version.left(plus).trimmed();
    const QString number = version.mid(plus + 1).trimmed();
    if (name.isEmpty())
        return {};
    return number.isEmpty() ? name : name + QStringLiteral(" (") + number + QLatin1Char(')');
}

void AboutThisAppState::readVersion()
{
    _version = shown(QString::fromUtf8(build::appVersion));
    Q_EMIT versionChanged();
}

} // namespace zelmor
