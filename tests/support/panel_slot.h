#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zelmor::testing {

// The simulated panel ctest gave this test ("p0", "p1", …), from its resource allocation
// ("id:p1,slots:1" in CTEST_RESOURCE_GROUP_0_PANELS); empty when it gave none (a test run
// without the resource file, or one that needs no panel).
inline QString panelSlot()
{
    const QString allocation = qEnvironmentVariable("CTEST_RESOURCE_GROUP_0_PANELS");
    for (const QString &part : allocation.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (part.startsWith(QLatin1String("id:")))
            return part.mid(3).trimmed();
    return {};
}

} // namespace zelmor::testing
