#pragma once

#include <QList>
#include <QString>

namespace zelmor {

// The entry flow's version comparison: numeric pieces split at ".", "+" and "-".
class EntryVersionGate
{
public:
    // True when `local` is older than `remote`; missing pieces count 0.
    static bool isBehind(const QString &local, const QString &remote);
    // One entry per piece (empty pieces too): its ASCII digits as a number, 0 when none are left
    // or the number does not fit a signed 64-bit integer.
    static QList<qint64> parts(const QString &version);
};

} // namespace zelmor
