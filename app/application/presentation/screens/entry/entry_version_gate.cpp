/*
 * Compares two version strings piece by piece as numbers, so that 1.10 is newer than 1.9, which a
 * text comparison would reverse.
 */
#include "application/presentation/screens/entry/entry_version_gate.h"

#include <QRegularExpression>

namespace zelmor {

QList<qint64> EntryVersionGate::parts(const QString &version)
{
    static const QRegularExpression separators(QStringLiteral("[.+\\-]"));
    QList<qint64> result;
    // For example, "1.4.0-rc2+15" gives 1, 4, 0, 2, 15, as letters are dropped.
    for (const QString &piece : version.trimmed().split(separators)) {
        QString digits;
        for (const QChar c : piece) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits.append(c);
        }
        bool ok = false;
        const qint64 n = digits.toLongLong(&ok);
        result.append(ok ? n : 0);
    }
    return result;
}

bool EntryVersionGate::isBehind(const QString &local, const QString &remote)
{
    const QList<qint64> l = parts(local);
    const QList<qint64> r = parts(remote);
    for (qsizetype i = 0; i < qMax(l.size(), r.size()); ++i) {
        const qint64 a = i < l.size() ? l[i] : 0;
        const qint64 b = i < r.size() ? r[i] : 0;
        // The first difference decides: "1.4" equals "1.4.0", but is behind "1.4.0+3" because 0 is
        // below 3.
        if (a != b)
            return a < b;
    }
    return false;
}

} // namespace zelmor
