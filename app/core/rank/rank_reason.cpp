/*
 * Converts the reason between its enum and its wire word; both functions spell the same words, so
 * a change to one needs the other.
 */
#include "core/rank/rank_reason.h"

#include "core/helper/wire_reading.h"

namespace zelmor {

RankReason rankReasonFromWire(const QVariant &value)
{
    // A value without text becomes "null", which matches no reason and so ends as neither.
    const QString word = wire::text(value).value_or(QStringLiteral("null")).trimmed();
    if (word == QLatin1String("team"))
        return RankReason::team;
    if (word == QLatin1String("person"))
        return RankReason::person;
    return RankReason::neither;
}

QString rankReasonName(RankReason reason)
{
    switch (reason) {
    case RankReason::team:
        return QStringLiteral("team");
    case RankReason::person:
        return QStringLiteral("person");
    case RankReason::neither:
        return QStringLiteral("neither");
    }
    return {};
}

} // namespace zelmor
